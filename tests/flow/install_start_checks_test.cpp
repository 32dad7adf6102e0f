/*
 * Runs PrepareInstallFolder and the download-failure helpers against a real temporary folder. The
 * fake system facts answer the disk-space query and record which directory was asked. A valid
 * folder is created first, and then the free space of its own volume decides. Invalid folders get
 * the same refusal tip before anything is created or queried. DownloadFailureReason both formats
 * the report and deletes the partial package, and ProbePackageAccess is checked on a missing
 * folder and on a file held open.
 */
#include "flow/install_start_checks.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "tests/support/fake_system_facts.h"
#include "tests/support/temp_dir.h"

namespace {

// Any attribute result other than INVALID_FILE_ATTRIBUTES means the path exists, file or folder.
bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

TEST(InstallStartChecks, FolderIsCreatedAndItsOwnVolumeIsAsked) {
  quillon_test::TempDir dir;
  quillon_test::FakeSystemFacts facts;
  Utils::ScopedSystemFacts scoped(facts);
  facts.disk.ok = true;
  facts.disk.availableToCaller = 2ull << 30;
  // A nested folder with a space and non-ASCII characters that does not exist yet.
  const std::wstring folder = dir.Path() + L"Apps 应用\\Quillon";

  const FolderCheck ok = PrepareInstallFolder(folder);
  EXPECT_EQ(ok.refusal, FolderRefusal::None);
  EXPECT_TRUE(Exists(folder));
  // The space query goes to the created folder itself, not to its drive root.
  EXPECT_EQ(facts.lastDiskDirectory, folder);

  // One byte under 1 GiB is refused although the message prints it as 1.00GB, since the amount is
  // rounded to two decimals.
  facts.disk.availableToCaller = (1ull << 30) - 1;
  const FolderCheck low = PrepareInstallFolder(folder);
  EXPECT_EQ(low.refusal, FolderRefusal::LowDiskSpace);
  EXPECT_NE(low.tipText.find(folder.substr(0, 2) + L" 盘仅剩1.00GB"), std::wstring::npos);
  EXPECT_NE(low.tipText.find(L"至少1.00GB"), std::wstring::npos);

  facts.disk.ok = false;  // a failed query is no space
  facts.disk.availableToCaller = 5ull << 30;
  EXPECT_EQ(PrepareInstallFolder(folder).refusal, FolderRefusal::LowDiskSpace);
}

TEST(InstallStartChecks, InvalidFoldersAreRefusedBeforeAnythingIsCreated) {
  quillon_test::TempDir dir;
  quillon_test::FakeSystemFacts facts;
  Utils::ScopedSystemFacts scoped(facts);
  facts.disk.ok = true;
  facts.disk.availableToCaller = 8ull << 30;
  wchar_t windows[MAX_PATH] = {};
  GetWindowsDirectoryW(windows, MAX_PATH);
  // The last case pads the folder with 240 characters so the longest package file would pass the
  // path limit.
  const std::wstring cases[] = {
      dir.Path().substr(0, 3),               // the drive root
      windows,                               // the Windows folder
      dir.Path() + L"a\\..\\..\\x",          // not a plain path
      L"Apps\\Quillon",                      // relative
      dir.Path() + std::wstring(240, L'q'),  // the package would not fit
  };
  for (const std::wstring& folder : cases) {
    const FolderCheck check = PrepareInstallFolder(folder);
    EXPECT_EQ(check.refusal, FolderRefusal::InvalidPath) << quillon_test::Utf8(folder);
    EXPECT_EQ(check.tipText, L"无效路径");
  }
  // The .. case did not create its first part, and no disk query was made for any refused folder.
  EXPECT_FALSE(Exists(dir.Path() + L"a"));
  EXPECT_TRUE(facts.lastDiskDirectory.empty());
}

TEST(InstallStartChecks, DownloadFailureReportProbesAndRemovesThePackage) {
  quillon_test::TempDir dir;
  quillon_test::FakeSystemFacts facts;
  Utils::ScopedSystemFacts scoped(facts);
  facts.disk.ok = true;
  facts.disk.availableToCaller = 3ull << 29;  // 1.5 GiB
  const std::wstring package = dir.Path() + L"__Package_Quillon.exe";
  quillon_test::WriteUtf16File(package, L"partial");

  // 3 << 29 bytes is 1.5 GiB, shown as 1.50G.
  EXPECT_EQ(DownloadFailureReason(package, 28, L"Timeout was reached", 65536),
            L"1.code=28；2.msg=Timeout was reached；3.缓存磁盘容量=1.50G；4.缓存读写权限=可读；"
            L"5.服务器连接状态code=65536");
  EXPECT_FALSE(Exists(package));
  // The query went to the package's folder, without the trailing backslash that dir.Path() has.
  EXPECT_EQ(facts.lastDiskDirectory + L"\\", dir.Path());

  // A folder that does not exist cannot take the file.
  EXPECT_EQ(ProbePackageAccess(dir.Path() + L"missing\\__Package_Quillon.exe"), L"无权限");
  // A file that cannot be deleted (open without delete sharing).
  quillon_test::WriteUtf16File(package, L"busy");
  // The handle allows only shared reading, not deletion, and the probe then gives the same refusal
  // text as for a missing folder.
  HANDLE held = CreateFileW(package.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ProbePackageAccess(package), L"无权限");
  CloseHandle(held);
}

}  // namespace
