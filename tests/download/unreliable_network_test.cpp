// Both libcurl downloaders on networks that misbehave: servers that stall in
// the middle of a body or never answer, connections dropped again and again,
// and redirects that would leave HTTPS.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "download/curl_client.h"
#include "net/curl_common.h"
#include "download/downloader_factory.h"
#include "net/system_proxy.h"
#include "tests/download/download_test_support.h"
#include "util/scoped_resource.h"

namespace {

using namespace dltest;

constexpr int kSingle = 1, kMultiPart = 3;

struct Outcome {
  std::vector<int> codes;   // without progress events
  double lastValue = -1.0;  // of the final event
  Clock::duration elapsed{};
};

// One download with the downloader that the type selects, restarted on 1005
// like the installer does, until 1003 or 1004.
Outcome Download(int type, const std::string& url, const std::wstring& target,
                 std::chrono::milliseconds timeout = 120s) {
  EventRecorder events;
  std::unique_ptr<CDownloader> downloader(
      CreateDownloader(type, DownloadSettings(), events.Callback(), Widen(url), target));
  events.downloader = downloader.get();
  const auto started = Clock::now();
  downloader->Start();
  EXPECT_TRUE(events.WaitForEnd(timeout)) << "the download did not end";
  downloader.reset();
  Outcome outcome;
  outcome.codes = events.Codes();
  const std::vector<Event> all = events.Events();
  if (!all.empty()) {
    outcome.lastValue = all.back().value;
    outcome.elapsed = all.back().at - started;
  }
  return outcome;
}

// ---- Stalls

// 1.5 MB of a 3 MiB package, then silence on an open connection: the stall
// ends the request after a few seconds and the next one resumes.
TEST(UnreliableNetworkTest, StalledTransferResumesAfterTheStallTime) {
  constexpr int64_t kSize = 3145728, kStallAt = 1500000;
  for (int type : {kSingle, kMultiPart}) {
    SCOPED_TRACE(type);
    TempDir dir;
    const Package package = AddPackage("p", kSize, 40 + type);
    TestServer::Get().Script(package.path, "method=GET&stall_after=" + std::to_string(kStallAt));
    const std::wstring target = dir.File(L"pkg.exe");

    const Outcome outcome = Download(type, HttpUrl(package.path), target);

    EXPECT_EQ((std::vector<int>{DL_CODE_START, DL_CODE_SUCCESS}), outcome.codes);
    EXPECT_EQ(package.md5, FileMd5(target));
    // Stall time 5 s, plus up to 5 s in which the bytes before the stall
    // still count in libcurl's speed average.
    EXPECT_LT(outcome.elapsed, 25s);
    const std::vector<std::string> ranges = GetRanges(package.path);
    ASSERT_EQ(2u, ranges.size());
    EXPECT_EQ(type == kSingle ? "bytes=1500000-" : RangeText(kStallAt, kSize - 1), ranges[1]);
  }
}

// A server that accepts connections and never answers: every request ends
// after the stall time, and the download fails within its budget.
TEST(UnreliableNetworkTest, SilentServerEndsInBoundedTime) {
  struct Case {
    int type;
    double value;
    int requests;  // one probe per attempt
    std::chrono::seconds limit;
  };
  // The single connection: 6 attempts of code 28 (2 points each), 5 pauses.
  // The multi-part downloader fails at once when its probe gets no answer.
  const Case cases[] = {{kSingle, 28.0, 6, 60s}, {kMultiPart, 0.0, 1, 20s}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    TempDir dir;
    const std::string path = ServerPath("silent" + std::to_string(c.type) + ".exe");
    TestServer::Get().Default(path, "silent=1");

    const Outcome outcome = Download(c.type, HttpUrl(path), dir.File(L"pkg.exe"), 100s);

    EXPECT_EQ((std::vector<int>{DL_CODE_START, DL_CODE_FAIL}), outcome.codes);
    EXPECT_EQ(c.value, outcome.lastValue);
    EXPECT_LT(outcome.elapsed, c.limit);
    EXPECT_EQ(c.requests, static_cast<int>(TestServer::Get().Log(path).size()));
  }
}

// A Stop ends a request to a silent server within about a second, probes
// included.
TEST(UnreliableNetworkTest, StopEndsARequestToASilentServer) {
  for (int type : {kSingle, kMultiPart}) {
    SCOPED_TRACE(type);
    TempDir dir;
    const std::string path = ServerPath("silent" + std::to_string(type) + ".exe");
    TestServer::Get().Default(path, "silent=1");
    EventRecorder events;
    std::unique_ptr<CDownloader> downloader(CreateDownloader(
        type, DownloadSettings(), events.Callback(), Widen(HttpUrl(path)), dir.File(L"pkg.exe")));
    downloader->Start();
    for (int i = 0; i < 100 && TestServer::Get().Log(path).empty(); ++i) {
      std::this_thread::sleep_for(20ms);
    }
    std::this_thread::sleep_for(500ms);  // the probe is waiting for an answer

    const auto started = Clock::now();
    downloader.reset();
    EXPECT_LT(Clock::now() - started, 2500ms);
    EXPECT_EQ(std::vector<int>{DL_CODE_START}, events.Codes());
  }
}

// Windows' auto-proxy look-up cannot be interrupted; a Stop does not wait for
// it, and its answer serves the next request once it arrives.
TEST(UnreliableNetworkTest, StopDoesNotWaitForTheProxyLookUp) {
  class SlowScript : public net::ProxySource {
   public:
    Utils::ScopedHandle entered{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    Utils::ScopedHandle release{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    net::ProxySettings ReadSettings() override {
      return net::ProxySettings{true, "", "", ""};
    }
    net::AutoProxyAnswer ResolveAutoProxy(const std::string&,
                                               const net::ProxySettings&) override {
      ::SetEvent(entered.Get());
      ::WaitForSingleObject(release.Get(), 30000);
      return net::AutoProxyAnswer{true, "127.0.0.1:1", ""};
    }
  };
  for (int type : {kSingle, kMultiPart}) {
    SCOPED_TRACE(type);
    auto script = std::make_shared<SlowScript>();
    net::SetProxySourceForTesting(script);
    TempDir dir;
    EventRecorder events;
    std::unique_ptr<CDownloader> downloader(
        CreateDownloader(type, DownloadSettings(), events.Callback(),
                         L"http://download.quillon.invalid/pkg.exe", dir.File(L"pkg.exe")));
    downloader->Start();
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(script->entered.Get(), 10000));

    const auto started = Clock::now();
    downloader.reset();
    EXPECT_LT(Clock::now() - started, 1500ms);
    EXPECT_EQ(std::vector<int>{DL_CODE_START}, events.Codes());

    ::SetEvent(script->release.Get());
    const net::ProxyDecision later =
        net::SystemProxyFor("http://download.quillon.invalid/other");
    EXPECT_EQ(net::ProxyMode::kProxy, later.mode);
    EXPECT_EQ("http://127.0.0.1:1", later.proxyUrl);
  }
  net::SetProxySourceForTesting(nullptr);
}

// ---- Dropped connections

// 50 MiB from a server that drops the connection after every 2 MiB, 20
// times: every attempt moves the side or part file on, so none costs budget.
TEST(UnreliableNetworkTest, TwentyDropsWithProgressEndVerified) {
  constexpr int64_t kSize = 50 * 1048576, kChunk = 2 * 1048576;
  for (int type : {kSingle, kMultiPart}) {
    SCOPED_TRACE(type);
    TempDir dir;
    const Package package = AddPackage("p", kSize, 50 + type);
    for (int i = 0; i < 20; ++i) {
      TestServer::Get().Script(package.path, "method=GET&close_after=" + std::to_string(kChunk));
    }
    const std::wstring target = dir.File(L"pkg.exe");

    const Outcome outcome = Download(type, HttpUrl(package.path), target);

    EXPECT_EQ((std::vector<int>{DL_CODE_START, DL_CODE_SUCCESS}), outcome.codes);
    EXPECT_EQ(package.md5, FileMd5(target));
    EXPECT_EQ(20 + (type == kSingle ? 1 : 2), static_cast<int>(GetRanges(package.path).size()));
  }
}

// ---- A full disk

// The test bed maps a 2 MiB tmpfs as drive Q: where the machine lets it mount
// one; a package that does not fit fails and leaves nothing behind.
TEST(UnreliableNetworkTest, FullDiskFailsAndLeavesNoFile) {
  ULARGE_INTEGER total{};
  if (!::GetDiskFreeSpaceExW(L"Q:\\", nullptr, &total, nullptr) ||
      total.QuadPart > 4 * 1048576ull) {
    GTEST_SKIP() << "no small drive Q: (the test bed mounts a 2 MiB tmpfs there only as root)";
  }
  const Package package = AddPackage("p", 3145728, 80);
  for (int type : {kSingle, kMultiPart}) {
    SCOPED_TRACE(type);
    const Outcome outcome = Download(type, HttpUrl(package.path), L"Q:\\pkg.exe");

    EXPECT_EQ(DL_CODE_FAIL, outcome.codes.back());
    if (type == kSingle) {
      EXPECT_EQ(23.0, outcome.lastValue);  // a write error
    }
    WIN32_FIND_DATAW found;
    HANDLE search = ::FindFirstFileW(L"Q:\\*", &found);
    std::vector<std::wstring> left;
    if (search != INVALID_HANDLE_VALUE) {
      do {
        if (found.cFileName[0] != L'.') left.push_back(found.cFileName);
      } while (::FindNextFileW(search, &found));
      ::FindClose(search);
    }
    EXPECT_TRUE(left.empty()) << left.size() << " files left, the first "
                              << Utils::WideToMultiByte(left[0], CP_UTF8);
    for (const auto& name : left) ::DeleteFileW((L"Q:\\" + name).c_str());
  }
}

// ---- Redirects and TLS

class TlsTest : public ::testing::Test {
 protected:
  void SetUp() override { net::SetCaBundleForTesting(TestCertificate("ca.pem")); }
  void TearDown() override { net::SetCaBundleForTesting(""); }
};

// The package digest comes from the final URL, so only TLS protects it: a
// download that starts on HTTPS never follows a redirect to plain HTTP.
// Plain-HTTP addresses keep working, also when they lead to HTTPS.
TEST_F(TlsTest, HttpsNeverContinuesOverPlainHttp) {
  ASSERT_FALSE(TestServer::Get().HttpsBase().empty());
  struct Case {
    const char* name;
    bool startOnHttps;
    bool targetOnHttps;
    std::vector<int> codes;
    double value;  // of the final event; type 1, type 3
    double valueMultiPart;
  };
  const Case cases[] = {
      {"https to http", true, false, {DL_CODE_START, DL_CODE_FAIL}, 1.0, 0.0},
      {"http to https", false, true, {DL_CODE_START, DL_CODE_SUCCESS}, 0.0, 0.0},
      {"https to https", true, true, {DL_CODE_START, DL_CODE_SUCCESS}, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    for (int type : {kSingle, kMultiPart}) {
      SCOPED_TRACE(std::string(c.name) + ", type " + std::to_string(type));
      TempDir dir;
      const Package package = AddPackage("p", 2097152, 60 + type);
      const std::string from = ServerPath("r" + std::to_string(type) + "/pkg.exe");
      const std::string base =
          c.targetOnHttps ? TestServer::Get().HttpsBase() : TestServer::Get().HttpBase();
      TestServer::Get().Default(from, "status=302&location=" + base + package.path);
      const std::string start =
          (c.startOnHttps ? TestServer::Get().HttpsBase() : TestServer::Get().HttpBase()) + from;
      const std::wstring target = dir.File(L"pkg.exe");

      const Outcome outcome = Download(type, start, target, 60s);

      EXPECT_EQ(c.codes, outcome.codes);
      EXPECT_EQ(type == kSingle ? c.value : c.valueMultiPart, outcome.lastValue);
      if (c.codes.back() == DL_CODE_SUCCESS) {
        EXPECT_EQ(package.md5, FileMd5(target));
      } else {
        EXPECT_FALSE(Exists(target));
        EXPECT_TRUE(TestServer::Get().Log(package.path).empty());
      }
    }
  }
}

// Through a proxy, HTTPS goes through a CONNECT tunnel and the server's
// certificate is checked as on a direct connection: the test CA passes, an
// unrelated CA fails with 60. The host name resolves nowhere, so only the
// proxy reaches the server.
TEST_F(TlsTest, ProxiedHttpsIsVerifiedThroughTheTunnel) {
  class FixedProxy : public net::ProxySource {
   public:
    net::ProxySettings ReadSettings() override {
      return net::ProxySettings{
          false, "", "127.0.0.1:" + std::to_string(TestServer::Get().HttpPort()), ""};
    }
    net::AutoProxyAnswer ResolveAutoProxy(const std::string&,
                                               const net::ProxySettings&) override {
      return {};
    }
  };
  net::SetProxySourceForTesting(std::make_shared<FixedProxy>());
  struct Restore {
    ~Restore() { net::SetProxySourceForTesting(nullptr); }
  } restore;
  const Package package = AddPackage("p", 2097152, 65);
  const std::string url =
      "https://download.quillon.invalid:" + std::to_string(TestServer::Get().HttpsPort()) +
      package.path;
  struct Case {
    const char* ca;
    int type;
    std::vector<int> codes;
    double value;
  };
  const Case cases[] = {
      {"ca.pem", kSingle, {DL_CODE_START, DL_CODE_SUCCESS}, 0.0},
      {"ca.pem", kMultiPart, {DL_CODE_START, DL_CODE_SUCCESS}, 0.0},
      {"other-ca.pem", kSingle, {DL_CODE_START, DL_CODE_FAIL}, 60.0},
      {"other-ca.pem", kMultiPart, {DL_CODE_START, DL_CODE_FAIL}, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ca) + ", type " + std::to_string(c.type));
    net::SetCaBundleForTesting(TestCertificate(c.ca));
    TempDir dir;
    const Outcome outcome = Download(c.type, url, dir.File(L"pkg.exe"), 60s);
    EXPECT_EQ(c.codes, outcome.codes);
    EXPECT_EQ(c.value, outcome.lastValue);
  }
  const std::string tunnel =
      "CONNECT download.quillon.invalid:" + std::to_string(TestServer::Get().HttpsPort()) + " -";
  const std::vector<std::string> log = TestServer::Get().ProxyLog();
  EXPECT_NE(log.end(), std::find(log.begin(), log.end(), tunnel));
}

}  // namespace
