/*
 * Supplies the real Windows answers behind SystemFacts and lets tests swap them. WindowsFacts
 * wraps each system call and returns raw results in plain structs, leaving their meaning to
 * callers. CurrentSystemFacts returns the override installed by ScopedSystemFacts, or else the
 * single static WindowsFacts. Each ScopedSystemFacts keeps the pointer it replaced and puts it
 * back on destruction, so nested overrides must end in reverse order.
 */
#include "util/system_facts.h"

#include <windows.h>
#include <lm.h>
#include <netlistmgr.h>
#include <wtsapi32.h>

#include <atomic>
#include <ctime>
#include <memory>

namespace Utils {
namespace {

// unique_ptr deleter that releases a COM interface and skips a null pointer.
template <typename T>
struct ComRelease {
  void operator()(T* p) const {
    if (p) p->Release();
  }
};

class WindowsFacts final : public SystemFacts {
 public:
  NetworkStatus QueryNetwork() override {
    NetworkStatus status;
    INetworkListManager* raw = nullptr;
    const HRESULT created =
        ::CoCreateInstance(CLSID_NetworkListManager, nullptr, CLSCTX_ALL, IID_INetworkListManager,
                           reinterpret_cast<void**>(&raw));
    // A failed creation, for instance without COM on this thread, returns the default status with
    // managerCreated false.
    if (FAILED(created) || !raw) return status;
    {
      // The inner scope releases the manager before CoFreeUnusedLibraries, so the library that
      // served it can be unloaded.
      std::unique_ptr<INetworkListManager, ComRelease<INetworkListManager>> manager(raw);
      status.managerCreated = true;
      NLM_CONNECTIVITY connectivity = NLM_CONNECTIVITY_DISCONNECTED;
      if (SUCCEEDED(manager->GetConnectivity(&connectivity))) {
        status.connectivity = static_cast<int32_t>(connectivity);
      }
      // Internet access is asked only when some connectivity was reported; otherwise internet
      // stays false.
      if (status.connectivity != 0) {
        VARIANT_BOOL internet = VARIANT_FALSE;
        // mingw-w64 names the property getter without the get_ prefix.
        if (SUCCEEDED(manager->IsConnectedToInternet(&internet))) {
          status.internet = internet != VARIANT_FALSE;
        }
      }
    }
    ::CoFreeUnusedLibraries();
    return status;
  }

  DiskSpace QueryDiskSpace(const std::wstring& directory) override {
    DiskSpace space;
    ULARGE_INTEGER available{}, total{}, free{};
    if (::GetDiskFreeSpaceExW(directory.c_str(), &available, &total, &free)) {
      space.ok = true;
      space.availableToCaller = available.QuadPart;
      space.totalBytes = total.QuadPart;
      space.totalFree = free.QuadPart;
    } else {
      space.error = ::GetLastError();
    }
    return space;
  }

