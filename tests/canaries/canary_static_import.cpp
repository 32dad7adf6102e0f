// Control program for the canaries: imports dwmapi.dll statically and hardens
// the DLL search first thing in wmain. The import is resolved before wmain
// runs, so a dwmapi.dll beside the program is loaded all the same: the
// reason why the installer's programs import only KnownDLLs statically.
#include <windows.h>
#include <dwmapi.h>

#include <cstdio>

#include "app/process_entry.h"

int wmain() {
  HardenDllSearch();
  // Referenced, never called: with a planted DLL it may be an unresolved stub.
  volatile auto keep = &::DwmIsCompositionEnabled;
  (void)keep;
  std::printf("started\n");
  return 0;
}
