/*
 * Talks to the test collector over its HTTP control endpoint with libcurl. The port file named by
 * QUILLON_COLLECTOR_PORTFILE is read once per process and gives both ports. Each channel request
 * builds a /_control/ URL that carries the channel name. Building a channel resets it, so Url,
 * Script, Records and Log see only what that one test sent. Any failure ends the program with exit
 * code 3; DeadUrl alone needs no collector.
 */
#include "tests/collector/collector_client.h"

#include <winsock2.h>
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "tests/support/loopback.h"

namespace {

// Exits with status 3 rather than throwing, so no test can carry on after the collector is lost.
[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "Collector: %s\n", message.c_str());
  std::fflush(stderr);
  std::exit(3);
}

struct Ports {
  int http = 0;
  int https = 0;
};

// call_once makes the read happen once per process and keeps it thread-safe. The loop retries up
// to 50 times, 100 ms apart (about 5 s), while the http port is still 0. Only the http port
// decides success; https stays 0 if the file lacks it.
const Ports& CollectorPorts() {
  static Ports ports;
  static std::once_flag once;
  std::call_once(once, [] {
    const char* portFile = std::getenv("QUILLON_COLLECTOR_PORTFILE");
    if (!portFile || !*portFile)
      Fail("QUILLON_COLLECTOR_PORTFILE is not set (test bed not started)");
    for (int attempt = 0; attempt < 50 && ports.http == 0; ++attempt) {
      std::ifstream file(portFile);
      std::string line;
      while (std::getline(file, line)) {
        // Strips a trailing CR so CRLF files parse. For "http=8080", atoi reads from offset 5 and
        // gives 8080.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("http=", 0) == 0) ports.http = std::atoi(line.c_str() + 5);
        if (line.rfind("https=", 0) == 0) ports.https = std::atoi(line.c_str() + 6);
      }
      if (ports.http == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (ports.http == 0) Fail(std::string("no usable port file ") + portFile);
  });
  return ports;
}

// libcurl write callback. Returning size*count tells libcurl every byte was taken; any other value
// would abort the transfer.
size_t Append(char* data, size_t size, size_t count, void* text) {
  static_cast<std::string*>(text)->append(data, size * count);
  return size * count;
}

// Splits on '\n' only: "a\n\nb" gives "a", "", "b", a trailing newline adds no empty line, and an
// empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace

CollectorChannel::CollectorChannel(const std::string& name) : m_Name(name) { Control("reset", ""); }

std::string CollectorChannel::Url() const {
  return "http://localhost:" + std::to_string(CollectorPorts().http) + "/c/" + m_Name +
         "/sa?project=pc";
}

std::string CollectorChannel::HttpsUrl() const {
  return "https://localhost:" + std::to_string(CollectorPorts().https) + "/c/" + m_Name +
         "/sa?project=pc";
}

// The step is appended after channel=NAME, so Script("status=500") requests
// /_control/script?channel=NAME&status=500.
void CollectorChannel::Script(const std::string& stepQuery) { Control("script", "&" + stepQuery); }

std::string CollectorChannel::RecordsText() const { return Control("records", ""); }

std::vector<std::string> CollectorChannel::Records() const { return Lines(RecordsText()); }

std::vector<std::string> CollectorChannel::Log() const { return Lines(Control("log", "")); }

// Uses a fresh easy handle per request, freed by the unique_ptr. Both a curl error and any status
// other than 200 are fatal; status stays 0 when no answer arrived. NOSIGNAL keeps libcurl from
// using signals for its 30 s timeout.
std::string CollectorChannel::Control(const std::string& command, const std::string& rest) const {
  std::unique_ptr<CURL, void (*)(CURL*)> handle(curl_easy_init(), curl_easy_cleanup);
  if (!handle) Fail("curl_easy_init failed");
  const std::string url = "http://localhost:" + std::to_string(CollectorPorts().http) +
                          "/_control/" + command + "?channel=" + m_Name + rest;
  std::string body;
  curl_easy_setopt(handle.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, Append);
  curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(handle.get(), CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(handle.get(), CURLOPT_NOSIGNAL, 1L);
  const CURLcode code = curl_easy_perform(handle.get());
  long status = 0;
  curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
  if (code != CURLE_OK || status != 200) {
    Fail("control request " + url + " failed: " + std::to_string(code) + "/" +
         std::to_string(status) + " " + body);
  }
  return body;
}

std::string CollectorChannel::DeadUrl() {
  return "http://127.0.0.1:" + std::to_string(quillon_test::RefusedLoopbackPort()) +
         "/sa?project=pc";
}
