// Control program for the canaries: loads each named DLL by its bare name, the
// way system and library code does, after the start-up's DLL search hardening
// only when "--harden" comes first. Without it the canaries beside this
// program must fire: that shows the canary test can fail.
#include <windows.h>

#include <cstdio>
#include <cwchar>

#include "app/process_entry.h"

int wmain(int argc, wchar_t** argv) {
  int first = 1;
  if (argc > 1 && std::wcscmp(argv[1], L"--harden") == 0) {
    HardenDllSearch();
    first = 2;
  }
  for (int i = first; i < argc; ++i) {
    const HMODULE module = ::LoadLibraryW(argv[i]);
    wchar_t path[MAX_PATH] = {};
    if (module) ::GetModuleFileNameW(module, path, MAX_PATH);
    std::printf("%ls -> %ls\n", argv[i], module ? path : L"(not loaded)");
  }
  return 0;
}
