#pragma once
// Probes of the machine and text conversions. None throws; failures are
// reported by result (false, 0, ""). All may be called from any thread unless
// stated otherwise.

#include <windows.h>

#include <cstdint>
#include <exception>
#include <string>

#include "util/command_line_args.h"
#include "util/md5.h"
#include "util/system_facts.h"
#include "util/text.h"

namespace Utils {

// Packed network verdict: high 16 bits 0 = internet (or the probe could not
// run), 1 = no connectivity, 2 = connectivity without internet; low 16 bits the
// connectivity flags. Needs COM initialised on the calling thread.
int32_t CheckNetwork();
// The verdict rule alone.
int32_t NetworkVerdict(const NetworkStatus& status);

class HardDiskManager {
 public:
  virtual ~HardDiskManager() = default;
  // Fills the three counters for the volume that holds the directory.
  bool CheckFreeSpace(const std::wstring& directory);

  uint64_t m_FreeBytesAvailable = 0;  // available to the calling user
  uint64_t m_TotalNumberOfBytes = 0;
  uint64_t m_TotalNumberOfFreeBytes = 0;
};
// The installer needs 1 GiB available to the caller.
bool IsFreeSpaceEnough(uint64_t bytesAvailableToCaller);
// "C:\Program Files\X" -> "C:" (at most two characters).
std::wstring DrivePart(const std::wstring& path);

// name is always "Windows"; version as "XP", "7", "10", "11.0.30000", ...
void GetOsVersionName(std::wstring& name, std::wstring& version);
// The version rule alone.
std::wstring OsVersionText(const NtVersionNumbers& numbers, bool serverR2);

bool IsWow64();

// 32 hexadecimal digits, upper case except the four digits of Data3.
std::wstring CreateGuidText();
std::wstring GuidToText(const GUID& guid);

// Whole-string code-page conversions (0 = system ANSI code page, 65001 = UTF-8);
// "" when the conversion yields nothing.
std::wstring MultiByteToWide(const std::string& text, UINT codePage);
std::string WideToMultiByte(const std::wstring& text, UINT codePage);

// UTF-8, then UrlEncodeBytes, back to wide.
std::wstring UrlEncode(const std::wstring& text);

// "<temp>\~KorvelTemp.92482B06FB471E17\", created when missing; "" on failure
// and when the path would not fit in 260 units.
std::wstring GetInstallerTempDir();

// Creates every missing folder of a path of at most 260 units.
bool CreateDirectoryTree(const std::wstring& path);

// Dispatches this thread's window messages for at most 100 ms; false when the
// window is gone or a quit message arrived (which is posted again). Must run on
// the thread that owns the windows.
bool PumpMessagesBriefly(HWND window);

bool IsUserInAdminGroup();
bool IsAccountAdmin(const std::wstring& userName);
bool GetActiveConsoleUserName(std::wstring& userName);

// String values under HKEY_CURRENT_USER "Software\Korvelsoft\Quillon".
bool WriteProductRegValue(const std::wstring& name, const std::wstring& text);
bool ReadProductRegValue(const std::wstring& name, DWORD& type, std::wstring& text);

struct ProductKeyLocation {
  HKEY root;
  std::wstring subKey;
};
// The key the two functions above use.
ProductKeyLocation CurrentProductKey();
// Moves the product key elsewhere for its lifetime (tests: a key of their
// own, so that no run sees or leaves the product's real values).
class ScopedProductKey {
 public:
  ScopedProductKey(HKEY root, const std::wstring& subKey);
  ~ScopedProductKey();
  ScopedProductKey(const ScopedProductKey&) = delete;
  ScopedProductKey& operator=(const ScopedProductKey&) = delete;

 private:
  ProductKeyLocation m_Previous;
};

// Milliseconds since this process was created (for start-up figures).
long long MillisecondsSinceProcessStart();

class ElapsedTimer {
 public:
  void Start();
  void Stop();
  bool IsRunning() const { return m_Running; }
  // Seconds since Start, 0 when not running.
  float Seconds() const;

 private:
  uint32_t m_StartTick = 0;
  bool m_Running = false;
};

// Thrown by the console-process class when a pipe or a process cannot be made.
class Exception : public std::exception {
 public:
  explicit Exception(const std::wstring& message = L"");
  const char* what() const noexcept override { return m_Message.c_str(); }

 private:
  std::string m_Message;  // system ANSI code page
};

}  // namespace Utils
