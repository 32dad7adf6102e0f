// Control for the import check: linked against the delay-load libraries
// without the link launcher, so ld drops the stub of the one function it calls
// through its import slot, and the slot stays null. Never run.
#include <windows.h>
#include <wincrypt.h>

int wmain(int argc, wchar_t**) {
  if (argc > 99) ::CertCloseStore(nullptr, 0);
  return 0;
}
