// The multi-part downloader against the loopback test server: ranges on the
// wire, resumption, the whole retry through the owner, the MD5 step, faulty
// range answers, TLS verification, join failures and stopping.

#include "download/mt_curl_downloader.h"
#include "download/resume_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/curl_common.h"
#include "tests/download/download_test_support.h"

namespace {

using namespace dltest;

class MtDownloadTest : public ::testing::Test {
 protected:
  void TearDown() override { net::SetCaBundleForTesting(""); }

  // Runs one download to its end (restarting on 1005 like the orchestrator)
  // and destroys the downloader.
  void Download(EventRecorder& events, const std::string& url, std::chrono::seconds timeout = 60s,
                const DownloadSettings& settings = DownloadSettings()) {
    auto downloader =
        std::make_unique<CMTCurlDownloader>(events.Callback(), Widen(url), m_Target, settings);
    events.downloader = downloader.get();
    downloader->Start();
    EXPECT_TRUE(events.WaitForEnd(timeout)) << "the download did not end";
    downloader.reset();
  }

  std::string TargetMd5() const { return FileMd5(m_Target); }
  bool PartFilesExist() const { return Exists(m_Target + L"_0") || Exists(m_Target + L"_1"); }

  TempDir m_Dir;
  const std::wstring m_Target = m_Dir.File(L"pkg.exe");
};

// The split as the server sees it, and progress reported at most once per
// point and never above 1.
TEST_F(MtDownloadTest, RangesOnTheWireFollowTheSplit) {
  struct Case {
    int64_t size;
    std::vector<std::string> ranges;
  };
  const Case cases[] = {
      {20971519, {"bytes=0-20971518"}},
      {20971520, {"bytes=0-10485759", "bytes=10485760-20971519"}},
      {31457281, {"bytes=0-15728639", "bytes=15728640-31457280"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const Package package = AddPackage("p", c.size, static_cast<int>(c.size % 97));
    EventRecorder events;
    Download(events, HttpUrl(package.path));
    EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_SUCCESS}));
    auto ranges = GetRanges(package.path);
    std::sort(ranges.begin(), ranges.end());
    EXPECT_EQ(ranges, c.ranges);
    EXPECT_EQ(CountPrefix(TestServer::Get().Log(package.path), "HEAD "), 1);
    EXPECT_EQ(TargetMd5(), package.md5);
    EXPECT_FALSE(PartFilesExist());
    double last = 0.0;
    for (const auto& e : events.Events()) {
      if (e.code != DL_CODE_PROGRESS) continue;
      EXPECT_GE(e.value - last, 0.01 - 1e-9);
      EXPECT_LE(e.value, 1.0);
      last = e.value;
    }
  }
}

// A part that fails after progress keeps its file; the retry asked for
// through 1005 requests only the missing bytes of that part, and none of the
// part that was complete. Also checks the budget: 18 costs 1, 22 costs 2.
TEST_F(MtDownloadTest, RetryResumesOnlyMissingRanges) {
  const int64_t size = 20971520, cut = 3000000;
  const Package package = AddPackage("p", size);
  const std::string& path = package.path;
  // The first GET is cut, the second served whole, every later one refused.
  TestServer::Get().Script(path, "method=GET&close_after=" + std::to_string(cut));
  TestServer::Get().Script(path, "method=GET");
  TestServer::Get().Default(path, "method=GET&status=500");

  EventRecorder events;
  bool partFilesKept = false;
  events.onRetry = [&] {
    partFilesKept = Exists(m_Target + L"_0") && Exists(m_Target + L"_1");
    TestServer::Get().Default(path, "");
  };
  Download(events, HttpUrl(path));

  EXPECT_EQ(events.Codes(),
            (std::vector<int>{DL_CODE_START, DL_CODE_RETRY, DL_CODE_START, DL_CODE_SUCCESS}));
  ASSERT_EQ(events.Find(DL_CODE_RETRY).code, DL_CODE_RETRY);
  EXPECT_EQ(events.Find(DL_CODE_RETRY).value, 22.0);
  EXPECT_TRUE(partFilesKept);
  EXPECT_EQ(TargetMd5(), package.md5);

  const std::vector<std::string> ranges = GetRanges(path);
  ASSERT_EQ(ranges.size(), 10u);  // cut part: 1 + 7 failures; other part: 1; retry: 1
  const bool firstPartCut = ranges[0] == "bytes=0-10485759";
  const int64_t cutFirst = firstPartCut ? 0 : 10485760;
  const int64_t cutLast = firstPartCut ? 10485759 : 20971519;
  const std::string resumed = RangeText(cutFirst + cut, cutLast);
  size_t resumedCount = 0;
  for (const auto& r : ranges) resumedCount += r == resumed;
  EXPECT_EQ(resumedCount, 8u);  // 7 budget retries plus the whole retry
  EXPECT_EQ(ranges.back(), resumed);
}

