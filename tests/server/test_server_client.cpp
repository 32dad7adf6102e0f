#include "test_server_client.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>

namespace {

// Never returns; exiting the process keeps tests from running against a server that is not there.
[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "TestServer: %s\n", message.c_str());
  std::fflush(stderr);
  std::exit(3);
}

struct CurlHandleDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlHandleDeleter>;

CurlHandle NewHandle() {
  CurlHandle handle(curl_easy_init());
  if (!handle) Fail("curl_easy_init failed");
  return handle;
}

// curl write callback; returning the full byte count tells curl all data was taken, and any other
// value would abort the transfer.
size_t AppendToString(char* data, size_t size, size_t count, void* text) {
  static_cast<std::string*>(text)->append(data, size * count);
  return size * count;
}

// Parses "http=PORT", "https=PORT" and "authproxy=PORT" lines; false while
// the file is missing.
bool ReadPortFile(const std::string& path, int& http, int& https, int& authProxy) {
  std::ifstream file(path);
  if (!file) return false;
  std::string line;
  while (std::getline(file, line)) {
    // Strips a trailing carriage return so files with CRLF line ends parse the same.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string name = line.substr(0, eq);
    // atoi gives 0 for non-numeric text; unknown names are ignored and a repeated name keeps its
    // last value.
    const int port = std::atoi(line.c_str() + eq + 1);
    if (name == "http") http = port;
    if (name == "https") https = port;
    if (name == "authproxy") authProxy = port;
  }
  // Only the HTTP port is required; https and authproxy keep their prior values when their lines
  // are absent.
  return http > 0;
}

}  // namespace

// Constructed on first use, so the port-file wait happens once per process.
TestServer& TestServer::Get() {
  static TestServer server;
  return server;
}

TestServer::TestServer() {
  const char* portFile = std::getenv("QUILLON_TEST_SERVER_PORTFILE");
  if (portFile == nullptr || *portFile == '\0') {
    Fail(
        "QUILLON_TEST_SERVER_PORTFILE is not set; the test bed must start "
        "tests/server/test_http_server.py and name its port file there");
  }
  // The server writes the file atomically once it listens; allow a start that
  // is still under way.
  for (int attempt = 0; attempt < 50; ++attempt) {
    // 50 attempts 100 ms apart allow about five seconds for the server to come up.
    if (ReadPortFile(portFile, httpPort_, httpsPort_, authProxyPort_)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  Fail(std::string("no usable port file ") + portFile + " (is the test server running?)");
}

std::string TestServer::HttpBase() const { return "http://localhost:" + std::to_string(httpPort_); }

std::string TestServer::HttpsBase() const {
  // An empty string when no HTTPS port was read, for callers to test.
  return httpsPort_ > 0 ? "https://localhost:" + std::to_string(httpsPort_) : std::string();
}

std::string TestServer::Add(const std::string& path, int64_t size, int seed) {
  // Returns the server's response body to the registration.
  return PathCall("add", path, "size=" + std::to_string(size) + "&seed=" + std::to_string(seed));
}

std::string TestServer::AddZeroPrefixed(const std::string& path, int64_t size, int seed,
                                        int64_t zeros) {
  return PathCall("add", path,
                  "size=" + std::to_string(size) + "&seed=" + std::to_string(seed) +
                      "&zeros=" + std::to_string(zeros));
}

std::string TestServer::AddWithValidators(const std::string& path, int64_t size, int seed,
                                          const std::string& etag,
                                          const std::string& lastModified) {
  return PathCall("add", path,
                  "size=" + std::to_string(size) + "&seed=" + std::to_string(seed) +
                      "&etag=" + Escape(etag) + "&last_modified=" + Escape(lastModified));
}

std::string TestServer::AddFile(const std::string& path, const std::string& unixFile,
                                int64_t minSize) {
  return PathCall("add", path, "file=" + Escape(unixFile) + "&size=" + std::to_string(minSize));
}

void TestServer::Script(const std::string& path, const std::string& stepQuery) {
  PathCall("script", path, stepQuery);
}

void TestServer::Default(const std::string& path, const std::string& stepQuery) {
  PathCall("default", path, stepQuery);
}

namespace {

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    // Empty segments, such as the one after a trailing newline, are dropped.
    if (end > start) lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace

std::vector<std::string> TestServer::Log(const std::string& path) {
  // An empty path asks for the whole request log; otherwise the log for that path only.
  return SplitLines(path.empty() ? Get("/_control/log") : PathCall("log", path, ""));
}

std::vector<std::string> TestServer::LogWithHeader(const std::string& path,
                                                   const std::string& header) {
  return SplitLines(PathCall("log", path, "header=" + Escape(header)));
}

std::vector<std::string> TestServer::ProxyLog() { return SplitLines(Get("/_control/proxylog")); }

void TestServer::SetProxyAuthSchemes(const std::string& schemes) {
  // The schemes text goes into the query verbatim, without Escape.
  Get("/_control/proxyauth?schemes=" + schemes);
}

void TestServer::Reset() { Get("/_control/reset"); }

std::string TestServer::Get(const std::string& controlPathAndQuery) {
  // 127.0.0.1 rather than localhost: control calls need no name look-up.
  const std::string url = "http://127.0.0.1:" + std::to_string(httpPort_) + controlPathAndQuery;
  CurlHandle handle = NewHandle();
  std::string body;
  curl_easy_setopt(handle.get(), CURLOPT_URL, url.c_str());
  // "*" bypasses any proxy configured in the environment for these control calls.
  curl_easy_setopt(handle.get(), CURLOPT_NOPROXY, "*");
  curl_easy_setopt(handle.get(), CURLOPT_CONNECTTIMEOUT, 10L);
  // Registering a 256 MiB resource computes its MD5 first.
  curl_easy_setopt(handle.get(), CURLOPT_TIMEOUT, 120L);
  curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, &AppendToString);
  curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, &body);
  const CURLcode code = curl_easy_perform(handle.get());
  if (code != CURLE_OK) {
    Fail("control call " + url + " failed: " + curl_easy_strerror(code));
  }
  long status = 0;
  // curl_easy_perform succeeds on any HTTP answer, so the status code is checked separately.
  curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) {
    Fail("control call " + url + " answered " + std::to_string(status) + ": " + body);
  }
  return body;
}

std::string TestServer::Escape(const std::string& text) {
  CurlHandle handle = NewHandle();
  // Percent-encodes every byte outside the URL unreserved set; a fresh handle is made for each
  // call.
  char* escaped = curl_easy_escape(handle.get(), text.data(), static_cast<int>(text.size()));
  if (escaped == nullptr) Fail("curl_easy_escape failed");
  std::string result(escaped);
  curl_free(escaped);
  return result;
}

std::string TestServer::PathCall(const char* command, const std::string& path,
                                 const std::string& rest) {
  std::string query = std::string("/_control/") + command + "?path=" + Escape(path);
  // The extra query follows an "&"; an empty rest adds nothing after the path.
  if (!rest.empty()) query += "&" + rest;
  return Get(query);
}
