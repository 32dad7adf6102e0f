#include "util/system_folder_delay_load.h"

#include <windows.h>
// After windows.h.
#include <delayimp.h>

#include <string>

namespace {

FARPROC WINAPI SystemFolderHook(unsigned notification, PDelayLoadInfo info) {
  if (notification != dliNotePreLoadLibrary || info == nullptr || info->szDll == nullptr) {
    return nullptr;
  }
  std::wstring name;
  for (const char* c = info->szDll; *c; ++c) {
    // Only plain file names: anything else is not a system DLL.
    if (*c == '\\' || *c == '/' || *c == ':' || static_cast<unsigned char>(*c) > 0x7F) {
      name.clear();
      break;
    }
    name.push_back(static_cast<wchar_t>(*c));
  }
  wchar_t folder[MAX_PATH] = {};
  const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
  HMODULE module = nullptr;
  if (!name.empty() && length > 0 && length < MAX_PATH) {
    const std::wstring path = std::wstring(folder, length) + L"\\" + name;
    module = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  }
  // A null answer would make the helper load the bare name itself, from the
  // program's folder first. kernel32 exports none of the DLL's functions, so
  // the call fails as for a missing DLL.
  if (module == nullptr) module = ::GetModuleHandleW(L"kernel32.dll");
  return reinterpret_cast<FARPROC>(module);
}

}  // namespace

void LoadDelayLoadedDllsFromSystemFolder() { __pfnDliNotifyHook2 = SystemFolderHook; }
