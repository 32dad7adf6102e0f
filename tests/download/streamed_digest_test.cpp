// The package's digest is computed while its bytes are written, so nobody
// else may change those bytes from the moment they are hashed: the file being
// written (the side file of one connection, part 0 of the multi-part download
// until the join) refuses writers, renames and deletes, yet can be read; the
// download then ends verified.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "download/downloader_factory.h"
#include "tests/download/download_test_support.h"
#include "util/scoped_resource.h"

namespace {

using namespace dltest;

TEST(StreamedDigestTest, TheFileBeingHashedRefusesOtherWriters) {
  struct Case {
    int type;
    int64_t size;
    const wchar_t* hashedFile;  // suffix of the target
    // Until this holds the file is checked: bytes in the side file, or part 0
    // or part 1 complete while the other still arrives.
    int64_t minBytes;
  };
  const Case cases[] = {{1, 4194304, L".part", 1048576}, {3, 20971520, L"_0", 10485760}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    TempDir dir;
    const std::wstring target = dir.File(L"pkg.exe");
    const std::wstring hashed = target + c.hashedFile;
    const Package package = AddPackage("p", c.size, 70 + c.type);
    // The first GET at full speed (part 0 of the multi-part download), the
    // others slowed, so that one part is complete while the other arrives.
    // A slowed answer ends after 3 MiB (the checks run at 1 MiB, seconds
    // before); the retry that follows comes at full speed once they are done.
    if (c.type == 3) TestServer::Get().Script(package.path, "method=GET");
    TestServer::Get().Default(package.path, "method=GET&rate=300000&close_after=3145728");

    EventRecorder events;
    std::unique_ptr<CDownloader> downloader(CreateDownloader(
        c.type, DownloadSettings(), events.Callback(), Widen(HttpUrl(package.path)), target));
    events.downloader = downloader.get();
    downloader->Start();
    const auto deadline = Clock::now() + 60s;
    auto ready = [&] {
      if (c.type == 1) return FileSizeW(hashed) >= c.minBytes;
      return FileSizeW(target + L"_0") >= c.minBytes || FileSizeW(target + L"_1") >= c.minBytes;
    };
    while (!ready() && Clock::now() < deadline) ::Sleep(50);
    ASSERT_TRUE(ready()) << "the download did not get far enough";
    ASSERT_FALSE(Exists(target));

    {
      Utils::ScopedHandle writer(::CreateFileW(hashed.c_str(), GENERIC_WRITE,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                               nullptr, OPEN_EXISTING, 0, nullptr));
      const DWORD error = ::GetLastError();
      EXPECT_FALSE(writer);
      EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), error);
    }
    EXPECT_FALSE(::DeleteFileW(hashed.c_str()));
    EXPECT_FALSE(::MoveFileExW(hashed.c_str(), (hashed + L".moved").c_str(), 0));
    EXPECT_TRUE(Exists(hashed));
    {
      Utils::ScopedHandle reader(::CreateFileW(hashed.c_str(), GENERIC_READ,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                               OPEN_EXISTING, 0, nullptr));
      EXPECT_TRUE(reader) << ::GetLastError();
    }

    TestServer::Get().Default(package.path, "");
    EXPECT_TRUE(events.WaitForEnd(120s));
    downloader.reset();
    EXPECT_EQ((std::vector<int>{DL_CODE_START, DL_CODE_SUCCESS}), events.Codes());
    EXPECT_EQ(package.md5, FileMd5(target));
  }
}

}  // namespace
