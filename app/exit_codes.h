#pragma once
// The exit codes of QuillonSetup.exe: the one table (the README repeats it).
// Deployment tools read only the exit code of a silent run, so each failure
// class has a code of its own, taken from the Windows error codes whose
// meaning it shares (a tool shows the system's text for it). A value is
// never reused for another meaning; a retired one stays here as a comment.
//
// A run with the window ends with Success (whatever the user did) or, for a
// second instance, AlreadyRunningClicked; every other code belongs to a
// silent run.

#include <string>

enum SetupExitCode : int {
  // The installation succeeded (silent), or the window was closed.
  kExitSuccess = 0,
  // A second instance of a run with the window (the first keeps running).
  kExitAlreadyRunningClicked = -1,
  // ERROR_SHARING_VIOLATION: the product (Tessaro.exe) or an old version's
  // uninstaller runs; nothing was ended, nothing changed.
  kExitProductRunning = 32,
  // ERROR_INVALID_PARAMETER: an empty -dir, or an install folder that the
  // custom page would refuse ("无效路径": not a full path on a drive, a
  // drive root, the Windows or system folder, too long, cannot be created).
  kExitInvalidFolder = 87,
  // ERROR_DISK_FULL: less than 1 GiB available to the user on the folder's
  // volume.
  kExitDiskFull = 112,
  // ERROR_INSTALL_FAILURE: any other failure (a fatal error, a crash).
  kExitFatal = 1603,
  // ERROR_INSTALL_SOURCE_ABSENT: the package could not be downloaded (after
  // the download's own retries).
  kExitDownloadFailed = 1612,
  // ERROR_INSTALL_ALREADY_RUNNING: another installer holds the
  // single-instance mutex; deployment tools retry later on this code.
  kExitAlreadyRunning = 1618,
  // ERROR_INSTALL_PACKAGE_INVALID: the downloaded package failed its MD5 or
  // signature check (after the one whole retry); it was deleted.
  kExitPackageRefused = 1620,
  // ERROR_FUNCTION_FAILED: the package ran and reported failure (or ended
  // without result and without the product in place).
  kExitPackageFailed = 1627,
  // ERROR_PRODUCT_VERSION: the installed version could not be removed (its
  // uninstaller is missing, could not start, or reported an error).
  kExitOldVersionNotRemoved = 1638,
};

// The code's name for the log and the console ("ERROR_DISK_FULL").
const wchar_t* ExitCodeName(int code);
// "112 (ERROR_DISK_FULL)".
std::wstring DescribeExitCode(int code);
