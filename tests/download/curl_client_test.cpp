// CurlClient against the loopback test server: the 1 MiB threshold, failed
// transfers, 64-bit resume offsets, and the URL form handed to libcurl.

#include "download/curl_client.h"

#include <gtest/gtest.h>

#include "app/telemetry_links.h"
#include "net/curl_common.h"
#include "telemetry/tracker/tracker_holder.h"
#include "tests/download/download_test_support.h"
#include "tests/support/mock_event_tracker.h"
#include "util/scoped_resource.h"

namespace {

using namespace dltest;

// The two sizes straddle 1 MiB: 1048575 bytes is refused with CURL_CLIENT_NO_LENGTH, and 1048576
// is downloaded. On refusal no GET reaches the server and neither the target nor .part exists.
TEST(CurlClientTest, ResourcesBelowOneMebibyteAreRefusedBeforeAnyTransfer) {
  struct Case {
    int64_t size;
    int expected;
  };
  const Case cases[] = {{1048575, CURL_CLIENT_NO_LENGTH}, {1048576, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    TempDir dir;
    const std::string path = ServerPath(std::to_string(c.size) + ".bin");
    const std::string md5 = TestServer::Get().Add(path, c.size);
    const std::wstring target = dir.File(L"pkg.exe");
    CurlClient client(Widen(HttpUrl(path)), target, nullptr, nullptr);

    EXPECT_EQ(c.expected, client.Start());

    EXPECT_EQ(-1, FileSizeW(target + L".part"));
    if (c.expected == 0) {
      EXPECT_EQ(md5, FileMd5(target));
    } else {
      EXPECT_EQ(-1, FileSizeW(target));
      EXPECT_EQ(0, CountPrefix(TestServer::Get().Log(path), "GET "));
    }
  }
}

// Only reports named by the task name are collected. A 404 fails both probes and yields the reason
// twice; a 400 fails only the HEAD probe and yields it once.
TEST(CurlClientTest, FailedLengthProbesAreReportedWithTheStatus) {
  // The probe on the HEAD handle accepts 200-399, the probe by URL 200-400.
  struct Case {
    int status;
    std::vector<std::string> reasons;
  };
  const Case cases[] = {
      {404, {u8"1.获取文件大小的状态码为=404；", u8"1.获取文件大小的状态码为=404；"}},
      {400, {u8"1.获取文件大小的状态码为=400；"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    auto tracker = std::make_shared<testing::NiceMock<telemetry_test::MockEventTracker>>();
    std::vector<std::string> reasons;
    ON_CALL(*tracker, trackTask(testing::_, testing::_))
        .WillByDefault([&](const korvel::telemetry::ZrEventTask& task,
                           const korvel::telemetry::ZrContextProperties&) {
          if (task.name == u8"下载失败原因") reasons.push_back(task.reason);
        });
    // The download names the failure; app/'s link turns it into the report.
    const DownloadFailureReports link;
    // The tracker is installed just before the download and cleared right after it, so each case
    // collects only its own reports.
    korvel::telemetry::SetTrackerHolder(tracker);

    TempDir dir;
    const std::string path = ServerPath(std::to_string(c.status) + "/pkg.exe");
    TestServer::Get().Default(path, "status=" + std::to_string(c.status));
    CurlClient client(Widen(HttpUrl(path)), dir.File(L"pkg.exe"), nullptr, nullptr);
    EXPECT_EQ(CURL_CLIENT_NO_LENGTH, client.Start());

    korvel::telemetry::SetTrackerHolder(nullptr);
    EXPECT_EQ(c.reasons, reasons);
  }
}

// HEAD is answered normally with 1100000 bytes, above the threshold, but GET gets 404. Start
// returns 22, the old target keeps its bytes, and .part is left behind empty (size 0) rather than
// removed.
TEST(CurlClientTest, HttpErrorOnTheTransferFailsWith22AndLeavesTheTargetAlone) {
  TempDir dir;
  const std::string path = ServerPath("pkg.exe");
  TestServer::Get().Add(path, 1100000);
  TestServer::Get().Default(path, "method=GET&status=404");
  const std::wstring target = dir.File(L"pkg.exe");
  ASSERT_TRUE(WriteFileBytes(target, "previous package"));
  CurlClient client(Widen(HttpUrl(path)), target, nullptr, nullptr);

  EXPECT_EQ(CURLE_HTTP_RETURNED_ERROR, client.Start());

  EXPECT_EQ("previous package", ReadFileBytes(target));
  EXPECT_EQ(0, FileSizeW(target + L".part"));
}

// The length probe cannot succeed either, yet the result is the connect error 7 rather than
// CURL_CLIENT_NO_LENGTH.
TEST(CurlClientTest, UnreachableServerReportsTheTransferCodeNotTheLengthCode) {
  TempDir dir;
  CurlClient client(Widen(RefusedUrl()), dir.File(L"pkg.exe"), nullptr, nullptr);

  EXPECT_EQ(CURLE_COULDNT_CONNECT, client.Start());
}

// A sparse side file of 2.5 GiB: the offset must survive as 64 bits all the
// way to the Range header and to the appended bytes.
TEST(CurlClientTest, ResumesFromOffsetsBeyond2GiB) {
  TempDir dir;
  const std::string path = ServerPath("big.bin");
  TestServer::Get().Add(path, 3221225472LL);
  // The server closes each GET after 16 bytes, so Start ends with CURLE_PARTIAL_FILE.
  TestServer::Get().Script(path, "method=GET&close_after=16");
  const std::wstring target = dir.File(L"pkg.exe");
  // 2684354560 is 2.5 GiB, above the 32-bit signed maximum of 2147483647.
  const long long offset = 2684354560LL;
  {
    // Moving the pointer and setting the end grows the file without writing any bytes. The inner
    // scope closes the handle before the client opens the file.
    Utils::ScopedHandle file(::CreateFileW((target + L".part").c_str(), GENERIC_WRITE, 0, nullptr,
                                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file.IsValid());
    LARGE_INTEGER end;
    end.QuadPart = offset;
    ASSERT_TRUE(::SetFilePointerEx(file.Get(), end, nullptr, FILE_BEGIN));
    ASSERT_TRUE(::SetEndOfFile(file.Get()));
  }
  CurlClient client(Widen(HttpUrl(path)), target, nullptr, nullptr);

  EXPECT_EQ(CURLE_PARTIAL_FILE, client.Start());

  const auto log = TestServer::Get().Log(path);
  // Exactly one GET must ask for bytes=2684354560-. The side file then ends at 2684354576 (offset
  // + 16), and FileLength reports the full 3221225472.
  EXPECT_EQ(1, CountPrefix(log, "GET " + path + " bytes=2684354560-"))
      << ::testing::PrintToString(log);
  EXPECT_EQ(offset + 16, net::FileSize64(target + L".part"));
  EXPECT_EQ(3221225472.0, client.FileLength());
}

// http and https URLs are encoded as UTF-8 with spaces left unescaped. Only the exact lower-case
// "file:" prefix gets the ANSI code page bytes instead.
TEST(CurlClientTest, RequestUrlIsUtf8ExceptForFileUrls) {
  // The tests run with the ANSI code page 1252, where U+00E9 is the byte 0xE9.
  ASSERT_EQ(1252u, ::GetACP());
  struct Case {
    std::wstring url;
    std::string expected;
  };
  const Case cases[] = {
      {L"http://h/\u00e9\u4e2d.exe", "http://h/\xC3\xA9\xE4\xB8\xAD.exe"},
      {L"https://h/a b", "https://h/a b"},
      {L"file:///C:/\u00e9.exe", "file:///C:/\xE9.exe"},
      {L"FILE:///C:/\u00e9.exe", "FILE:///C:/\xC3\xA9.exe"},  // the prefix is compared exactly
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, net::ToRequestUrl(c.url));
  }
}

}  // namespace
