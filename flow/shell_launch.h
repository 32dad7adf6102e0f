#pragma once
// Starting the product and opening addresses after the installation. The
// installer runs elevated; what it starts must run with the signed-in user's
// normal rights, so the request goes to the desktop shell (Explorer), which
// starts it as the user. UI thread, with COM initialised on it.

#include <windows.h>

#include <string>

enum class ShellLaunchRoute {
  DesktopShell,  // started by Explorer, with the user's rights
  OwnProcess,    // no desktop shell to ask (no Explorer running): started from here
  Failed,
};

// Opens file (a program or an address) with the verb "open": through the
// desktop shell when there is one, else with ShellExecuteExW from this
// process. workingFolder may be empty (the shell's default). A path that
// does not exist fails at once.
ShellLaunchRoute ShellOpenAsUser(const std::wstring& file, const std::wstring& workingFolder,
                                 int show);
