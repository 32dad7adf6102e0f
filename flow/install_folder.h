#pragma once
// Rules for the install folder and the texts the package reports, free of
// Windows calls. The window applies them on its UI thread.

#include <cstdint>
#include <string>

// The longest name the installer puts into the install folder: the package
// file with the single-connection download's side-file suffix
// ("__Package_Quillon.exe.part").
constexpr size_t kLongestFolderEntry = 26;
// Longest full path the file calls take (MAX_PATH less the terminator).
constexpr size_t kMaxPathChars = 259;

// A folder the installer may install into: a fully qualified path on a drive
// ("X:\..." or "X:/..."), not a drive root, without "." or ".." parts, empty
// parts or characters that file names cannot hold, neither the Windows folder
// nor the system folder nor any folder inside them (compared without regard
// to case or a trailing separator), and short enough that every file the
// installation puts into it fits the path limit. Anything else is an invalid
// path ("无效路径").
bool IsValidInstallFolder(const std::wstring& folder, const std::wstring& windowsDir,
                          const std::wstring& systemDir);

// The shown text for a folder that fails the check.
extern const wchar_t kInvalidPathText[];

// The installation needs 1 GiB available to the user on the folder's drive.
constexpr uint64_t kRequiredFreeBytes = 1ull << 30;
// The low-disk message: the space needed and what the drive has left, on
// which drive ("D:").
std::wstring LowDiskSpaceMessage(const std::wstring& drive, uint64_t availableBytes);

// A path or text as the package reported it (3000, 3001, 3003, 3004, and the
// texts of 2004 and 3009): without the trailing CR, LF, blanks and tabs its
// line may carry.
std::wstring TrimReportedText(const std::wstring& text);

// The product's executable after a package that ended without a State line:
// the reported path, else the install folder's "Tessaro.exe".
std::wstring ExpectedProductExe(const std::wstring& reportedExe, const std::wstring& installDir);

// The folder part of a file path ("D:\Apps\Quillon\Tessaro.exe" ->
// "D:\Apps\Quillon"); "" without a separator.
std::wstring FolderOf(const std::wstring& path);
