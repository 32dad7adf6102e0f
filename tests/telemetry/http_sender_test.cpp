// The POST to the stand-in collector: what arrives, which answers count as
// failures, and TLS verification with the installer's shared settings.
#include "telemetry/sdk/http_sender.h"

#include <gtest/gtest.h>

#include <chrono>

#include "net/curl_common.h"
#include "telemetry/sdk/record_consumer.h"
#include "tests/collector/collector_client.h"
#include "tests/support/loopback.h"

namespace {

using Clock = std::chrono::steady_clock;

class HttpSenderTest : public testing::Test {
 protected:
  // The CA bundle and the last-send flag are shared by the whole process, so both are reset after
  // every test to keep one test's TLS trust or success flag from reaching the next.
  void TearDown() override {
    net::SetCaBundleForTesting("");
    analytics::SetLastSendSucceeded(false);
  }
};

TEST_F(HttpSenderTest, BatchArrivesByteForByteWithTheSdkIdentity) {
  CollectorChannel channel("sender-ok");
  analytics::HttpSender sender(channel.Url());
  // The first record mixes raw multibyte bytes, an escaped quote inside a string and an exponent
  // number. The check below expects all of them back unchanged, so the sender must pass the batch
  // through without re-encoding it.
  const std::string first = "{\"a\":\"\xE5\xAE\x89\\\"x\",\"n\":1e-07}";
  const std::string second = "{\"b\":[\"+/=\"]}";
  ASSERT_TRUE(sender.Send("[" + first + "," + second + "]"));
  EXPECT_TRUE(analytics::LastSendSucceeded());
  // The collector stores each element of the posted JSON array as its own newline-terminated line,
  // so two records give two lines.
  EXPECT_EQ(first + "\n" + second + "\n", channel.RecordsText());
  // A log entry is tab-separated: the answered status, the number of records stored, the SDK's
  // identity string and the request's content type.
  EXPECT_EQ(std::vector<std::string>{"200\t2\tKorvelAnalytics CPP SDK 0.9\t"
                                     "application/x-www-form-urlencoded"},
            channel.Log());
}

TEST_F(HttpSenderTest, AnswersOtherThan200AreFailuresAndTheBatchStays) {
  struct Case {
    const char* step;
    const char* logged;
  };
  // Each case scripts one answer from the collector. Both redirects point back at this same
  // channel, so a followed redirect would add a second log entry, and the size check below rejects
  // that.
  const Case cases[] = {
      {"status=500", "500"},
      {"status=204", "204"},
      {"status=302&location=/c/sender-fail/sa?project=pc", "302"},  // not followed
      // Followed, a 307 would POST again and be accepted: the log shows one.
      {"status=307&location=/c/sender-fail/sa?project=pc", "307"},
      {"drop=1", "drop"},
      {"delay_ms=6500", "delay"},  // beyond the 3-second limit
  };
  for (const Case& c : cases) {
    CollectorChannel channel("sender-fail");
    channel.Script(c.step);
    // Set to true first, so the false expected later can only come from this failed send.
    analytics::SetLastSendSucceeded(true);
    auto consumer = std::make_unique<analytics::RecordConsumer>(channel.Url(), L"");
    consumer->AddText("{\"k\":1}");
    const auto started = Clock::now();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(consumer->FlushAll()) << c.step;
    const std::string err = testing::internal::GetCapturedStderr();
    // 6000 ms is less than the scripted 6500 ms delay. The sender must therefore give up on its
    // own time limit and not wait for the late answer.
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(6000)) << c.step;
    EXPECT_EQ(0u, err.rfind("analytics SDK send failed: ", 0)) << c.step << err;
    EXPECT_FALSE(analytics::LastSendSucceeded()) << c.step;
    // A failed batch is put back, so the single record is still queued after FlushAll returns
    // false.
    EXPECT_EQ(std::vector<std::string>{"{\"k\":1}"}, consumer->QueuedRecords()) << c.step;
    const auto log = channel.Log();
    ASSERT_EQ(1u, log.size()) << c.step;
    // Every entry starts with the case's tag and a '-' record count, which shows the collector
    // stored nothing for that request.
    EXPECT_EQ(0u, log[0].rfind(std::string(c.logged) + "\t-\t", 0)) << log[0];
    EXPECT_EQ("", channel.RecordsText()) << c.step;
  }
}

TEST_F(HttpSenderTest, CollectorCertificateIsVerified) {
  // The HTTPS endpoint is verified against this bundle. With it trusted, the first send must
  // succeed.
  const std::string trusted = quillon_test::TestCertificate("ca.pem");
  ASSERT_FALSE(trusted.empty());
  CollectorChannel channel("sender-tls");
  net::SetCaBundleForTesting(trusted);
  EXPECT_TRUE(analytics::HttpSender(channel.HttpsUrl()).Send("[{\"t\":1}]"));

  // An unrelated CA makes verification fail. The error text on standard error must mention SSL,
  // and the second record must never be stored.
  net::SetCaBundleForTesting(quillon_test::TestCertificate("other-ca.pem"));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(analytics::HttpSender(channel.HttpsUrl()).Send("[{\"t\":2}]"));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, err.find("SSL")) << err;
  EXPECT_EQ("{\"t\":1}\n", channel.RecordsText());
}

TEST_F(HttpSenderTest, UnreachableCollectorFailsWithTheTransferError) {
  testing::internal::CaptureStderr();
  // A transfer that never gets an answer is reported as status -1, with libcurl's error text in
  // place of an HTTP code.
  const analytics::HttpResponse response = analytics::PostForm(CollectorChannel::DeadUrl(), "x=1");
  // Captured only to keep the failure message out of the test output.
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(-1, response.status);
  EXPECT_EQ("Couldn't connect to server", response.error);
}

}  // namespace
