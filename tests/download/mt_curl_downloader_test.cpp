// The multi-part downloader against the loopback test server: ranges on the
// wire, resumption, the whole retry through the owner, the MD5 step, faulty
// range answers, TLS verification, join failures and stopping.

// libcurl (through the downloader header) brings winsock2.h, which must come
// before windows.h.
#include "download/mt_curl_downloader.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/installer_config.h"
#include "download/curl_common.h"
#include "tests/server/test_server_client.h"
#include "util/md5.h"
#include "util/system_probes.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Event {
  int code;
  double value;
  std::wstring text;
};

// Collects the events of one downloader. On DL_CODE_RETRY it does what the
// orchestrator does: runs the retry hook, then calls Start from inside the
// callback (that is, on the downloader's own thread).
class EventRecorder {
 public:
  InstallerEvent Callback() {
    return [this](int code, double value, const wchar_t* text) {
      {
        std::lock_guard<std::mutex> guard(m_Mutex);
        m_Events.push_back({code, value, text});
        m_Changed.notify_all();
      }
      if (code == DL_CODE_RETRY) {
        if (onRetry) onRetry();
        if (restartOnRetry && downloader) downloader->Start();
      }
    };
  }

  // Waits for the end of the download: 1003 or 1004 (or 1005 when the
  // recorder does not restart).
  bool WaitForEnd(std::chrono::seconds timeout) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    return m_Changed.wait_for(lock, timeout, [this] {
      if (m_Events.empty()) return false;
      const int last = m_Events.back().code;
      return last == DL_CODE_SUCCESS || last == DL_CODE_FAIL || (!restartOnRetry && last == DL_CODE_RETRY);
    });
  }

  bool WaitForCount(size_t count, std::chrono::seconds timeout) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    return m_Changed.wait_for(lock, timeout, [&] { return m_Events.size() >= count; });
  }

  std::vector<Event> Events() {
    std::lock_guard<std::mutex> guard(m_Mutex);
    return m_Events;
  }

  // The codes without the progress events.
  std::vector<int> Codes() {
    std::vector<int> codes;
    for (const auto& e : Events()) {
      if (e.code != DL_CODE_PROGRESS) codes.push_back(e.code);
    }
    return codes;
  }

  // The first event with the code, or code 0 when none came.
  Event Find(int code) {
    std::lock_guard<std::mutex> guard(m_Mutex);
    for (const auto& e : m_Events) {
      if (e.code == code) return e;
    }
    return {0, 0.0, L""};
  }

  std::function<void()> onRetry;
  bool restartOnRetry = true;
  CMTCurlDownloader* downloader = nullptr;

 private:
  std::mutex m_Mutex;
  std::condition_variable m_Changed;
  std::vector<Event> m_Events;
};

std::wstring Wide(const std::string& text) { return Utils::MultiByteToWide(text, CP_UTF8); }

bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// "GET /p bytes=0-99" -> "bytes=0-99" for the GET lines of a path.
std::vector<std::string> GetRanges(const std::string& path) {
  std::vector<std::string> ranges;
  for (const auto& line : TestServer::Get().Log(path)) {
    if (line.compare(0, 4, "GET ") == 0) ranges.push_back(line.substr(line.rfind(' ') + 1));
  }
  return ranges;
}

size_t CountMethod(const std::string& path, const std::string& method) {
  size_t n = 0;
  for (const auto& line : TestServer::Get().Log(path)) n += line.compare(0, method.size() + 1, method + " ") == 0;
  return n;
}

std::string RangeText(int64_t first, int64_t last) {
  return "bytes=" + std::to_string(first) + "-" + std::to_string(last);
}

class MtDownloadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { curl_global_init(CURL_GLOBAL_ALL); }

  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_Name = std::string(info->name());
    for (auto& ch : m_Name) {
      if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    m_Dir = std::wstring(temp) + L"quillon-mt-" + Wide(m_Name);
    ::CreateDirectoryW(m_Dir.c_str(), nullptr);
    m_Target = m_Dir + L"\\pkg.exe";
  }

  void TearDown() override {
    for (const wchar_t* suffix : {L"", L"_0", L"_1"}) ::DeleteFileW((m_Target + suffix).c_str());
    ::RemoveDirectoryW(m_Target.c_str());
    ::RemoveDirectoryW(m_Dir.c_str());
    download::SetCaBundleForTesting("");
  }

  // A server path unique to this test and run (the server's log outlives the
  // test program): "/mt/<test>-<pid>-<tick>/<leaf>".
  std::string ServerPath(const std::string& leaf) const {
    static const std::string run = std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(::GetTickCount());
    return "/mt/" + m_Name + "-" + run + "/" + leaf;
  }

  // Registers a resource under "/mt/<test>/<md5>/pkg.exe"; returns the path.
  std::string AddPackage(int64_t size, std::string* md5 = nullptr, int seed = 1) {
    const std::string digest = TestServer::Get().Add(ServerPath("{md5}/pkg.exe"), size, seed);
    if (md5) *md5 = digest;
    return ServerPath(digest + "/pkg.exe");
  }

  std::string CaFile(const char* name) const {
    const char* certs = std::getenv("QUILLON_TEST_CERTS");
    return std::string(certs ? certs : "") + "\\" + name;
  }

  // Runs one download to its end (restarting on 1005 like the orchestrator)
  // and destroys the downloader.
  void Download(EventRecorder& events, const std::string& url, std::chrono::seconds timeout = 60s) {
    auto downloader = std::make_unique<CMTCurlDownloader>(events.Callback(), Wide(url), m_Target);
    events.downloader = downloader.get();
    downloader->Start();
    EXPECT_TRUE(events.WaitForEnd(timeout)) << "the download did not end";
    downloader.reset();
  }

  std::string TargetMd5() const { return Utils::GetFileMd5(download::ToNarrowPath(m_Target)); }
  bool PartFilesExist() const { return Exists(m_Target + L"_0") || Exists(m_Target + L"_1"); }

  std::string m_Name;
  std::wstring m_Dir;
  std::wstring m_Target;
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
    std::string md5;
    const std::string path = AddPackage(c.size, &md5, static_cast<int>(c.size % 97));
    EventRecorder events;
    Download(events, TestServer::Get().HttpBase() + path);
    EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_SUCCESS}));
    auto ranges = GetRanges(path);
    std::sort(ranges.begin(), ranges.end());
    EXPECT_EQ(ranges, c.ranges);
    EXPECT_EQ(CountMethod(path, "HEAD"), 1u);
    EXPECT_EQ(TargetMd5(), md5);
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
  std::string md5;
  const std::string path = AddPackage(size, &md5);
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
  Download(events, TestServer::Get().HttpBase() + path);

  EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_RETRY, DL_CODE_START, DL_CODE_SUCCESS}));
  ASSERT_EQ(events.Find(DL_CODE_RETRY).code, DL_CODE_RETRY);
  EXPECT_EQ(events.Find(DL_CODE_RETRY).value, 22.0);
  EXPECT_TRUE(partFilesKept);
  EXPECT_EQ(TargetMd5(), md5);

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

// Failing at 0 %: the part files go, the one whole retry runs, and the second
// failure ends with 1004, never another 1005.
TEST_F(MtDownloadTest, FailureWithoutProgressDeletesPartsAndRetriesOnce) {
  const std::string path = AddPackage(20971520);
  TestServer::Get().Default(path, "method=GET&status=500");
  EventRecorder events;
  bool partFilesLeft = true;
  events.onRetry = [&] { partFilesLeft = PartFilesExist(); };
  Download(events, TestServer::Get().HttpBase() + path);

  EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_RETRY, DL_CODE_START, DL_CODE_FAIL}));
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
    const std::string md5 = TestServer::Get().Add(ServerPath(c.leaf), 300000, 5);
    std::string leaf = c.leaf;
    if (leaf.compare(0, 5, "{md5}") == 0) leaf.replace(0, 5, md5);
    if (leaf.compare(0, 5, "{MD5}") == 0) {
      std::string upper = md5;
      for (auto& ch : upper) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
      leaf.replace(0, 5, upper);
    }
    EventRecorder events;
    Download(events, TestServer::Get().HttpBase() + ServerPath(leaf));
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
      {"every GET answered 200 with the whole body", 20971520, "", "method=GET&ignore_range=1",
       {DL_CODE_START, DL_CODE_SUCCESS}},
      {"one 416 with Content-Range", 20971520, "method=GET&bad_range=1", "", {DL_CODE_START, DL_CODE_SUCCESS}},
      {"one 416 without Content-Range", 20971520, "method=GET&bad_range=2", "", {DL_CODE_START, DL_CODE_SUCCESS}},
      {"every GET answered 416", 300000, "", "method=GET&bad_range=2",
       {DL_CODE_START, DL_CODE_RETRY, DL_CODE_START, DL_CODE_FAIL}},
  };
  int seed = 11;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string md5;
    const std::string path = AddPackage(c.size, &md5, seed++);
    if (*c.script) TestServer::Get().Script(path, c.script);
    TestServer::Get().Default(path, c.defaultStep);
    EventRecorder events;
    Download(events, TestServer::Get().HttpBase() + path);
    EXPECT_EQ(events.Codes(), c.codes);
    if (c.codes.back() == DL_CODE_SUCCESS) {
      EXPECT_EQ(TargetMd5(), md5);
    } else {
      EXPECT_FALSE(Exists(m_Target));
    }
    EXPECT_FALSE(PartFilesExist());
  }
}

