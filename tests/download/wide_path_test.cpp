// Downloads into a folder whose name the ANSI code page cannot hold (Wine's
// code page here is 1252, so "用户" would become "??"): every downloader must
// reach its target, side and part files through the wide file functions.

#include <gtest/gtest.h>

#include <memory>

#include "download/downloader_factory.h"
#include "tests/download/download_test_support.h"

namespace {

using namespace dltest;

TEST(WidePathDownloadTest, EveryTypeDownloadsIntoAFolderOutsideTheCodePage) {
  const Package package = AddPackage("p", 2097152, 41);
  for (int type : {1, 2, 3}) {
    SCOPED_TRACE(type);
    TempDir dir;
    const std::wstring folder = dir.File(L"用户 Zoë\\");
    ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
    const std::wstring target = folder + L"__Package_Quillon.exe";
    // Files of an earlier run must be found (and deleted) too.
    const std::wstring stale = type == 3 ? target + L"_0" : target + L".part";
    ASSERT_TRUE(WriteFileBytes(stale, "stale"));

    EventRecorder events;
    std::unique_ptr<CDownloader> downloader(CreateDownloader(
        type, DownloadSettings(), events.Callback(), Widen(HttpUrl(package.path)), target));
    events.downloader = downloader.get();
    downloader->Start();
    ASSERT_TRUE(events.WaitForEnd());
    downloader.reset();

    EXPECT_EQ(DL_CODE_SUCCESS, events.Codes().back());
    EXPECT_EQ(package.md5, FileMd5(target));
    EXPECT_EQ(package.md5, Utils::GetFileMd5(target));
    if (type != 2) EXPECT_FALSE(Exists(stale));
    EXPECT_FALSE(Exists(target + L"_1"));
  }
}

}  // namespace
