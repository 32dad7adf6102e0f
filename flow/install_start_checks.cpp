/*
 * Performs the start checks and gathers the download-failure facts that need the file system.
 * PrepareInstallFolder validates the folder against this system's Windows and system folders, then
 * creates it, then measures its free space; it stops at the first refusal. DownloadFailureReason
 * runs the access probe and a free-space query on the package's folder, then hands both to
 * FormatDownloadFailureReason.
 */
#include "flow/install_start_checks.h"

#include <windows.h>

#include "flow/install_event_rules.h"
#include "flow/install_folder.h"
#include "util/scoped_resource.h"
#include "util/system_probes.h"

namespace {

std::wstring WindowsFolder() {
  wchar_t buffer[MAX_PATH] = {};
  // On a buffer too small the call returns the size it needs, so a length of MAX_PATH or more,
  // like 0 for a failure, gives an empty folder, which IsSameOrInside never matches.
  const UINT length = ::GetWindowsDirectoryW(buffer, MAX_PATH);
  return length > 0 && length < MAX_PATH ? std::wstring(buffer, length) : std::wstring();
}

std::wstring SystemFolder() {
  wchar_t buffer[MAX_PATH] = {};
  const UINT length = ::GetSystemDirectoryW(buffer, MAX_PATH);
  return length > 0 && length < MAX_PATH ? std::wstring(buffer, length) : std::wstring();
}

}  // namespace

FolderCheck PrepareInstallFolder(const std::wstring& folder) {
  FolderCheck check;
  // The folder is created only after it passes validation; a creation failure is also shown as an
  // invalid path.
  if (!IsValidInstallFolder(folder, WindowsFolder(), SystemFolder()) ||
      !Utils::CreateDirectoryTree(folder)) {
    check.refusal = FolderRefusal::InvalidPath;
    check.tipText = kInvalidPathText;
    return check;
  }
  // The folder itself, not its drive letter: "D:" alone would name the
  // current folder of D:, and a folder mounted from another volume has that
  // volume's space.
  Utils::HardDiskManager disk;
  disk.CheckFreeSpace(folder);
  // Example: 536870912 bytes available is below 1073741824, so the start is refused with "0.50" in
  // the message.
  if (disk.m_FreeBytesAvailable < kRequiredFreeBytes) {
    check.refusal = FolderRefusal::LowDiskSpace;
    check.tipText = LowDiskSpaceMessage(Utils::DrivePart(folder), disk.m_FreeBytesAvailable);
  }
  return check;
}

std::wstring ProbePackageAccess(const std::wstring& packagePath) {
  const DWORD attributes = ::GetFileAttributesW(packagePath.c_str());
  // A missing file goes on to the creation test; an existing one that cannot be deleted ends the
  // probe here.
  if (attributes != INVALID_FILE_ATTRIBUTES && !::DeleteFileW(packagePath.c_str()))
    return L"无权限";
  Utils::ScopedHandle file(::CreateFileW(packagePath.c_str(), GENERIC_READ | GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return L"无权限";
  // The handle is closed first so that DeleteFileW can remove the test file.
  file.Reset();
  ::DeleteFileW(packagePath.c_str());
  return L"可读";
}

std::wstring DownloadFailureReason(const std::wstring& packagePath, long code,
                                   const std::wstring& message, int32_t verdict) {
  const std::wstring access = ProbePackageAccess(packagePath);
  Utils::HardDiskManager disk;
  disk.CheckFreeSpace(FolderOf(packagePath));
  // Bytes to GiB, e.g. 3221225472 / 1073741824 = 3.00.
  const double freeGigabytes = static_cast<double>(disk.m_FreeBytesAvailable) / (1ull << 30);
  return FormatDownloadFailureReason(code, message, freeGigabytes, access, verdict);
}
