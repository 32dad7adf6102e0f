#pragma once
// The network layer's libcurl side: the process-wide start and clean-up, and
// the settings and conversions shared by every libcurl request of the
// installer (downloads and telemetry alike).

#include <curl/curl.h>

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include "util/scoped_resource.h"

namespace net {

// libcurl's process-wide start (curl_global_init with every feature). Main
// thread, before any other thread uses libcurl.
CURLcode StartCurl();
// Stops and joins the system proxy's look-up worker, then cleans libcurl up.
// Main thread, after every transfer has ended.
void StopCurl();

struct CurlHandleDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using ScopedCurl = std::unique_ptr<CURL, CurlHandleDeleter>;

struct CurlListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using ScopedCurlList = std::unique_ptr<curl_slist, CurlListDeleter>;

// Every package request (probes, downloads, parts) asks for the bytes as
// stored: bodies are kept as received and no content coding is decoded, and
// a request without Accept-Encoding allows any coding, which a server or CDN
// may then use.
constexpr char kIdentityEncodingHeader[] = "Accept-Encoding: identity";
// A header list of kIdentityEncodingHeader and the given lines (empty ones
// left out); null when it cannot be made.
ScopedCurlList PackageRequestHeaders(std::initializer_list<std::string> lines = {});

// Larger receive blocks and file buffers than the defaults: under Wine every
// socket read and every write call is a round trip to the Wine server.
constexpr long kReceiveBufferBytes = 512 * 1024;
constexpr size_t kFileBufferBytes = 1024 * 1024;

// libcurl's text for a result code (its generic text for codes it does not
// define, such as the installer's negative results), as wide text.
std::wstring CurlErrorText(int code);

// A write callback that accepts and drops every block (probes).
size_t DiscardBody(char* data, size_t size, size_t count, void* userdata) noexcept;

// The stall rule of every request: one that receives nothing for this many
// seconds ends with CURLE_OPERATION_TIMEDOUT (28). libcurl averages the speed
// over the last few seconds, so a stall right after data takes up to about
// twice as long to be seen. Connecting has its own limit (60 s).
constexpr long kStallSeconds = 5;
CURLcode ApplyStallRule(CURL* handle);

// TLS stays verified on every handle; revocation is checked best-effort so
// that an unreachable revocation server does not fail a download. Returns the
// OR of the option results.
CURLcode ApplyTlsOptions(CURL* handle);

// The settings every libcurl request of the installer uses, for the URL it
// starts with: ApplyTlsOptions, the proxy that Windows would use for that URL,
// and the protocols a redirect may lead to. A request that starts on HTTPS
// follows redirects only to HTTPS (a refused redirect ends the request with
// CURLE_UNSUPPORTED_PROTOCOL); one that starts on plain HTTP may go on to
// HTTP or HTTPS. Returns the OR of the option results.
CURLcode ApplyRequestOptions(CURL* handle, const std::string& requestUrl);
// The same for a request that can be stopped: the first request for a host
// may wait for Windows' auto-proxy look-up, and gives up (returning
// CURLE_ABORTED_BY_CALLBACK) as soon as cancelled() turns true.
// Without mayStartProxyLookup, no look-up starts for it (SystemProxyFor).
CURLcode ApplyRequestOptions(CURL* handle, const std::string& requestUrl,
                             const std::function<bool()>& cancelled,
                             bool mayStartProxyLookup = true);

// Test-only: a PEM bundle that replaces the Windows certificate store for
// verification (Schannel under Wine accepts any certificate otherwise).
// Empty = the platform store. Set before downloads start.
void SetCaBundleForTesting(const std::string& pemPath);

// The URL as libcurl gets it: UTF-8, except "file:///" URLs, which use the
// system ANSI code page.
std::string ToRequestUrl(const std::wstring& url);

// Size of a file in bytes (64-bit), or -1 when it cannot be read.
long long FileSize64(const std::wstring& path);

// Deletes the file if it exists; true when no file is left.
bool DeleteFileIfExists(const std::wstring& path);

// Replaces target by source (the target may exist); false on failure.
bool ReplaceFile(const std::wstring& source, const std::wstring& target);

}  // namespace net