// A server that compresses whatever a request allows: every request asks
// for the stored bytes, so the probe, both ranges and a resumed part see the
// package itself.
TEST_F(MtDownloadTest, ACompressingServerServesThePackageItself) {
  const Package package = AddPackage("p", 20971520, 7);
  TestServer::Get().Script(package.path, "method=GET&gzip=1&close_after=3000000");
  TestServer::Get().Default(package.path, "gzip=1");
  EventRecorder events;
  Download(events, HttpUrl(package.path));
  EXPECT_EQ(events.Codes().back(), DL_CODE_SUCCESS);
  EXPECT_EQ(TargetMd5(), package.md5);
  const std::vector<std::string> requests =
      TestServer::Get().LogWithHeader(package.path, "Accept-Encoding");
  EXPECT_GE(requests.size(), 4u);  // the probe, two ranges, the resumed part
  for (const std::string& line : requests) {
    EXPECT_EQ("identity", line.substr(line.rfind('\t') + 1)) << line;
  }
}

// Failing at 0 %: the part files go, the one whole retry runs, and the second
// failure ends with 1004, never another 1005.
TEST_F(MtDownloadTest, FailureWithoutProgressDeletesPartsAndRetriesOnce) {
  const std::string path = AddPackage("p", 20971520).path;
  TestServer::Get().Default(path, "method=GET&status=500");
  EventRecorder events;
  bool partFilesLeft = true;
  events.onRetry = [&] { partFilesLeft = PartFilesExist(); };
  Download(events, HttpUrl(path));

  EXPECT_EQ(events.Codes(),
            (std::vector<int>{DL_CODE_START, DL_CODE_RETRY, DL_CODE_START, DL_CODE_FAIL}));
  EXPECT_FALSE(partFilesLeft);
  EXPECT_FALSE(PartFilesExist());
  ASSERT_EQ(events.Find(DL_CODE_FAIL).code, DL_CODE_FAIL);
  EXPECT_EQ(events.Find(DL_CODE_FAIL).value, 22.0);
  EXPECT_EQ(std::wstring(events.Find(DL_CODE_FAIL).text), L"LibCurl");
  EXPECT_EQ(GetRanges(path).size(), 2u * 2u * 7u);
}

TEST_F(MtDownloadTest, Md5SegmentDecidesTheOutcome) {
  struct Case {
    const char* leaf;  // "{md5}"/"{MD5}" replaced by the server
    std::vector<int> codes;
    std::vector<std::wstring> md5Texts;
    bool fileKept;
  };
  const std::wstring mismatch = L"mtcurl文件md5校验失败", missing = L"mtcurl获取url-md5失败";
  const Case cases[] = {
      {"{md5}/pkg.exe", {DL_CODE_START, DL_CODE_SUCCESS}, {}, true},
      {"{MD5}/pkg.exe",
       {DL_CODE_START, DL_CODE_MD5, DL_CODE_RETRY, DL_CODE_START, DL_CODE_MD5, DL_CODE_FAIL},
       {mismatch, mismatch},
       false},
      {"files/pkg.exe", {DL_CODE_START, DL_CODE_MD5, DL_CODE_SUCCESS}, {missing}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.leaf);
    const std::string md5 = TestServer::Get().Add(ServerPath(c.leaf), 1048576, 5);
    std::string leaf = c.leaf;
    if (leaf.compare(0, 5, "{md5}") == 0) leaf.replace(0, 5, md5);
    if (leaf.compare(0, 5, "{MD5}") == 0) leaf.replace(0, 5, UpperCase(md5));
    EventRecorder events;
    Download(events, HttpUrl(ServerPath(leaf)));
    EXPECT_EQ(events.Codes(), c.codes);
    std::vector<std::wstring> texts;
    for (const auto& e : events.Events()) {
      if (e.code == DL_CODE_MD5) texts.push_back(e.text);
    }
    EXPECT_EQ(texts, c.md5Texts);
    EXPECT_EQ(Exists(m_Target), c.fileKept);
    if (c.fileKept) {
      EXPECT_EQ(TargetMd5(), md5);
    }
    EXPECT_FALSE(PartFilesExist());
  }
}

