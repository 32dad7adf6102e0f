// The publisher's signature checked by every downloader after the MD5, against
// the loopback test server serving the stand-in program that the build signs.
//
// The other download tests serve generated bodies, not signed programs: this
// test program runs with the signature check off (the environment below) and
// these tests switch it on with the build's publisher.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "download/downloader_factory.h"
#include "tests/download/download_test_support.h"
#include "tests/support/child_process.h"
#include "util/package_signature.h"

namespace dltest {
namespace {

class SignatureCheckOff : public ::testing::Environment {
 public:
  void SetUp() override { m_Off = std::make_unique<Utils::ScopedPackagePublisher>(L""); }
  void TearDown() override { m_Off.reset(); }

 private:
  std::unique_ptr<Utils::ScopedPackagePublisher> m_Off;
};
::testing::Environment* const kSignatureCheckOff =
    ::testing::AddGlobalTestEnvironment(new SignatureCheckOff);

const wchar_t kPublisher[] = L"Korvel Software Co., Ltd.";
const wchar_t kSignatureText[] = L"安装包签名校验失败";

using quillon_test::UnixPath;

// The program at path served under ".../<md5>/pkg.exe", so the MD5 step passes;
// the unsigned one padded to 1.5 MiB (the downloaders refuse less than 1 MiB).
std::string ServeProgram(const std::wstring& program) {
  const std::string path = ServerPath("s/{md5}/pkg.exe");
  const std::string md5 = TestServer::Get().AddFile(path, UnixPath(program), 1572864);
  std::string real = path;
  real.replace(real.find("{md5}"), 5, md5);
  return HttpUrl(real);
}

std::wstring SignedStandin() { return quillon_test::TestProgramDir() + L"QuillonStandin.exe"; }
std::wstring ForeignStandin() {
  return quillon_test::TestProgramDir() + L"..\\signing\\QuillonStandin-foreign.exe";
}
std::wstring UnsignedStandin() {
  return quillon_test::TestProgramDir() + L"..\\signing\\QuillonStandin-unsigned.exe";
}

struct Case {
  const char* name;
  int type;
  std::wstring program;
  std::vector<int> codes;
};

TEST(PackageSignatureDownload, RefusedPackageIsDeletedRetriedOnceThenFails) {
  Utils::ScopedPackagePublisher publisher(kPublisher);
  const std::vector<int> refusedWithRetry = {DL_CODE_START, DL_CODE_MD5, DL_CODE_RETRY,
                                             DL_CODE_START, DL_CODE_MD5, DL_CODE_FAIL};
  // The system URL download retries inside its own run and sends no 1005.
  const std::vector<int> refusedSystem = {DL_CODE_START, DL_CODE_MD5, DL_CODE_MD5, DL_CODE_FAIL};
  const Case cases[] = {
      {"one connection, foreign publisher", 1, ForeignStandin(), refusedWithRetry},
      {"two ranges, foreign publisher", 3, ForeignStandin(), refusedWithRetry},
      {"system download, foreign publisher", 2, ForeignStandin(), refusedSystem},
      {"one connection, unsigned", 1, UnsignedStandin(), refusedWithRetry},
      {"one connection, publisher's signature",
       1,
       SignedStandin(),
       {DL_CODE_START, DL_CODE_SUCCESS}},
      {"two ranges, publisher's signature", 3, SignedStandin(), {DL_CODE_START, DL_CODE_SUCCESS}},
      {"system download, publisher's signature",
       2,
       SignedStandin(),
       {DL_CODE_START, DL_CODE_SUCCESS}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::wstring target = dir.File(L"Quillon 安装包.exe");
    EventRecorder events;
    std::unique_ptr<CDownloader> downloader(CreateDownloader(
        c.type, DownloadSettings(), events.Callback(), Widen(ServeProgram(c.program)), target));
    events.downloader = downloader.get();
    downloader->Start();
    ASSERT_TRUE(events.WaitForEnd(120s));
    downloader.reset();

    EXPECT_EQ(events.Codes(), c.codes);
    const bool success = events.Codes().back() == DL_CODE_SUCCESS;
    for (const Event& e : events.Events()) {
      if (e.code == DL_CODE_MD5) {
        EXPECT_EQ(quillon_test::Utf8(e.text), quillon_test::Utf8(kSignatureText));
      }
    }
    EXPECT_EQ(Exists(target), success);
    if (success) {
      EXPECT_EQ(FileMd5(target), FileMd5(c.program));  // served without padding
    }
  }
}

}  // namespace
}  // namespace dltest
