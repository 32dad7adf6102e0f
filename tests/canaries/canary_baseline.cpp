// Baseline for the canaries: maps each named DLL from the system folder by
// its full path, without hardening the search, as the loader does with a
// program's static imports before the program runs. A canary that fires here
// is pulled in by the platform's own system DLLs (Wine's user32 imports
// version.dll, Windows' does not): such a name cannot be tested beside a
// program that imports that DLL, and run_canaries.sh leaves it out.
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
  wchar_t systemDir[MAX_PATH] = {};
  const UINT length = ::GetSystemDirectoryW(systemDir, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return 1;
  for (int i = 1; i < argc; ++i) {
    ::LoadLibraryW((std::wstring(systemDir, length) + L"\\" + argv[i]).c_str());
  }
  return 0;
}
