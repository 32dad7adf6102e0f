#include "util/process_threads.h"

// After windows.h.
#include <tlhelp32.h>

#include <cstdint>
#include <cwchar>
#include <utility>

#include "util/scoped_resource.h"

namespace Utils {
namespace {

// NtQueryInformationThread's class for the address the thread began at (for
// CreateThread's threads the routine it was given, for the system's own the
// ntdll routine).
constexpr int kThreadStartAddressClass = 9;

using QueryThreadFn = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);

// Where the thread began; null when the system does not tell it. False when
// the thread has ended meanwhile (it left the list after the snapshot).
bool ThreadStartAddress(QueryThreadFn query, DWORD threadId, void*& start) {
  start = nullptr;
  ScopedHandle thread(::OpenThread(THREAD_QUERY_INFORMATION, FALSE, threadId));
  if (!thread) return ::GetLastError() != ERROR_INVALID_PARAMETER;  // no such thread
  DWORD exitCode = 0;
  if (::GetExitCodeThread(thread.Get(), &exitCode) && exitCode != STILL_ACTIVE) return false;
  if (query &&
      query(thread.Get(), kThreadStartAddressClass, &start, sizeof(start), nullptr) != 0)
    start = nullptr;
  return true;
}

HMODULE ModuleAt(const void* address) {
  HMODULE module = nullptr;
  if (!::GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<const wchar_t*>(address), &module))
    return nullptr;
  return module;
}

std::wstring StartText(const void* start, HMODULE module) {
  if (!start) return L"?";
  wchar_t path[MAX_PATH] = L"?";
  if (module) ::GetModuleFileNameW(module, path, MAX_PATH);
  const wchar_t* name = std::wcsrchr(path, L'\\');
  wchar_t offset[24] = {};
  // I64: the size prefix every msvcrt.dll knows (older ones misread "ll").
  _snwprintf(offset, 23, L"+0x%I64x",
             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(start) -
                                             reinterpret_cast<uintptr_t>(module)));
  return std::wstring(name ? name + 1 : path) + offset;
}

}  // namespace

bool ListOtherThreads(std::vector<ProcessThread>& threads) {
  threads.clear();
  ScopedHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  if (!snapshot) return false;
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  const auto query = ntdll ? reinterpret_cast<QueryThreadFn>(reinterpret_cast<void*>(
                                 ::GetProcAddress(ntdll, "NtQueryInformationThread")))
                           : nullptr;
  const DWORD process = ::GetCurrentProcessId();
  const DWORD self = ::GetCurrentThreadId();
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL more = ::Thread32First(snapshot.Get(), &entry); more;
       more = ::Thread32Next(snapshot.Get(), &entry)) {
    if (entry.th32OwnerProcessID != process || entry.th32ThreadID == self) continue;
    void* start = nullptr;
    if (!ThreadStartAddress(query, entry.th32ThreadID, start)) continue;
    ProcessThread thread;
    thread.id = entry.th32ThreadID;
    const HMODULE module = start ? ModuleAt(start) : nullptr;
    thread.systemPool = module != nullptr && module == ntdll;
    thread.start = StartText(start, module);
    threads.push_back(std::move(thread));
  }
  return true;
}

}  // namespace Utils