// Servers that ignore the range or refuse it never corrupt a part: the file
// is right, or the download fails cleanly after its one retry.
TEST_F(MtDownloadTest, FaultyRangeAnswersNeverCorruptParts) {
  struct Case {
    const char* name;
    int64_t size;
    const char* script;       // one scripted GET answer, or ""
    const char* defaultStep;  // the answer to every other GET, or ""
    std::vector<int> codes;
  };
  const Case cases[] = {
      {"every GET answered 200 with the whole body",
       20971520,
       "",
       "method=GET&ignore_range=1",
       {DL_CODE_START, DL_CODE_SUCCESS}},
      {"one 416 with Content-Range",
       20971520,
       "method=GET&bad_range=1",
       "",
       {DL_CODE_START, DL_CODE_SUCCESS}},
      {"one 416 without Content-Range",
       20971520,
       "method=GET&bad_range=2",
       "",
       {DL_CODE_START, DL_CODE_SUCCESS}},
      {"every GET answered 416",
       1048576,
       "",
       "method=GET&bad_range=2",
       {DL_CODE_START, DL_CODE_RETRY, DL_CODE_START, DL_CODE_FAIL}},
  };
  int seed = 11;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Package package = AddPackage("p", c.size, seed++);
    if (*c.script) TestServer::Get().Script(package.path, c.script);
    TestServer::Get().Default(package.path, c.defaultStep);
    EventRecorder events;
    Download(events, HttpUrl(package.path));
    EXPECT_EQ(events.Codes(), c.codes);
    if (c.codes.back() == DL_CODE_SUCCESS) {
      EXPECT_EQ(TargetMd5(), package.md5);
    } else {
      EXPECT_FALSE(Exists(m_Target));
    }
    EXPECT_FALSE(PartFilesExist());
    // Neither a failed nor a complete download keeps anything to resume.
    EXPECT_FALSE(Exists(download::ResumeRecordPath(m_Target)));
  }
}

// Certificates are verified on the probe and on every part's handle.
TEST_F(MtDownloadTest, HttpsVerifiesTheServer) {
  const std::string base = TestServer::Get().HttpsBase();
  ASSERT_FALSE(base.empty());
  {
    SCOPED_TRACE("test CA, two parts");
    const Package package = AddPackage("p", 20971520, 21);
    net::SetCaBundleForTesting(TestCertificate("ca.pem"));
    EventRecorder events;
    Download(events, base + package.path);
    EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_SUCCESS}));
    EXPECT_EQ(GetRanges(package.path).size(), 2u);
    EXPECT_EQ(TargetMd5(), package.md5);
  }
  {
    SCOPED_TRACE("another CA: the probe fails");
    const std::string path = AddPackage("p", 1048576, 22).path;
    net::SetCaBundleForTesting(TestCertificate("other-ca.pem"));
    EventRecorder events;
    Download(events, base + path);
    EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_FAIL}));
    EXPECT_TRUE(GetRanges(path).empty());
  }
  {
    // The first attempt ends with an MD5 mismatch (upper-case digest); the
    // retry reuses the probed URL, so only the part handles meet the CA.
    SCOPED_TRACE("another CA on the parts of the retry");
    const Package package = AddPackage("p", 1048576, 23, true);
    net::SetCaBundleForTesting(TestCertificate("ca.pem"));
    EventRecorder events;
    events.onRetry = [&] { net::SetCaBundleForTesting(TestCertificate("other-ca.pem")); };
    Download(events, base + package.path);
    EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_MD5, DL_CODE_RETRY,
                                                DL_CODE_START, DL_CODE_FAIL}));
    ASSERT_EQ(events.Find(DL_CODE_FAIL).code, DL_CODE_FAIL);
    EXPECT_EQ(events.Find(DL_CODE_FAIL).value, static_cast<double>(CURLE_PEER_FAILED_VERIFICATION));
    EXPECT_FALSE(Exists(m_Target));
  }
}

