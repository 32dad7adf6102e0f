// Control program for the canaries: calls one function of each of two
// delay-loaded DLLs without SetDefaultDllDirectories, as on Windows versions
// that lack it. With "--system-folder" the delay-load hook maps them from the
// system folder; without it the loader takes them from beside the program.
#include <windows.h>
#include <lm.h>
#include <wtsapi32.h>

#include <cstdio>
#include <cwchar>

#include "util/system_folder_delay_load.h"

int wmain(int argc, wchar_t** argv) {
  if (argc > 1 && std::wcscmp(argv[1], L"--system-folder") == 0) {
    LoadDelayLoadedDllsFromSystemFolder();
  }
  const NET_API_STATUS freed = ::NetApiBufferFree(nullptr);
  ::WTSFreeMemory(nullptr);
  std::printf("called %lu\n", static_cast<unsigned long>(freed));
  return 0;
}