  NtVersionNumbers QueryNtVersion() override {
    NtVersionNumbers numbers;
    HMODULE ntdll = ::LoadLibraryW(L"ntdll.dll");
    if (!ntdll) return numbers;
    numbers.libraryLoaded = true;
    using Fn = void(WINAPI*)(DWORD*, DWORD*, DWORD*);
    auto fn = reinterpret_cast<Fn>(
        reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetNtVersionNumbers")));
    if (fn) {
      numbers.functionFound = true;
      DWORD major = 0, minor = 0, build = 0;
      fn(&major, &minor, &build);
      numbers.major = major;
      numbers.minor = minor;
      // Only the low 16 bits are kept: a raw value of 0xF0001DB1 becomes 0x1DB1, that is 7601.
      numbers.build = build & 0xFFFF;
    }
    ::FreeLibrary(ntdll);
    return numbers;
  }

  bool IsServerR2() override { return ::GetSystemMetrics(SM_SERVERR2) != 0; }

  bool IsWow64() override {
#ifdef _WIN64
    // A 64-bit build (the tests of a machine without 32-bit support) runs only
    // on 64-bit Windows, where the 32-bit installer is a WOW64 process.
    return true;
#else
    using Fn = BOOL(WINAPI*)(HANDLE, PBOOL);
    auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32"), "IsWow64Process")));
    Wow64Evidence evidence;
    evidence.callFound = fn != nullptr;
    BOOL wow64 = FALSE;
    // fn is called only when it was found; a failed call leaves wow64 FALSE, so callAnswer is
    // false and the architecture decides.
    evidence.callSucceeded = fn && fn(::GetCurrentProcess(), &wow64);
    evidence.callAnswer = wow64 != FALSE;
    // The native architecture is read only when the call exists but fails, the one case in which
    // Wow64FromEvidence looks at it.
    if (evidence.callFound && !evidence.callSucceeded) {
      SYSTEM_INFO info{};
      ::GetNativeSystemInfo(&info);
      evidence.nativeArchitecture = info.wProcessorArchitecture;
    }
    return Wow64FromEvidence(evidence);
#endif
  }

  bool IsUserInAdminGroup() override {
    SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    if (!::AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                    DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &administrators)) {
      return false;
    }
    BOOL member = FALSE;
    const BOOL ok = ::CheckTokenMembership(nullptr, administrators, &member);
    ::FreeSid(administrators);
    // Both the call and the membership must succeed; with a null token the check uses the thread's
    // impersonation token, or the process token when there is none.
    return ok && member;
  }

  bool IsAccountAdmin(const std::wstring& userName) override {
    LPBYTE buffer = nullptr;
    // Level 1 fills a USER_INFO_1; a buffer returned along with an error is still freed.
    if (::NetUserGetInfo(nullptr, userName.c_str(), 1, &buffer) != NERR_Success || !buffer) {
      if (buffer) ::NetApiBufferFree(buffer);
      return false;
    }
    const bool admin = reinterpret_cast<USER_INFO_1*>(buffer)->usri1_priv == USER_PRIV_ADMIN;
    ::NetApiBufferFree(buffer);
    return admin;
  }

  bool GetActiveConsoleUserName(std::wstring& userName) override {
    const DWORD session = ::WTSGetActiveConsoleSessionId();
    LPWSTR buffer = nullptr;
    DWORD bytes = 0;
    if (!::WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, session, WTSUserName, &buffer,
                                       &bytes)) {
      return false;
    }
    // A successful call that returns a null buffer yields an empty name.
    userName = buffer ? buffer : L"";
    ::WTSFreeMemory(buffer);
    return true;
  }

  uint32_t TickCount() override { return ::GetTickCount(); }

  int64_t WallClockSeconds() override { return static_cast<int64_t>(std::time(nullptr)); }
};

// The test override, null while the Windows facts are in force; it is atomic so that any thread
// can read it while a test swaps it.
std::atomic<SystemFacts*> g_override{nullptr};

}  // namespace

bool Wow64FromEvidence(const Wow64Evidence& evidence) {
  if (!evidence.callFound) return false;
  if (evidence.callSucceeded) return evidence.callAnswer;
  // 12: PROCESSOR_ARCHITECTURE_ARM64, which runs 32-bit x86 programs as WOW64
  // too (older headers lack the name).
  return evidence.nativeArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
         evidence.nativeArchitecture == PROCESSOR_ARCHITECTURE_IA64 ||
         evidence.nativeArchitecture == 12;
}

SystemFacts& WindowsSystemFacts() {
  // Built once on first use; C++ makes that initialisation thread-safe.
  static WindowsFacts facts;
  return facts;
}

SystemFacts& CurrentSystemFacts() {
  SystemFacts* facts = g_override.load();
  return facts ? *facts : WindowsSystemFacts();
}

// exchange installs the new facts and returns the previous override in one atomic step.
ScopedSystemFacts::ScopedSystemFacts(SystemFacts& facts) : previous_(g_override.exchange(&facts)) {}

// Puts back the pointer that was replaced rather than null, so an outer override survives an inner
// one.
ScopedSystemFacts::~ScopedSystemFacts() { g_override.store(previous_); }

}  // namespace Utils
