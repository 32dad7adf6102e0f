// Telemetry figures (not a test; never fails on speed):
//  1. records per second through Sdk::Track into the queue, against building
//     and serialising the same record alone (ToJson) in the same run;
//  2. the time to encode and send a 30-record batch to the stand-in collector
//     on loopback, against a plain libcurl POST of the same encoded body (the
//     floor: the request without the SDK's encoding).
// Medians, timed inside the process: --runs N batches (default 15) and up to
// 5 rounds of --records N records (default 20,000).
#include <winsock2.h>
#include <windows.h>

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "net/curl_common.h"
#include "telemetry/sdk/http_sender.h"
#include "telemetry/sdk/record_rules.h"
#include "telemetry/sdk/sdk.h"
#include "tests/collector/collector_client.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

analytics::PropertiesNode EventProperties(int i) {
  analytics::PropertiesNode p;
  p.SetString("zr_task_name",
              "\xE5\xA4\xA7\xE5\x8C\x85\xE4\xB8\x8B\xE8\xBD\xBD\xE5\xAE\x8C\xE6\xAF\x95");
  p.SetNumber("zr_task_elapsed", 12.5 + i);
  p.SetString("zr_task_result", "Success");
  p.SetBool("$is_first_time", true);
  p.SetString("zrc_ab", "IN");
  return p;
}

analytics::PropertiesNode SuperProperties() {
  analytics::PropertiesNode p;
  const char* const texts[][2] = {{"zr_app_id", "Quillon.downloader"},
                                  {"$app_version", "1.7.9"},
                                  {"$app_id", "Quillon.downloader"},
                                  {"zr_app_store", "QuillonSetup.exe"},
                                  {"zr_edition", "china"},
                                  {"zr_dlapp_id", "Quillon"},
                                  {"zr_app_platform", "Windows"},
                                  {"zr_track_type", "Client"},
                                  {"zr_sdk_version", "3.3.8"},
                                  {"zr_sdk", "WindowsCPP"},
                                  {"$os", "Windows"},
                                  {"$os_version", "10"},
                                  {"zr_l10n_locale", "zh_CN"},
                                  {"zr_l10n_language", "zh"},
                                  {"zr_l10n_country", "CN"}};
  for (const auto& t : texts) p.SetString(t[0], t[1]);
  p.SetInt("$screen_height", 1080);
  p.SetInt("$screen_width", 1920);
  return p;
}

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

// sharedSettings: the installer's request settings (TLS verification options)
// as every telemetry request gets them; they cost the same on a plain POST.
bool PlainPost(const std::string& url, const std::string& body, bool sharedSettings) {
  net::ScopedCurl handle(curl_easy_init());
  CURL* h = handle.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  if (sharedSettings) net::ApplyTlsOptions(h);
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curl_easy_setopt(h, CURLOPT_TIMEOUT, 3L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Discard);
  long status = 0;
  const bool ok = curl_easy_perform(h) == CURLE_OK &&
                  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK &&
                  status == 200;
  return ok;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  int runs = 15;
  int records = 20000;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::wstring(argv[i]) == L"--runs") runs = std::max(1, _wtoi(argv[i + 1]));
    if (std::wstring(argv[i]) == L"--records") records = std::max(30, _wtoi(argv[i + 1]));
  }
  curl_global_init(CURL_GLOBAL_ALL);

  // 1. Track into the queue.
  analytics::Sdk::Init("http://localhost:1/sa?project=pc", L"",
                       "0F8A3C2E-7B1D-4E6F-9A2B-5C4D3E2F1A0B", false);
  analytics::Sdk::RegisterSuperProperties(SuperProperties());
  std::vector<double> trackRates, jsonRates;
  for (int r = 0; r < std::min(5, runs); ++r) {
    auto start = Clock::now();
    for (int i = 0; i < records; ++i) analytics::Sdk::Track("ZrEventTask", EventProperties(i));
    trackRates.push_back(records / Seconds(Clock::now() - start));

    // The peer: merging and serialising the same properties, no checks, no queue.
    const analytics::PropertiesNode super = SuperProperties();
    size_t bytes = 0;
    start = Clock::now();
    for (int i = 0; i < records; ++i) {
      analytics::PropertiesNode p;
      p.Merge(super);
      p.Merge(EventProperties(i));
      bytes += analytics::ToJson(p).size();
    }
    jsonRates.push_back(records / Seconds(Clock::now() - start));
    if (bytes == 0) return 1;
  }
  const std::vector<std::string> queued = analytics::Sdk::QueuedRecords();
  analytics::Sdk::Shutdown();
  const double track = Median(trackRates), json = Median(jsonRates);
  std::printf(
      "Track into the queue: %.0f records/s; building + ToJson alone: %.0f records/s; "
      "ratio %.2f\n",
      track, json, track / json);

  // 2. A 30-record batch to the collector.
  CollectorChannel channel("bench");
  std::string batch = "[";
  for (int i = 0; i < 30; ++i) batch += (i ? "," : "") + queued[queued.size() - 30 + i];
  batch += "]";
  std::string body;
  analytics::EncodeBody(batch, body);
  analytics::HttpSender sender(channel.Url());
  std::vector<double> sendTimes, plainTimes, bareTimes, encodeTimes;
  for (int r = 0; r < runs; ++r) {
    auto start = Clock::now();
    std::string encoded;
    analytics::EncodeBody(batch, encoded);
    encodeTimes.push_back(Seconds(Clock::now() - start));
    // Rotate the order so that no request profits from another.
    bool sent = false, posted = false, bare = false;
    for (int k = 0; k < 3; ++k) {
      start = Clock::now();
      switch ((r + k) % 3) {
        case 0:
          sent = sender.Send(batch);
          sendTimes.push_back(Seconds(Clock::now() - start));
          break;
        case 1:
          posted = PlainPost(channel.Url(), body, true);
          plainTimes.push_back(Seconds(Clock::now() - start));
          break;
        default:
          bare = PlainPost(channel.Url(), body, false);
          bareTimes.push_back(Seconds(Clock::now() - start));
      }
    }
    posted = posted && bare;
    if (!sent || !posted) {
      std::fprintf(stderr, "a request failed (is the collector running?)\n");
      return 1;
    }
  }
  const double send = Median(sendTimes), plain = Median(plainTimes), bareFloor = Median(bareTimes);
  std::printf(
      "30-record batch (%zu bytes JSON, %zu bytes body), %d runs: encode %.2f ms; encode + send "
      "%.2f ms; plain libcurl POST of the body with the same request settings %.2f ms (ratio "
      "%.2f); bare libcurl POST %.2f ms (ratio %.2f)\n",
      batch.size(), body.size(), runs, Median(encodeTimes) * 1000, send * 1000, plain * 1000,
      send / plain, bareFloor * 1000, send / bareFloor);
  curl_global_cleanup();
  return 0;
}
