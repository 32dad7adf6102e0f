#pragma once
// Helpers of the app tests: private temporary folders, UTF-16 INI files,
// chosen operating-system facts and a child-process runner.

#include <cstdint>
#include <string>
#include <vector>

#include "util/system_facts.h"

namespace app_test {

// A new empty folder under the temporary directory, deleted with its files.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // With a trailing backslash.
  const std::wstring& Path() const { return m_Path; }

 private:
  std::wstring m_Path;
};

// Writes the text as UTF-16LE with a byte-order mark, so that the profile
// functions read it as Unicode.
void WriteUtf16File(const std::wstring& path, const std::wstring& text);

// Facts of a chosen Windows: version numbers and bitness; every other probe
// answers as on an idle machine.
class FakeSystemFacts : public Utils::SystemFacts {
 public:
  FakeSystemFacts(uint32_t major, uint32_t minor, bool wow64)
      : m_Major(major), m_Minor(minor), m_Wow64(wow64) {}

  Utils::NetworkStatus QueryNetwork() override { return {}; }
  Utils::DiskSpace QueryDiskSpace(const std::wstring&) override { return {}; }
  Utils::NtVersionNumbers QueryNtVersion() override;
  bool IsServerR2() override { return false; }
  bool IsWow64() override { return m_Wow64; }
  bool IsUserInAdminGroup() override { return false; }
  bool IsAccountAdmin(const std::wstring&) override { return false; }
  bool GetActiveConsoleUserName(std::wstring&) override { return false; }
  uint32_t TickCount() override { return 0; }
  int64_t WallClockSeconds() override { return 0; }

 private:
  uint32_t m_Major;
  uint32_t m_Minor;
  bool m_Wow64;
};

struct ProcessResult {
  bool started = false;
  bool finished = false;  // ended within the time limit
  uint32_t exitCode = 0;
  std::string output;  // standard output bytes
};

// Runs the program with the given arguments (each quoted for the runtime's
// argument parser) and collects its standard output; a child that runs longer
// than the limit is ended.
ProcessResult RunProcess(const std::wstring& program, const std::vector<std::wstring>& args,
                         uint32_t timeoutMs = 60000);

// For failure messages: wide text as UTF-8.
std::string Utf8(const std::wstring& text);

}  // namespace app_test