// Certificates are verified on the probe and on every part's handle.
TEST_F(MtDownloadTest, HttpsVerifiesTheServer) {
  const std::string base = TestServer::Get().HttpsBase();
  ASSERT_FALSE(base.empty());
  {
    SCOPED_TRACE("test CA, two parts");
    std::string md5;
    const std::string path = AddPackage(20971520, &md5, 21);
    download::SetCaBundleForTesting(CaFile("ca.pem"));
    EventRecorder events;
    Download(events, base + path);
    EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_SUCCESS}));
    EXPECT_EQ(GetRanges(path).size(), 2u);
    EXPECT_EQ(TargetMd5(), md5);
  }
  {
    SCOPED_TRACE("another CA: the probe fails");
    const std::string path = AddPackage(300000, nullptr, 22);
    download::SetCaBundleForTesting(CaFile("other-ca.pem"));
    EventRecorder events;
    Download(events, base + path);
    EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_FAIL}));
    EXPECT_TRUE(GetRanges(path).empty());
  }
  {
    // The first attempt ends with an MD5 mismatch (upper-case digest); the
    // retry reuses the probed URL, so only the part handles meet the CA.
    SCOPED_TRACE("another CA on the parts of the retry");
    const std::string md5 = TestServer::Get().Add(ServerPath("{MD5}/pkg.exe"), 300000, 23);
    std::string upper = md5;
    for (auto& ch : upper) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    download::SetCaBundleForTesting(CaFile("ca.pem"));
    EventRecorder events;
    events.onRetry = [&] { download::SetCaBundleForTesting(CaFile("other-ca.pem")); };
    Download(events, base + ServerPath(upper + "/pkg.exe"));
    EXPECT_EQ(events.Codes(),
              (std::vector<int>{DL_CODE_START, DL_CODE_MD5, DL_CODE_RETRY, DL_CODE_START, DL_CODE_FAIL}));
    ASSERT_EQ(events.Find(DL_CODE_FAIL).code, DL_CODE_FAIL);
    EXPECT_EQ(events.Find(DL_CODE_FAIL).value, static_cast<double>(CURLE_PEER_FAILED_VERIFICATION));
    EXPECT_FALSE(Exists(m_Target));
  }
}

// A join that cannot put the file in place (the target is a folder) is a
// failed attempt, not a success.
TEST_F(MtDownloadTest, JoinFailureIsNoSuccess) {
  const std::string path = AddPackage(300000);
  EventRecorder events;
  auto downloader = std::make_unique<CMTCurlDownloader>(events.Callback(), Wide(TestServer::Get().HttpBase() + path),
                                                        m_Target);
  ASSERT_TRUE(::CreateDirectoryW(m_Target.c_str(), nullptr));
  events.downloader = downloader.get();
  downloader->Start();
  EXPECT_TRUE(events.WaitForEnd(30s));
  downloader.reset();
  EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_RETRY, DL_CODE_START, DL_CODE_FAIL}));
  ASSERT_EQ(events.Find(DL_CODE_FAIL).code, DL_CODE_FAIL);
  EXPECT_EQ(events.Find(DL_CODE_FAIL).value, static_cast<double>(CMTCurlDownloader::kJoinStatus));
  EXPECT_EQ(::GetFileAttributesW(m_Target.c_str()) & FILE_ATTRIBUTE_DIRECTORY,
            static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_FALSE(PartFilesExist());
}

TEST_F(MtDownloadTest, NoLibcurlFailsAtOnce) {
  const std::string path = AddPackage(300000);
  struct Restore {
    ~Restore() { GetInstallerConfig().CurlAvailable = true; }
  } restore;
  GetInstallerConfig().CurlAvailable = false;
  EventRecorder events;
  Download(events, TestServer::Get().HttpBase() + path);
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
      {"throttled", "slow/pkg.exe", 20971520, "method=GET&rate=262144", {"bytes=0-10485759", "bytes=10485760-20971519"}},
      {"3 GiB, silent after the headers", "big/pkg.exe", 3221225472LL, "method=GET&stall_after=0",
       {"bytes=0-1610612735", "bytes=1610612736-3221225471"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = ServerPath(c.leaf);
    TestServer::Get().Add(path, c.size, 31);
    TestServer::Get().Default(path, c.step);
    EventRecorder events;
    auto downloader = std::make_unique<CMTCurlDownloader>(events.Callback(),
                                                          Wide(TestServer::Get().HttpBase() + path), m_Target);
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
    EXPECT_EQ(CountMethod(path, "HEAD"), 1u);
    TestServer::Get().Default(path, "");
    for (const wchar_t* suffix : {L"_0", L"_1"}) ::DeleteFileW((m_Target + suffix).c_str());
  }
}

}  // namespace
