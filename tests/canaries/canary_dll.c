// A canary DLL: built once per name of a system DLL that a program could load
// from its own folder. Loaded, it leaves the file "NAME.loaded" in the folder
// named by QUILLON_CANARY_DIR; it exports nothing, so a program that imports
// from it may fail to start, which is a verdict too.
#include <windows.h>

static void LeaveMarker(HINSTANCE self) {
  wchar_t folder[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(L"QUILLON_CANARY_DIR", folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return;

  wchar_t module[MAX_PATH];
  const DWORD moduleLength = GetModuleFileNameW(self, module, MAX_PATH);
  if (moduleLength == 0 || moduleLength >= MAX_PATH) return;
  const wchar_t* name = module;
  for (const wchar_t* p = module; *p; ++p) {
    if (*p == L'\\' || *p == L'/') name = p + 1;
  }

  // Only kernel32 calls: this runs under the loader lock.
  wchar_t marker[2 * MAX_PATH + 16];
  lstrcpyW(marker, folder);
  lstrcatW(marker, L"\\");
  lstrcatW(marker, name);
  lstrcatW(marker, L".loaded");
  HANDLE file = CreateFileW(marker, GENERIC_WRITE, FILE_SHARE_READ, NULL, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, module, moduleLength * sizeof(wchar_t), &written, NULL);
  CloseHandle(file);
}

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved) {
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) LeaveMarker(self);
  return TRUE;
}
