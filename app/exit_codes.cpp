/*
 * Maps each exit code to the Windows error name it shares, for log and console lines;
 * DescribeExitCode puts the number before that name.
 */
#include "app/exit_codes.h"

const wchar_t* ExitCodeName(int code) {
  switch (code) {
    case kExitSuccess:
      return L"ERROR_SUCCESS";
    // The value -1 matches no Windows error, so it gets a plain text.
    case kExitAlreadyRunningClicked:
      return L"already running";
    case kExitProductRunning:
      return L"ERROR_SHARING_VIOLATION";
    case kExitInvalidFolder:
      return L"ERROR_INVALID_PARAMETER";
    case kExitDiskFull:
      return L"ERROR_DISK_FULL";
    case kExitFatal:
      return L"ERROR_INSTALL_FAILURE";
    case kExitDownloadFailed:
      return L"ERROR_INSTALL_SOURCE_ABSENT";
    case kExitAlreadyRunning:
      return L"ERROR_INSTALL_ALREADY_RUNNING";
    case kExitPackageRefused:
      return L"ERROR_INSTALL_PACKAGE_INVALID";
    case kExitPackageFailed:
      return L"ERROR_FUNCTION_FAILED";
    case kExitOldVersionNotRemoved:
      return L"ERROR_PRODUCT_VERSION";
  }
  // Any other value, such as 5, gives "5 (unknown)" from DescribeExitCode.
  return L"unknown";
}

std::wstring DescribeExitCode(int code) {
  return std::to_wstring(code) + L" (" + ExitCodeName(code) + L")";
}
