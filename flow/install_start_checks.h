#pragma once
// The checks of an install start and the facts of the download-failure
// report that need the file system. UI thread.

#include <cstdint>
#include <string>

enum class FolderRefusal { None, InvalidPath, LowDiskSpace };

struct FolderCheck {
  FolderRefusal refusal = FolderRefusal::None;
  std::wstring tipText;  // for "MessageBox2Wnd.xml" when refused
};

// Checks the folder (IsValidInstallFolder against this Windows' folders),
// creates it with its missing parents, and asks for 1 GiB available to the
// user on the folder's own volume (a folder mounted from another drive
// counts for that drive). A failed query counts as no space.
FolderCheck PrepareInstallFolder(const std::wstring& folder);

// Write-access probe of the download-failure report: "无权限" when the file
// exists and cannot be deleted, or cannot be created anew; else "可读". The
// probe removes a partial package file.
std::wstring ProbePackageAccess(const std::wstring& packagePath);

// The reason text of the download-failure report: the probe above, the
// free space of the package's folder in GiB and the network verdict.
std::wstring DownloadFailureReason(const std::wstring& packagePath, long code,
                                   const std::wstring& message, int32_t verdict);
