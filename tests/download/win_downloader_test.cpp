// CWinDownloader: the progress arithmetic of its bind callback, and whole
// downloads against the loopback test server, including the answers that the
// system reports as success although the file is broken.

#include "download/win_downloader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>

#include "tests/download/download_test_support.h"

namespace {

using namespace dltest;

constexpr int64_t kSize = 2097152;

TEST(WinBindCallbackTest, OnProgressSendsTheFractionOfAKnownLength) {
  struct Case {
    ULONG progress;
    ULONG progressMax;
    bool aborted;
    HRESULT result;
    std::vector<double> sent;
  };
  const Case cases[] = {
      {0, 0, false, S_OK, {}},
      {50, 0, false, S_OK, {}},
      {50, 200, false, S_OK, {0.25}},
      {200, 200, false, S_OK, {1.0}},
      {4000000000u, 4000000000u, false, S_OK, {1.0}},  // unsigned 32-bit
      {50, 200, true, E_ABORT, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.progress << "/" << c.progressMax << " aborted " << c.aborted);
    std::vector<std::pair<int, double>> sent;
    InstallerEvent event = [&](int code, double value, const wchar_t* text) {
      EXPECT_STREQ(L"", text);
      sent.emplace_back(code, value);
    };
    CWinDownloader::CBindCallback callback;
    callback.ExchangeEvent(event);
    if (c.aborted) callback.Abort();

    EXPECT_EQ(c.result,
              callback.OnProgress(c.progress, c.progressMax, BINDSTATUS_DOWNLOADINGDATA, L""));

    ASSERT_EQ(c.sent.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(DL_CODE_PROGRESS, sent[i].first);
      EXPECT_EQ(c.sent[i], sent[i].second);
    }
  }
}

// The transfer asks for the server's newest copy and writes nothing into
// the browser's cache. Asked here directly: Wine's system downloader keeps
// its own cache file of every transfer whatever the flags say, so the cache
// cannot show it.
TEST(WinBindCallbackTest, BindInfoAsksForTheNewestCopyWithoutCaching) {
  CWinDownloader::CBindCallback callback;
  DWORD flags = 0;
  BINDINFO info{};
  info.cbSize = sizeof(info);
  EXPECT_EQ(S_OK, callback.GetBindInfo(&flags, &info));
  EXPECT_EQ(static_cast<DWORD>(BINDF_GETNEWESTVERSION | BINDF_NOWRITECACHE), flags);
  EXPECT_EQ(static_cast<DWORD>(CP_UTF8), info.dwCodePage);
}

struct WinCase {
  const char* name;
  const char* step;  // default step of the requested path; "" plain serving
  bool redirectToUpperCaseDigest;
  bool refused;  // nothing listens
  int finalCode;
  double value;  // of the final event; NAN: any negative HRESULT
  int gets;      // GET requests in all
};

void PrintTo(const WinCase& c, std::ostream* os) { *os << c.name; }

class WinDownloaderTest : public ::testing::TestWithParam<WinCase> {};

// COM's rules: IUnknown and IBindStatusCallback answer with the callback
// itself; any other interface is refused and the out-pointer cleared.
TEST(WinBindCallbackTest, QueryInterfaceAnswersOnlyItsInterfaces) {
  CWinDownloader::CBindCallback callback;
  IUnknown* const self = static_cast<IBindStatusCallback*>(&callback);
  struct Case {
    const char* name;
    const IID* iid;
    HRESULT result;
  };
  const Case cases[] = {
      {"IUnknown", &IID_IUnknown, S_OK},
      {"IBindStatusCallback", &IID_IBindStatusCallback, S_OK},
      {"IBindStatusCallbackEx", &IID_IBindStatusCallbackEx, E_NOINTERFACE},
      {"IHttpNegotiate", &IID_IHttpNegotiate, E_NOINTERFACE},
      {"IServiceProvider", &IID_IServiceProvider, E_NOINTERFACE},
      {"IBinding", &IID_IBinding, E_NOINTERFACE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    void* object = &callback;  // must be overwritten either way
    EXPECT_EQ(c.result, callback.QueryInterface(*c.iid, &object));
    EXPECT_EQ(c.result == S_OK ? static_cast<void*>(self) : nullptr, object);
    if (object) static_cast<IUnknown*>(object)->Release();
  }
  EXPECT_EQ(E_POINTER, callback.QueryInterface(IID_IUnknown, nullptr));
  // Owned by its downloader: never reported as released.
  EXPECT_EQ(1u, callback.AddRef());
  EXPECT_EQ(1u, callback.Release());
}

TEST_P(WinDownloaderTest, EndsWithAVerifiedFileOrFailsAfterThreeAttempts) {
  const WinCase& c = GetParam();
  TempDir dir;
  const Package package = AddPackage("p", kSize, 11);
  const Package upper = AddPackage("u", kSize, 11, true);
  std::string path = package.path;
  if (c.redirectToUpperCaseDigest) {
    path = ServerPath("r/pkg.exe");
    TestServer::Get().Default(path, "status=302&location=" + upper.path);
  } else if (*c.step) {
    TestServer::Get().Default(path, c.step);
  }
  const std::string url = c.refused ? RefusedUrl() : HttpUrl(path);
  const std::wstring target = dir.File(L"pkg.exe");
  EventRecorder events;
  CWinDownloader downloader(events.Callback(), Widen(url), target);

  const auto started = Clock::now();
  downloader.Start();
  ASSERT_TRUE(events.WaitForEnd());
  const auto elapsed = Clock::now() - started;

  const auto all = events.Events();
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(DL_CODE_START, all.front().code);
  EXPECT_EQ(1.0, all.front().value);
  for (size_t i = 1; i + 1 < all.size(); ++i) EXPECT_EQ(DL_CODE_PROGRESS, all[i].code);
  EXPECT_EQ(c.finalCode, all.back().code);
  EXPECT_EQ(L"URLDownloadToFile", all.back().text);
  if (std::isnan(c.value)) {
    EXPECT_LT(all.back().value, 0.0);
  } else {
    EXPECT_EQ(c.value, all.back().value);
  }
  const std::string served = c.redirectToUpperCaseDigest ? upper.path : path;
  if (!c.refused) {
    EXPECT_EQ(c.gets, CountPrefix(TestServer::Get().Log(served), "GET "));
  }

  if (c.finalCode == DL_CODE_SUCCESS) {
    EXPECT_EQ(package.md5, FileMd5(target));
    double last = 0.0;
    for (const Event& e : all) {
      if (e.code != DL_CODE_PROGRESS) continue;
      EXPECT_GE(e.value, last);
      last = e.value;
    }
    EXPECT_EQ(1.0, last);
  } else {
    EXPECT_EQ(-1, FileSizeW(target));
    EXPECT_GE(elapsed, 2900ms);  // a pause of a second after each of the three attempts
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WinDownloaderTest,
    ::testing::Values(WinCase{"Success", "", false, false, DL_CODE_SUCCESS, 0.0, 1},
                      WinCase{"NotFound", "status=404", false, false, DL_CODE_FAIL, 404.0, 3},
                      WinCase{"CutOff", "method=GET&close_after=500000", false, false, DL_CODE_FAIL,
                              static_cast<double>(WIN_DL_LENGTH_MISMATCH), 3},
                      // The digest of the final URL counts, not that of the one asked for.
                      WinCase{"DigestOfRedirectTarget", "", true, false, DL_CODE_FAIL,
                              static_cast<double>(WIN_DL_MD5_MISMATCH), 3},
                      WinCase{"Refused", "", false, true, DL_CODE_FAIL, NAN, 0}),
    [](const ::testing::TestParamInfo<WinCase>& info) { return std::string(info.param.name); });

TEST(WinDownloaderStopTest, DestructionEndsAStalledDownloadAndAnUnstartedWorker) {
  TempDir dir;
  const std::string path = ServerPath("pkg.exe");
  TestServer::Get().Add(path, kSize);
  TestServer::Get().Default(path, "method=GET&stall_after=100000");
  {
    EventRecorder events;
    auto downloader = std::make_unique<CWinDownloader>(events.Callback(), Widen(HttpUrl(path)),
                                                       dir.File(L"a.exe"));
    downloader->Start();
    for (int i = 0; i < 100 && CountPrefix(TestServer::Get().Log(path), "GET ") == 0; ++i) {
      std::this_thread::sleep_for(20ms);
    }
    std::this_thread::sleep_for(300ms);

    const auto started = Clock::now();
    downloader.reset();
    EXPECT_LT(Clock::now() - started, 2000ms);
    for (const Event& e : events.Events()) {
      EXPECT_NE(DL_CODE_FAIL, e.code);
      EXPECT_NE(DL_CODE_SUCCESS, e.code);
    }
  }
  {
    EventRecorder events;
    const auto started = Clock::now();
    { CWinDownloader never(events.Callback(), Widen(HttpUrl(path)), dir.File(L"b.exe")); }
    EXPECT_LT(Clock::now() - started, 1000ms);
    EXPECT_TRUE(events.Events().empty());
  }
  EXPECT_EQ(1, CountPrefix(TestServer::Get().Log(path), "GET "));
}

}  // namespace
