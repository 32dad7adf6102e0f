/*
 * Checks the pure path helpers behind choosing an install folder. IsValidInstallFolder is run
 * against a table of accepted and refused folders and against the full path length of the longest
 * installed file. Further tests cover the low-disk message, trimming of paths the package reports,
 * and how the product executable and its folder are derived. The Windows and system folders are
 * passed in as arguments, so results do not depend on the machine.
 */
#include "flow/install_folder.h"

#include <gtest/gtest.h>

namespace {

TEST(InstallFolder, OnlyFullyQualifiedFoldersOnADrive) {
  // Passed in lower case, so the refused C:\Windows and c:/WINDOWS/ cases show that the comparison
  // ignores case and slash direction.
  const std::wstring windows = L"C:\\windows";
  const std::wstring system = L"C:\\windows\\system32";
  struct Case {
    std::wstring folder;
    bool valid;
  };
  const Case cases[] = {
      {L"D:\\Apps\\Quillon", true},
      {L"D:/Apps/Quillon", true},
      {L"c:\\Program Files (x86)\\Quillon\\", true},
      {L"D:\\应用\\Quillon", true},
      {L"", false},
      {L"D:", false},
      {L"D:\\", false},  // a drive root
      {L"D:/", false},
      {L"D:\\\\", false},
      {L"D:Apps\\Quillon", false},  // relative to D:'s current folder
      {L"\\Apps\\Quillon", false},  // relative to the current drive
      {L"Apps\\Quillon", false},
      {L"\\\\server\\share\\Quillon", false},
      {L"\\\\?\\D:\\Apps", false},
      {L"1:\\Apps", false},
      {L"D:\\Apps\\..\\..", false},
      {L"D:\\.\\Apps", false},
      {L"D:\\Apps\\\\Quillon", false},
      {L"D:\\Ap*ps", false},
      {L"D:\\Apps:stream", false},
      {L"D:\\Apps\\Quillon.", false},
      {L"D:\\Apps\\Quillon ", false},
      {L"D:\\Apps\x0001", false},
      {L"C:\\Windows", false},
      {L"c:/WINDOWS/", false},
      {L"C:\\Windows\\System32\\", false},
      // Nothing inside the Windows folder either ("-dir=C:\Windows" becomes
      // "C:\Windows\Quillon").
      {L"C:\\Windows\\Quillon", false},
      {L"c:/windows/system32/Apps/Quillon", false},
      {L"C:\\WindowsApps\\Quillon", true},
      {L"C:\\Windows.old\\Quillon", true},
      {L"D:\\Windows\\Quillon", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsValidInstallFolder(c.folder, windows, system), c.valid) << c.folder;
  }
  // A system folder outside the Windows folder counts on its own; unknown
  // folders (empty) refuse nothing.
  EXPECT_FALSE(IsValidInstallFolder(L"E:\\Sys\\Apps", windows, L"e:\\sys\\"));
  EXPECT_TRUE(IsValidInstallFolder(L"C:\\Windows\\Quillon", L"", L""));
}

TEST(InstallFolder, EveryFileOfTheInstallationFitsThePathLimit) {
  // The longest file is "<folder>\__Package_Quillon.exe.part"; the whole path
  // may take 259 characters.
  const std::wstring entry = L"\\__Package_Quillon.exe.part";
  // kLongestFolderEntry counts the entry without its leading backslash.
  ASSERT_EQ(entry.size(), 1 + kLongestFolderEntry);
  const std::wstring prefix = L"D:\\";
  // 3 + padding + entry = 259, exactly at the limit; one more folder character makes 260 and is
  // refused.
  const std::wstring fits = prefix + std::wstring(259 - entry.size() - prefix.size(), L'a');
  EXPECT_EQ((fits + entry).size(), 259u);
  EXPECT_TRUE(IsValidInstallFolder(fits, L"C:\\Windows", L"C:\\Windows\\System32"));
  EXPECT_FALSE(IsValidInstallFolder(fits + L"a", L"C:\\Windows", L"C:\\Windows\\System32"));
}

TEST(InstallFolder, LowDiskMessageNamesTheNeedAndTheDrive) {
  // 512 << 20 bytes is 0.5 GiB, shown as 0.50GB; zero bytes shows as 0.00GB, and the need is
  // always printed as 1.00GB.
  EXPECT_EQ(
      LowDiskSpaceMessage(L"D:", 512ull << 20),
      L"磁盘空间不足：安装需要至少1.00GB可用空间，D: 盘仅剩0.50GB，请清理磁盘或选择其他安装位置");
  EXPECT_EQ(
      LowDiskSpaceMessage(L"E:", 0),
      L"磁盘空间不足：安装需要至少1.00GB可用空间，E: 盘仅剩0.00GB，请清理磁盘或选择其他安装位置");
}

TEST(InstallFolder, ReportedPathsLoseTheirLineEnds) {
  struct Case {
    const wchar_t* text;
    const wchar_t* expected;
  };
  const Case cases[] = {
      {L"D:\\Apps\\Quillon\r", L"D:\\Apps\\Quillon"},
      {L"D:\\Apps\\Quillon\r\n", L"D:\\Apps\\Quillon"},
      {L"D:\\Apps\\Quillon \t \r", L"D:\\Apps\\Quillon"},
      {L"D:\\My Apps\\Quillon", L"D:\\My Apps\\Quillon"},
      {L"\r\n", L""},
      {L"", L""},
  };
  // Trailing spaces, tabs, CR and LF are removed; a space inside the path stays.
  for (const Case& c : cases) EXPECT_EQ(TrimReportedText(c.text), c.expected);
}

TEST(InstallFolder, ProductExecutableAndItsFolder) {
  // A reported executable wins; otherwise Tessaro.exe is joined to the folder with a single
  // backslash whether or not the folder ends in one, and an empty folder gives nothing.
  EXPECT_EQ(ExpectedProductExe(L"E:\\x\\Tessaro.exe", L"D:\\Q"), L"E:\\x\\Tessaro.exe");
  EXPECT_EQ(ExpectedProductExe(L"", L"D:\\Q"), L"D:\\Q\\Tessaro.exe");
  EXPECT_EQ(ExpectedProductExe(L"", L"D:\\Q\\"), L"D:\\Q\\Tessaro.exe");
  EXPECT_EQ(ExpectedProductExe(L"", L""), L"");
  EXPECT_EQ(FolderOf(L"D:\\Apps\\Quillon\\Tessaro.exe"), L"D:\\Apps\\Quillon");
  // A file at a drive root keeps the root's backslash; a bare name has no folder.
  EXPECT_EQ(FolderOf(L"D:\\Tessaro.exe"), L"D:\\");
  EXPECT_EQ(FolderOf(L"Tessaro.exe"), L"");
}

}  // namespace
