/*
 * Turns the raw answers of CurrentSystemFacts into the values callers log and decide on, so that
 * each rule can be tested with substituted facts. It also adds small Windows helpers for text,
 * folders, the message queue and the registry. Registry values go to CurrentProductKey, which a
 * ScopedProductKey can move under a mutex. The timer reads its ticks through the same facts.
 */
#include "util/system_probes.h"

#include <objbase.h>

#include <mutex>
#include <vector>

#include "util/log.h"
#include "util/scoped_resource.h"

namespace Utils {
namespace {

constexpr wchar_t kProductKey[] = L"Software\\Korvelsoft\\Quillon";

// Where the product's values live; tests move it (ScopedProductKey).
std::mutex& ProductKeyLock() {
  static std::mutex lock;
  return lock;
}
// Guarded by ProductKeyLock; a null root means no override is in force.
ProductKeyLocation& ProductKeyOverride() {
  static ProductKeyLocation location{nullptr, L""};
  return location;
}
constexpr size_t kMaxPath = 260;

bool PathExists(const std::wstring& path) {
  // Any existing file or folder counts; an error such as access denied counts as absent.
  return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

int32_t NetworkVerdict(const NetworkStatus& status) {
  if (!status.managerCreated) return 0;
  int32_t verdict = 0;
  if (status.connectivity == 0) {
    verdict = 1;
  } else if (!status.internet) {
    verdict = 2;
  }
  // High 16 bits: 1 when disconnected, 2 when connected without internet, 0 otherwise; low bits:
  // the connectivity flags. For example, connectivity 0x40 without internet gives (2 << 16) | 0x40
  // = 0x20040. No manager gives plain 0.
  return static_cast<int32_t>((static_cast<uint32_t>(verdict) << 16) |
                              static_cast<uint32_t>(status.connectivity));
}

int32_t CheckNetwork() {
  const NetworkStatus status = CurrentSystemFacts().QueryNetwork();
  if (status.managerCreated) {
    if (status.connectivity == 0) {
      DebugLog(L"Utils::CheckNetwork", __LINE__, L"GetConnectivity %d", status.connectivity);
    } else if (!status.internet) {
      DebugLog(L"Utils::CheckNetwork", __LINE__, L"get_IsConnectedToInternet:%d", 0);
    }
  }
  return NetworkVerdict(status);
}

bool HardDiskManager::CheckFreeSpace(const std::wstring& directory) {
  const DiskSpace space = CurrentSystemFacts().QueryDiskSpace(directory);
  if (!space.ok) {
    DebugLog(L"Utils::HardDiskManager::CheckFreeSpace", __LINE__,
             L"HardDiskManager::CheckFreeSpace FAIL code=%ld\r\n", static_cast<long>(space.error));
    return false;
  }
  // The members change only on success; a failure keeps the values of an earlier call.
  m_FreeBytesAvailable = space.availableToCaller;
  m_TotalNumberOfBytes = space.totalBytes;
  m_TotalNumberOfFreeBytes = space.totalFree;
  return true;
}

bool IsFreeSpaceEnough(uint64_t bytesAvailableToCaller) {
  // At least one GiB must be available to the caller: 1073741823 bytes fails, 1073741824 passes.
  return static_cast<double>(bytesAvailableToCaller) / 1073741824.0 >= 1.0;
}

// The first two characters, such as "C:"; a UNC path gives two backslashes, and a shorter string
// comes back whole.
std::wstring DrivePart(const std::wstring& path) { return path.substr(0, 2); }

std::wstring OsVersionText(const NtVersionNumbers& numbers, bool serverR2) {
  if (!numbers.libraryLoaded) return L"XP-";
  // Without the function the numbers count as 0.0.0, which reads as "XP-".
  const uint32_t major = numbers.functionFound ? numbers.major : 0;
  const uint32_t minor = numbers.functionFound ? numbers.minor : 0;
  const uint32_t build = numbers.functionFound ? numbers.build : 0;
  if (major <= 4) return L"XP-";
  if (major == 5) {
    switch (minor) {
      case 0:
        return L"2K";
      case 1:
        return L"XP";
      case 2:
        return serverR2 ? L"Server 2003 R2" : L"Server 2003";
      default:
        return L"XP+";
    }
  }
  if (major == 6) {
    switch (minor) {
      case 0:
        return L"Vista";
      case 1:
        return L"7";
      case 2:
        return L"8";
      case 3:
        return L"8.1";
      default:
        return L"8.1+";
    }
  }
  if (major == 10) return minor == 0 ? L"10" : L"10+";
  // Unknown majors fall back to dotted numbers, so 7.2.100 reads "7.2.100"; major 10 ignores the
  // build.
  return UIntToText(major) + L"." + UIntToText(minor) + L"." + UIntToText(build);
}

void GetOsVersionName(std::wstring& name, std::wstring& version) {
  name = L"Windows";
  version.clear();
  SystemFacts& facts = CurrentSystemFacts();
  const NtVersionNumbers numbers = facts.QueryNtVersion();
  // IsServerR2 is asked only for 5.2, the one version whose text depends on it.
  const bool server2003 =
      numbers.libraryLoaded && numbers.functionFound && numbers.major == 5 && numbers.minor == 2;
  version = OsVersionText(numbers, server2003 && facts.IsServerR2());
}

bool IsWow64() { return CurrentSystemFacts().IsWow64(); }

std::wstring GuidToText(const GUID& guid) {
  static const wchar_t kUpper[] = L"0123456789ABCDEF";
  static const wchar_t kLower[] = L"0123456789abcdef";
  std::wstring text;
  text.reserve(32);
  // Appends that many hex digits, the most significant first: 0x1A with 2 digits gives "1A".
  auto append = [&text](uint32_t value, int digits, const wchar_t* alphabet) {
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
      text.push_back(alphabet[(value >> shift) & 0xF]);
    }
  };
  // Gives 32 hex digits without braces or dashes; Data3 is in lowercase, the rest in uppercase.
  append(guid.Data1, 8, kUpper);
  append(guid.Data2, 4, kUpper);
  append(guid.Data3, 4, kLower);
  for (unsigned char byte : guid.Data4) append(byte, 2, kUpper);
  return text;
}

std::wstring CreateGuidText() {
  GUID guid{};
  ::CoCreateGuid(&guid);
  return GuidToText(guid);
}

std::wstring MultiByteToWide(const std::string& text, UINT codePage) {
  const int length = ::MultiByteToWideChar(codePage, 0, text.c_str(), -1, nullptr, 0);
  // With -1 the input counts as null-terminated, so the length includes the terminator: 1 means
  // empty input and 0 means failure, and both give an empty result. Text after an embedded null is
  // dropped.
  if (length <= 1) return std::wstring();
  std::wstring wide(static_cast<size_t>(length), L'\0');
  if (::MultiByteToWideChar(codePage, 0, text.c_str(), -1, &wide[0], length) == 0) {
    return std::wstring();
  }
  wide.resize(static_cast<size_t>(length) - 1);
  return wide;
}

std::string WideToMultiByte(const std::wstring& text, UINT codePage) {
  const int length =
      ::WideCharToMultiByte(codePage, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  // Same scheme as MultiByteToWide: the length counts the terminator, which resize drops.
  if (length <= 1) return std::string();
  std::string narrow(static_cast<size_t>(length), '\0');
  if (::WideCharToMultiByte(codePage, 0, text.c_str(), -1, &narrow[0], length, nullptr, nullptr) ==
      0) {
    return std::string();
  }
  narrow.resize(static_cast<size_t>(length) - 1);
  return narrow;
}

std::wstring UrlEncode(const std::wstring& text) {
  const std::string encoded = UrlEncodeBytes(WideToMultiByte(text, CP_UTF8));
  return std::wstring(encoded.begin(), encoded.end());
}

std::wstring GetInstallerTempDir() {
  wchar_t temp[kMaxPath + 1] = {};
  const DWORD length = ::GetTempPathW(static_cast<DWORD>(kMaxPath), temp);
  // GetTempPathW returns 0 on failure and more than the buffer when the path does not fit; both
  // give an empty result.
  if (length == 0 || length > kMaxPath) return std::wstring();
  const std::wstring path = std::wstring(temp) + L"~KorvelTemp.92482B06FB471E17\\";
  // Callers copy the folder into fixed buffers of 260 units.
  if (path.size() >= kMaxPath) return std::wstring();
  // An existing path is reused as it is; otherwise the folder is created with default security.
  if (PathExists(path) || ::CreateDirectoryW(path.c_str(), nullptr)) return path;
  return std::wstring();
}

bool CreateDirectoryTree(const std::wstring& path) {
  if (path.size() > kMaxPath) return false;
  size_t slash = path.find(L'\\');
  while (slash != std::wstring::npos) {
    const std::wstring prefix = path.substr(0, slash + 1);
    if (!PathExists(prefix) && !::CreateDirectoryW(prefix.c_str(), nullptr)) return false;
    slash = path.find(L'\\', slash + 1);
  }
  const size_t last = path.rfind(L'\\');
  // The last component is created only when text follows the last backslash; a path ending in a
  // backslash was finished by the loop.
  const bool textRemains = last == std::wstring::npos ? !path.empty() : last + 1 < path.size();
  if (textRemains && !PathExists(path) && !::CreateDirectoryW(path.c_str(), nullptr)) {
    return false;
  }
  return true;
}

long long MillisecondsSinceProcessStart() {
  FILETIME created, exited, kernel, user, now;
  ::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user);
  ::GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER a, b;
  a.LowPart = created.dwLowDateTime;
  a.HighPart = created.dwHighDateTime;
  b.LowPart = now.dwLowDateTime;
  b.HighPart = now.dwHighDateTime;
  // FILETIME counts 100-nanosecond units, so 25,000,000 units divided by 10000 give 2500 ms.
  return static_cast<long long>((b.QuadPart - a.QuadPart) / 10000);
}

bool PumpMessagesBriefly(HWND window) {
  // Waits for messages only for what is left of the 100 ms, so that a quiet
  // queue cannot hold the caller longer.
  const DWORD start = ::timeGetTime();
  for (;;) {
    if (window && !::IsWindow(window)) return false;
    MSG msg;
    if (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        ::PostQuitMessage(static_cast<int>(msg.wParam));
        return false;
      }
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    const DWORD elapsed = ::timeGetTime() - start;
    if (elapsed > 100) return true;
    // Sleeps only while the queue is empty, for at most the time left plus 1 ms: at 40 ms elapsed
    // it waits up to 61 ms. MWMO_INPUTAVAILABLE also wakes it for input already in the queue.
    if (!::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
      ::MsgWaitForMultipleObjectsEx(0, nullptr, 100 - elapsed + 1, QS_ALLINPUT,
                                    MWMO_INPUTAVAILABLE);
    }
  }
}

bool IsUserInAdminGroup() { return CurrentSystemFacts().IsUserInAdminGroup(); }

bool IsAccountAdmin(const std::wstring& userName) {
  return CurrentSystemFacts().IsAccountAdmin(userName);
}

bool GetActiveConsoleUserName(std::wstring& userName) {
  return CurrentSystemFacts().GetActiveConsoleUserName(userName);
}

bool WriteProductRegValue(const std::wstring& name, const std::wstring& text) {
  ScopedRegKey key;
  const ProductKeyLocation location = CurrentProductKey();
  if (::RegCreateKeyExW(location.root, location.subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, key.Put(), nullptr) != ERROR_SUCCESS) {
    return false;
  }
  // The stored size leaves out the terminator; ReadProductRegValue adds one when it reads the
  // value.
  return ::RegSetValueExW(key.Get(), name.c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>(text.size() * sizeof(wchar_t))) == ERROR_SUCCESS;
}

bool ReadProductRegValue(const std::wstring& name, DWORD& type, std::wstring& text) {
  ScopedRegKey key;
  const ProductKeyLocation location = CurrentProductKey();
  if (::RegOpenKeyExW(location.root, location.subKey.c_str(), 0, KEY_READ, key.Put()) !=
      ERROR_SUCCESS) {
    return false;
  }
  DWORD size = 0;
  if (::RegQueryValueExW(key.Get(), name.c_str(), nullptr, nullptr, nullptr, &size) !=
      ERROR_SUCCESS) {
    return false;
  }
  // One spare zeroed unit so that a value stored without a terminator ends.
  std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 2, L'\0');
  // Passing the first size, not the buffer's, makes a value that grew in between fail instead of
  // overrunning. A 6-byte value gets a 5-unit buffer, with two zeroed units to spare.
  DWORD bytes = size;
  DWORD valueType = 0;
  if (::RegQueryValueExW(key.Get(), name.c_str(), nullptr, &valueType,
                         reinterpret_cast<BYTE*>(buffer.data()), &bytes) != ERROR_SUCCESS) {
    return false;
  }
  type = valueType;
  // Copies up to the first null unit, so a REG_MULTI_SZ value yields only its first string.
  text = buffer.data();
  return true;
}

ProductKeyLocation CurrentProductKey() {
  std::lock_guard<std::mutex> guard(ProductKeyLock());
  const ProductKeyLocation& moved = ProductKeyOverride();
  // Returns a copy taken under the lock, so a scoped override ending meanwhile cannot change it;
  // the default key lies under HKEY_CURRENT_USER.
  return moved.root ? moved : ProductKeyLocation{HKEY_CURRENT_USER, kProductKey};
}

ScopedProductKey::ScopedProductKey(HKEY root, const std::wstring& subKey) {
  std::lock_guard<std::mutex> guard(ProductKeyLock());
  // Keeps the replaced location so that destruction restores it; nested overrides unwind in
  // reverse order.
  m_Previous = ProductKeyOverride();
  ProductKeyOverride() = ProductKeyLocation{root, subKey};
}

ScopedProductKey::~ScopedProductKey() {
  std::lock_guard<std::mutex> guard(ProductKeyLock());
  ProductKeyOverride() = m_Previous;
}

void ElapsedTimer::Start() {
  m_StartTick = CurrentSystemFacts().TickCount();
  m_Running = true;
}

void ElapsedTimer::Stop() { m_Running = false; }

float ElapsedTimer::Seconds() const {
  if (!m_Running) return 0.0f;
  // The unsigned subtraction stays right across a wrap of the tick count; a stopped or
  // never-started timer reports 0.
  const uint32_t elapsed = CurrentSystemFacts().TickCount() - m_StartTick;
  return static_cast<float>(elapsed) / 1000.0f;
}

// Code page 0 is CP_ACP, the system's ANSI code page; characters it lacks become its default
// character.
Exception::Exception(const std::wstring& message) : m_Message(WideToMultiByte(message, 0)) {}

}  // namespace Utils
