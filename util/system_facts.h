#pragma once
// The operating-system facts behind the probes. The real answers come from
// Windows; tests install their own answers with ScopedSystemFacts so that the
// rules built on top (version names, route choice, network verdict, free-space
// judgement, timers) can be checked with facts that Wine cannot vary.

#include <cstdint>
#include <string>

namespace Utils {

struct NtVersionNumbers {
  bool libraryLoaded = false;  // "ntdll.dll" could be loaded
  bool functionFound = false;  // RtlGetNtVersionNumbers exists in it
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t build = 0;  // low 16 bits already taken
};

struct NetworkStatus {
  bool managerCreated = false;  // the Network List Manager could be created
  int32_t connectivity = 0;     // NLM_CONNECTIVITY flags, 0 = disconnected
  bool internet = false;        // IsConnectedToInternet
};

struct DiskSpace {
  bool ok = false;
  uint64_t availableToCaller = 0;
  uint64_t totalBytes = 0;
  uint64_t totalFree = 0;
  uint32_t error = 0;  // system error code when !ok
};

class SystemFacts {
 public:
  virtual ~SystemFacts() = default;
  // Needs COM initialised on the calling thread.
  virtual NetworkStatus QueryNetwork() = 0;
  virtual DiskSpace QueryDiskSpace(const std::wstring& directory) = 0;
  virtual NtVersionNumbers QueryNtVersion() = 0;
  virtual bool IsServerR2() = 0;
  // The 32-bit process runs on 64-bit Windows (IsWow64Process, then the native
  // processor architecture when that call fails).
  virtual bool IsWow64() = 0;
  virtual bool IsUserInAdminGroup() = 0;
  virtual bool IsAccountAdmin(const std::wstring& userName) = 0;
  virtual bool GetActiveConsoleUserName(std::wstring& userName) = 0;
  // Milliseconds since boot (wraps after 49.7 days).
  virtual uint32_t TickCount() = 0;
  // Seconds since 1970.
  virtual int64_t WallClockSeconds() = 0;
};

// What the 32-bit build's IsWow64 concludes from the system's answers: the
// answer of IsWow64Process when kernel32 has it and the call succeeds; false
// when kernel32 lacks it (a Windows older than any 64-bit one); otherwise
// whether the native processor (GetNativeSystemInfo) is a 64-bit one.
struct Wow64Evidence {
  bool callFound = false;
  bool callSucceeded = false;
  bool callAnswer = false;
  uint16_t nativeArchitecture = 0;  // PROCESSOR_ARCHITECTURE_*
};
bool Wow64FromEvidence(const Wow64Evidence& evidence);

// The facts in force: the Windows ones unless a test replaced them.
// May be called from any thread.
SystemFacts& CurrentSystemFacts();
// The real Windows facts.
SystemFacts& WindowsSystemFacts();

// Puts other facts in force for its lifetime (tests; not thread-safe against
// probes running at the same moment).
class ScopedSystemFacts {
 public:
  explicit ScopedSystemFacts(SystemFacts& facts);
  ~ScopedSystemFacts();
  ScopedSystemFacts(const ScopedSystemFacts&) = delete;
  ScopedSystemFacts& operator=(const ScopedSystemFacts&) = delete;

 private:
  SystemFacts* previous_;
};

}  // namespace Utils
