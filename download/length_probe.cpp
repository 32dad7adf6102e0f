/*
 * Sends one HEAD request that follows redirects and has a stop-aware progress hook, then collects
 * the final URL, announced length, status and cleaned validators of the last response into a
 * ProbedResource. Option errors are ORed together and reported as the probe's code, and the
 * request is then not performed.
 */
#include "download/length_probe.h"

#include <curl/curl.h>

#include "net/curl_common.h"
#include "download/resume_record.h"

namespace download {

namespace {

constexpr long kConnectTimeoutSeconds = 60;

// A nonzero return from the transfer-info hook makes libcurl abort the request, so a stop request
// ends it at the next hook call.
int AbortWhenStopped(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept {
  return static_cast<const Utils::StopToken*>(stop)->StopRequested() ? 1 : 0;
}

std::string Header(CURL* handle, const char* name) {
  curl_header* header = nullptr;
  // The last response of the request, after any redirect.
  if (curl_easy_header(handle, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK || !header) {
    return std::string();
  }
  return CleanHeaderValue(header->value);
}

}  // namespace

ProbedResource ProbeResource(const std::string& requestUrl, const Utils::StopToken& stop) {
  ProbedResource probed;
  net::ScopedCurl handle(curl_easy_init());
  if (!handle) return probed;
  const net::ScopedCurlList headers = net::PackageRequestHeaders({"Connection: keep-alive"});
  CURL* h = handle.get();
  int options = curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  options |= curl_easy_setopt(h, CURLOPT_URL, requestUrl.c_str());
  options |= curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  options |= curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  options |= curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &net::DiscardBody);
  options |= curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  options |= curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // The probe has no time limit: it must see the stop request, and a server
  // that accepts the connection and never answers must not hold it for ever.
  options |= curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  options |= curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &AbortWhenStopped);
  options |= curl_easy_setopt(h, CURLOPT_XFERINFODATA, &stop);
  options |= net::ApplyRequestOptions(h, requestUrl, [&stop] { return stop.StopRequested(); });
  options |= net::ApplyStallRule(h);
  // Because the option results are ORed, the code may not name a single libcurl error; it only
  // marks that some option failed.
  if (options != CURLE_OK) {
    probed.code = options;
    return probed;
  }
  probed.code = curl_easy_perform(h);

  // These are read even after a failed perform, so a caller can still see the URL and status that
  // were reached.
  char* effective = nullptr;
  if (curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) {
    probed.finalUrl = effective;
  }
  curl_off_t length = -1;
  // libcurl gives -1 when no length was announced, and that value is stored as it is.
  probed.lengthQuery = curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (probed.lengthQuery == CURLE_OK) probed.length = static_cast<int64_t>(length);
  long status = 0;
  if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK) probed.status = status;
  probed.etag = Header(h, "ETag");
  probed.lastModified = Header(h, "Last-Modified");
  return probed;
}

}  // namespace download
