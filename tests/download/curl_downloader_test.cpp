// CCurlDownloader against the loopback test server: event sequences of the
// MD5 step and the whole retry, retry budgets, resumption and the protection
// of the side file, progress throttling, TLS verification and stopping.

#include "download/curl_downloader.h"
#include "download/resume_record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>

#include "net/curl_common.h"
#include "download/downloader_factory.h"
#include "download/mt_curl_downloader.h"
#include "download/win_downloader.h"
#include "tests/download/download_test_support.h"

namespace {

using namespace dltest;

constexpr int64_t kSize = 2097152;

// ---- MD5 step and whole retry

struct Md5Case {
  const char* name;
  bool upperCaseDigest;
  bool md5InPath;  // false: a plain ".../plain.bin" URL
  bool redirect;   // the URL redirects to the package path
  std::vector<int> codes;
  std::vector<std::wstring> md5Texts;
};

void PrintTo(const Md5Case& c, std::ostream* os) { *os << c.name; }

class CurlDownloaderMd5Test : public ::testing::TestWithParam<Md5Case> {};

TEST_P(CurlDownloaderMd5Test, ChecksTheDigestOfTheFinalUrl) {
  const Md5Case& c = GetParam();
  TempDir dir;
  const Package package = AddPackage("p", kSize, 3, c.upperCaseDigest);
  std::string path = c.md5InPath ? package.path : package.plainPath;
  if (c.redirect) {
    const std::string from = ServerPath("r/pkg.exe");
    TestServer::Get().Default(from, "status=302&location=" + path);
    path = from;
  }
  const std::wstring target = dir.File(L"pkg.exe");
  EventRecorder events;
  auto downloader =
      std::make_unique<CCurlDownloader>(events.Callback(), Widen(HttpUrl(path)), target);
  events.downloader = downloader.get();

  downloader->Start();
  ASSERT_TRUE(events.WaitForEnd());
  downloader.reset();  // joins the worker that asked for the retry, too

  EXPECT_EQ(c.codes, events.Codes());
  std::vector<std::wstring> md5Texts;
  for (const Event& e : events.Events()) {
    if (e.code == DL_CODE_MD5) md5Texts.push_back(e.text);
    if (e.code == DL_CODE_SUCCESS || e.code == DL_CODE_FAIL || e.code == DL_CODE_RETRY) {
      EXPECT_EQ(0.0, e.value);
      EXPECT_EQ(L"LibCurl", e.text);
    }
  }
  EXPECT_EQ(c.md5Texts, md5Texts);
  if (events.Codes().back() == DL_CODE_SUCCESS) {
    EXPECT_EQ(package.md5, FileMd5(target));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CurlDownloaderMd5Test,
    ::testing::Values(
        Md5Case{"Matching", false, true, false, {1001, 1003}, {}},
        Md5Case{"MatchingAfterRedirect", false, true, true, {1001, 1003}, {}},
        Md5Case{"NoDigestInUrl", false, false, false, {1001, 1006, 1003}, {L"curl获取url-md5失败"}},
        // Upper-case digits never equal the computed digest: one whole retry
        // (Start called inside the 1005 callback), then the final failure.
        Md5Case{"UpperCaseDigest",
                true,
                true,
                false,
                {1001, 1006, 1005, 1001, 1006, 1004},
                {L"curl文件md5校验失败", L"curl文件md5校验失败"}}),
    [](const ::testing::TestParamInfo<Md5Case>& info) { return std::string(info.param.name); });

// ---- Retry budget: 12 points, code 18 costs 1, every other code 2

// Connections dropped before the first byte make no progress; attempts that
// move the side file on cost nothing (unreliable_network_test.cpp).
TEST(CurlDownloaderTest, DropsWithoutProgressAreRetriedTwelveTimes) {
  TempDir dir;
  const std::string path = ServerPath("pkg.exe");
  TestServer::Get().Add(path, kSize);
  TestServer::Get().Default(path, "method=GET&close_after=0");
  EventRecorder events;
  CCurlDownloader downloader(events.Callback(), Widen(HttpUrl(path)), dir.File(L"pkg.exe"));

  downloader.Start();
  ASSERT_TRUE(events.WaitForEnd());
  // A failed download keeps nothing to resume.
  EXPECT_FALSE(Exists(dir.File(L"pkg.exe.part")));
  EXPECT_FALSE(Exists(download::ResumeRecordPath(dir.File(L"pkg.exe"))));

  EXPECT_EQ((std::vector<int>{1001, 1004}), events.Codes());
  EXPECT_EQ(18.0, events.Events().back().value);
  EXPECT_EQ(L"LibCurl", events.Events().back().text);
  const std::vector<std::string> gets = LinesWithPrefix(TestServer::Get().Log(path), "GET ");
  EXPECT_EQ(std::vector<std::string>(12, "GET " + path + " -"), gets);
}

TEST(CurlDownloaderTest, OtherFailuresAreTriedSixTimesHalfASecondApart) {
  struct Case {
    const char* name;
    std::string url;
    double code;
  };
  const std::string errorPath = ServerPath("error.exe");
  TestServer::Get().Default(errorPath, "status=503");
  const Case cases[] = {
      {"refused", RefusedUrl(), 7.0},
      {"error status", HttpUrl(errorPath), CURL_CLIENT_NO_LENGTH},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    EventRecorder events;
    CCurlDownloader downloader(events.Callback(), Widen(c.url), dir.File(L"pkg.exe"));

    const auto started = Clock::now();
    downloader.Start();
    ASSERT_TRUE(events.WaitForEnd());
    const auto elapsed = events.Events().back().at - started;

    EXPECT_EQ((std::vector<int>{1001, 1004}), events.Codes());
    EXPECT_EQ(c.code, events.Events().back().value);
    EXPECT_GE(elapsed, 2400ms);  // five pauses of 500 ms
    EXPECT_LT(elapsed, 5000ms);
  }
  // Each attempt probes three times: six attempts.
  EXPECT_EQ(18, CountPrefix(TestServer::Get().Log(errorPath), "HEAD "));
}

// ---- Side file: resumption and answers that do not fit the Range asked for

struct SideFileCase {
  const char* name;
  int64_t sideBytes;
  const char* defaultStep;  // for every GET
  const char* scriptStep;   // for the first GET only
  const char* firstRange;   // of the first GET
  int gets;                 // GET requests in all
};

void PrintTo(const SideFileCase& c, std::ostream* os) { *os << c.name; }

class CurlDownloaderSideFileTest : public ::testing::TestWithParam<SideFileCase> {};

TEST_P(CurlDownloaderSideFileTest, EndsWithTheVerifiedPackage) {
  const SideFileCase& c = GetParam();
  TempDir dir;
  const Package package = AddPackage("p", kSize, 5);
  // Compression applies to the probes too; the other steps shape GETs only.
  const bool compressing = std::string(c.defaultStep) == "gzip=1";
  if (*c.defaultStep)
    TestServer::Get().Default(package.path,
                              (compressing ? std::string() : "method=GET&") + c.defaultStep);
  if (*c.scriptStep)
    TestServer::Get().Script(package.path, std::string("method=GET&") + c.scriptStep);
  const std::wstring target = dir.File(L"pkg.exe");
  EventRecorder events;
  CCurlDownloader downloader(events.Callback(), Widen(HttpUrl(package.path)), target);
  // After the constructor, which removes side files of earlier runs.
  ASSERT_TRUE(WriteFileBytes(
      target + L".part",
      c.sideBytes ? FetchPrefix(HttpUrl(package.plainPath), c.sideBytes) : std::string()));
  ASSERT_EQ(c.sideBytes, FileSizeW(target + L".part"));

  downloader.Start();
  ASSERT_TRUE(events.WaitForEnd());

  EXPECT_EQ((std::vector<int>{1001, 1003}), events.Codes());
  EXPECT_EQ(package.md5, FileMd5(target));
  EXPECT_EQ(-1, FileSizeW(target + L".part"));
  const std::vector<std::string> gets =
      LinesWithPrefix(TestServer::Get().Log(package.path), "GET ");
  ASSERT_EQ(static_cast<size_t>(c.gets), gets.size()) << ::testing::PrintToString(gets);
  EXPECT_EQ("GET " + package.path + " " + c.firstRange, gets[0]);
  // Every request, the probes included, asks for the bytes as stored.
  for (const std::string& line : TestServer::Get().LogWithHeader(package.path, "Accept-Encoding"))
    EXPECT_EQ("identity", line.substr(line.rfind('\t') + 1)) << line;
  if (c.gets > 1) {
    EXPECT_EQ("GET " + package.path + " -", gets.back());  // started over
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CurlDownloaderSideFileTest,
    ::testing::Values(SideFileCase{"Empty", 0, "", "", "-", 1},
                      SideFileCase{"Resumed", 300000, "", "", "bytes=300000-", 1},
                      SideFileCase{"RangeIgnored", 300000, "ignore_range=1", "", "bytes=300000-",
                                   2},
                      SideFileCase{"Unsatisfiable", 300000, "", "bad_range=1", "bytes=300000-", 2},
                      SideFileCase{"UnsatisfiableWithoutContentRange", 300000, "", "bad_range=2",
                                   "bytes=300000-", 2},
                      // Every byte is there already: the 416 answer completes it.
                      SideFileCase{"AlreadyComplete", kSize, "", "", "bytes=2097152-", 1},
                      // A server that compresses whatever a request allows.
                      SideFileCase{"CompressingServer", 0, "gzip=1", "", "-", 1},
                      SideFileCase{"CompressingServerResumed", 300000, "gzip=1", "",
                                   "bytes=300000-", 1}),
    [](const ::testing::TestParamInfo<SideFileCase>& info) {
      return std::string(info.param.name);
    });

// The bytes of the side file count as done in the progress values.
TEST(CurlDownloaderTest, ProgressCountsTheResumedBytes) {
  TempDir dir;
  const Package package = AddPackage("p", kSize, 6);
  TestServer::Get().Script(package.path, "method=GET&stall_after=200000");
  const std::wstring target = dir.File(L"pkg.exe");
  EventRecorder events;
  CCurlDownloader downloader(events.Callback(), Widen(HttpUrl(package.path)), target);
  ASSERT_TRUE(WriteFileBytes(target + L".part", FetchPrefix(HttpUrl(package.plainPath), 300000)));

  downloader.Start();
  const double expected = 500000.0 / kSize;
  EXPECT_TRUE(events.WaitFor(5s, [&](const Event& e) {
    return e.code == DL_CODE_PROGRESS && std::abs(e.value - expected) < 1e-9;
  }));
  downloader.Stop();

  EXPECT_EQ(1, CountPrefix(TestServer::Get().Log(package.path),
                           "GET " + package.path + " bytes=300000-"));
  EXPECT_EQ(500000, FileSizeW(target + L".part"));
  // A stopped download keeps its side file and the record for the next run.
  EXPECT_TRUE(Exists(download::ResumeRecordPath(target)));
}

TEST(CurlDownloaderTest, ReportsProgressAtMostOncePerSecond) {
  TempDir dir;
  const Package package = AddPackage("p", kSize, 7);
  TestServer::Get().Default(package.path, "method=GET&rate=700000");
  EventRecorder events;
  CCurlDownloader downloader(events.Callback(), Widen(HttpUrl(package.path)), dir.File(L"pkg.exe"));

  downloader.Start();
  ASSERT_TRUE(events.WaitForEnd());

  std::vector<Event> progress;
  for (const Event& e : events.Events()) {
    if (e.code == DL_CODE_PROGRESS) progress.push_back(e);
  }
  ASSERT_GE(progress.size(), 2u);
  for (size_t i = 0; i < progress.size(); ++i) {
    EXPECT_GT(progress[i].value, 0.0);
    EXPECT_LE(progress[i].value, 1.0);
    EXPECT_EQ(L"", progress[i].text);
    if (i > 0) {
      EXPECT_GT(progress[i].wallSecond, progress[i - 1].wallSecond);
      EXPECT_GT(progress[i].value, progress[i - 1].value);
    }
  }
}

// ---- TLS: verification stays on for the probes and the transfer

TEST(CurlDownloaderTest, HttpsIsVerifiedAgainstTheCertificateAuthority) {
  const std::string base = TestServer::Get().HttpsBase();
  ASSERT_FALSE(base.empty());
  struct Case {
    const char* bundle;
    bool succeeds;
  };
  const Case cases[] = {{"ca.pem", true}, {"other-ca.pem", false}};
  const Package package = AddPackage("p", kSize, 8);
  struct BundleGuard {
    ~BundleGuard() { net::SetCaBundleForTesting(""); }
  } guard;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bundle);
    net::SetCaBundleForTesting(TestCertificate(c.bundle));
    TempDir dir;
    const std::wstring target = dir.File(L"pkg.exe");
    EventRecorder events;
    CCurlDownloader downloader(events.Callback(), Widen(base + package.path), target);

    downloader.Start();
    ASSERT_TRUE(events.WaitForEnd());

    if (c.succeeds) {
      EXPECT_EQ((std::vector<int>{1001, 1003}), events.Codes());
      EXPECT_EQ(package.md5, FileMd5(target));
    } else {
      EXPECT_EQ((std::vector<int>{1001, 1004}), events.Codes());
      const double code = events.Events().back().value;
      EXPECT_TRUE(code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CACERT_BADFILE ||
                  code == CURLE_SSL_CONNECT_ERROR)
          << code;
      EXPECT_EQ(-1, FileSizeW(target));
    }
  }
  // With the wrong authority not even the probes got through.
  EXPECT_EQ(1, CountPrefix(TestServer::Get().Log(package.path), "GET "));
}

// ---- Stop and destruction

TEST(CurlDownloaderTest, DestructionEndsStalledThrottledAndPausedDownloadsQuickly) {
  struct Case {
    const char* name;
    const char* step;  // "" with a refused connection: destroyed in the pause between attempts
    std::chrono::milliseconds limit;
  };
  const Case cases[] = {{"stalled", "stall_after=100000", 2000ms},
                        {"throttled", "rate=40000", 2000ms},
                        {"pausing", "", 300ms}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string url = RefusedUrl();
    const std::string path = ServerPath(std::string(c.name) + ".exe");
    if (*c.step) {
      TestServer::Get().Add(path, kSize);
      TestServer::Get().Default(path, std::string("method=GET&") + c.step);
      url = HttpUrl(path);
    }
    EventRecorder events;
    auto downloader =
        std::make_unique<CCurlDownloader>(events.Callback(), Widen(url), dir.File(L"pkg.exe"));
    downloader->Start();
    if (*c.step) {
      for (int i = 0; i < 100 && CountPrefix(TestServer::Get().Log(path), "GET ") == 0; ++i) {
        std::this_thread::sleep_for(20ms);
      }
    }
    std::this_thread::sleep_for(200ms);
    const size_t before = events.Events().size();

    const auto started = Clock::now();
    downloader.reset();
    EXPECT_LT(Clock::now() - started, c.limit);

    std::this_thread::sleep_for(300ms);
    const auto after = events.Events();
    EXPECT_LE(after.size(), before + 1);  // at most an event that was already on its way
    for (const Event& e : after) {
      EXPECT_NE(DL_CODE_FAIL, e.code);
      EXPECT_NE(DL_CODE_SUCCESS, e.code);
    }
  }
}

// ---- Both simple downloaders

TEST(DownloaderTest, EmptyTargetPathEndsTheAttemptAtOnce) {
  for (int type : {1, 2}) {
    SCOPED_TRACE(type);
    EventRecorder events;
    std::unique_ptr<CDownloader> downloader(CreateDownloader(
        type, DownloadSettings(), events.Callback(), Widen(HttpUrl(ServerPath("never.exe"))), L""));
    downloader->Start();
    ASSERT_TRUE(events.WaitForEnd());
    std::this_thread::sleep_for(300ms);
    downloader.reset();

    const auto all = events.Events();
    ASSERT_EQ(2u, all.size());
    EXPECT_EQ(DL_CODE_START, all[0].code);
    EXPECT_EQ(DL_CODE_FAIL, all[1].code);
    EXPECT_EQ(1.0, all[1].value);
    EXPECT_EQ(L"", all[1].text);
  }
  EXPECT_TRUE(TestServer::Get().Log(ServerPath("never.exe")).empty());
}

TEST(DownloaderTest, DownloadTypeSelectsTheClass) {
  for (int type : {0, 1, 2, 3, 4}) {
    SCOPED_TRACE(type);
    TempDir dir;
    std::unique_ptr<CDownloader> downloader(CreateDownloader(
        type, DownloadSettings(), [](int, double, const wchar_t*) {}, L"http://localhost/x",
        dir.File(L"x.exe")));
    EXPECT_EQ(type == 2, dynamic_cast<CWinDownloader*>(downloader.get()) != nullptr);
    EXPECT_EQ(type == 3, dynamic_cast<CMTCurlDownloader*>(downloader.get()) != nullptr);
    EXPECT_EQ(type != 2 && type != 3, dynamic_cast<CCurlDownloader*>(downloader.get()) != nullptr);
  }
}

}  // namespace