// A join that cannot put the file in place (the target is a folder) is a
// failed attempt, not a success.
TEST_F(MtDownloadTest, JoinFailureIsNoSuccess) {
  const std::string path = AddPackage("p", 1048576).path;
  EventRecorder events;
  auto downloader =
      std::make_unique<CMTCurlDownloader>(events.Callback(), Widen(HttpUrl(path)), m_Target);
  ASSERT_TRUE(::CreateDirectoryW(m_Target.c_str(), nullptr));
  events.downloader = downloader.get();
  downloader->Start();
  EXPECT_TRUE(events.WaitForEnd(30s));
  downloader.reset();
  EXPECT_EQ(events.Codes(),
            (std::vector<int>{DL_CODE_START, DL_CODE_RETRY, DL_CODE_START, DL_CODE_FAIL}));
  ASSERT_EQ(events.Find(DL_CODE_FAIL).code, DL_CODE_FAIL);
  EXPECT_EQ(events.Find(DL_CODE_FAIL).value, static_cast<double>(CMTCurlDownloader::kJoinStatus));
  EXPECT_EQ(::GetFileAttributesW(m_Target.c_str()) & FILE_ATTRIBUTE_DIRECTORY,
            static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_FALSE(PartFilesExist());
}

// The same minimum length as the single-connection downloader: one byte
// below 1 MiB fails after the probe, with no part requested and no retry.
TEST_F(MtDownloadTest, PackageBelowOneMebibyteFailsAtOnce) {
  const std::string path = AddPackage("p", 1048575).path;
  EventRecorder events;
  Download(events, HttpUrl(path));
  EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_FAIL}));
  EXPECT_TRUE(GetRanges(path).empty());
  EXPECT_FALSE(Exists(m_Target));
  EXPECT_FALSE(PartFilesExist());
}

TEST_F(MtDownloadTest, NoLibcurlFailsAtOnce) {
  const std::string path = AddPackage("p", 1048576).path;
  DownloadSettings settings;
  settings.curlAvailable = false;
  EventRecorder events;
  Download(events, HttpUrl(path), 60s, settings);
  EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_FAIL}));
  ASSERT_EQ(events.Find(DL_CODE_FAIL).code, DL_CODE_FAIL);
  EXPECT_EQ(events.Find(DL_CODE_FAIL).value, 0.0);
  EXPECT_EQ(std::wstring(events.Find(DL_CODE_FAIL).text), L"LibCurl");
  EXPECT_TRUE(TestServer::Get().Log(path).empty());
}

// Destroying the downloader in the middle of two slow or silent transfers
// returns quickly and ends every event. The 3 GiB package also shows the
// 64-bit probe and ranges without transferring it.
TEST_F(MtDownloadTest, DestroyDuringTransferStopsEverything) {
  struct Case {
    const char* name;
    const char* leaf;
    int64_t size;
    const char* step;
    std::vector<std::string> ranges;
  };
  const Case cases[] = {
      {"throttled",
       "slow/pkg.exe",
       20971520,
       "method=GET&rate=262144",
       {"bytes=0-10485759", "bytes=10485760-20971519"}},
      {"3 GiB, silent after the headers",
       "big/pkg.exe",
       3221225472LL,
       "method=GET&stall_after=0",
       {"bytes=0-1610612735", "bytes=1610612736-3221225471"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = ServerPath(c.leaf);
    TestServer::Get().Add(path, c.size, 31);
    TestServer::Get().Default(path, c.step);
    EventRecorder events;
    auto downloader =
        std::make_unique<CMTCurlDownloader>(events.Callback(), Widen(HttpUrl(path)), m_Target);
    events.downloader = downloader.get();
    downloader->Start();
    std::vector<std::string> ranges;
    for (auto deadline = Clock::now() + 10s; Clock::now() < deadline && ranges.size() < 2;
         std::this_thread::sleep_for(50ms)) {
      ranges = GetRanges(path);
    }
    std::this_thread::sleep_for(300ms);  // both transfers under way
    const auto before = Clock::now();
    downloader.reset();
    const auto took = Clock::now() - before;
    EXPECT_LT(took, 2s);
    const size_t eventCount = events.Events().size();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(events.Events().size(), eventCount);
    EXPECT_EQ(events.Codes(), std::vector<int>{DL_CODE_START});
    std::sort(ranges.begin(), ranges.end());
    EXPECT_EQ(ranges, c.ranges);
    EXPECT_EQ(CountPrefix(TestServer::Get().Log(path), "HEAD "), 1);
    TestServer::Get().Default(path, "");
    for (const wchar_t* suffix : {L"_0", L"_1"}) ::DeleteFileW((m_Target + suffix).c_str());
  }
}

}  // namespace
