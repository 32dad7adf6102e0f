#pragma once
// The collector's wire format and the POST that carries a batch. Send may run
// on any thread; each request uses its own libcurl handle.

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

#include "util/stop_token.h"

namespace analytics {

constexpr char kUserAgent[] = "KorvelAnalytics CPP SDK 0.9";
constexpr long kSendTimeoutSeconds = 3;

struct HttpResponse {
  int32_t status = -1;  // HTTP status, or -1 when the request was not carried out
  std::string error;    // libcurl's text for a transfer error
  std::map<std::string, std::string> headers;
  std::string body;
};

// gzip (level 9, window bits 31, memory level 8); false with a diagnostic on
// standard error when zlib fails.
bool GzipCompress(const std::string& input, std::string& output);
// Standard alphabet with "=" padding, no line breaks.
std::string Base64Encode(const std::string& bytes);
// Letters, digits and "-._~" stay; every other byte becomes %XX (upper case).
std::string PercentEncode(const std::string& bytes);
// "data_list=" + percent(Base64(gzip(json))) + "&gzip=1".
bool EncodeBody(const std::string& json, std::string& body);

// Limits on the sends made on the calling thread while the object lives
// (the dispatcher sets them around its work): a send ends as soon as stop
// (when given) is requested, none goes on past the deadline, and without
// mayStartProxyLookup none starts a proxy look-up (net/system_proxy.h). An
// inner object replaces the outer one until it goes.
class ScopedSendLimits {
 public:
  using Clock = std::chrono::steady_clock;
  ScopedSendLimits(const Utils::StopToken* stop, Clock::time_point deadline,
                   bool mayStartProxyLookup);
  ~ScopedSendLimits();
  ScopedSendLimits(const ScopedSendLimits&) = delete;
  ScopedSendLimits& operator=(const ScopedSendLimits&) = delete;

  // True once the send must end: stop requested or the deadline reached.
  bool Ended() const;
  // Milliseconds a send may take now: the send time-out, or what is left
  // before the deadline when that is less (at least 1).
  long RemainingMs() const;
  bool MayStartProxyLookup() const { return m_MayStartProxyLookup; }

 private:
  const Utils::StopToken* m_Stop;
  Clock::time_point m_Deadline;
  bool m_MayStartProxyLookup;
  const ScopedSendLimits* m_Outer;
};

// One POST of a form body: TLS verified as for every request of the
// installer, 3 seconds in all (less when the thread's send limits leave
// less), redirects not followed.
HttpResponse PostForm(const std::string& url, const std::string& body);

// Whether the most recent send succeeded; false until one has. Any thread.
bool LastSendSucceeded();
void SetLastSendSucceeded(bool succeeded);

class HttpSender {
 public:
  explicit HttpSender(std::string url) : m_Url(std::move(url)) {}
  // Sends the JSON array text; true for status 200 only.
  bool Send(const std::string& json);
  const std::string& Url() const { return m_Url; }

 private:
  std::string m_Url;
};

}  // namespace analytics
