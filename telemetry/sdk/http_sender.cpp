/*
 * Turns a JSON batch into the collector's form body (gzip, then Base64, then percent encoding) and
 * posts it, with one libcurl easy handle per call. HttpSender::Send runs EncodeBody, PostForm and
 * SetLastSendSucceeded in that order. ScopedSendLimits objects form a per-thread stack through
 * t_sendLimits. PostForm reads the innermost one to refuse a send with no time left, to shorten
 * the libcurl time-out and to abort a transfer under way. The last-send flag is shared by all
 * threads under its own mutex.
 */
#include "telemetry/sdk/http_sender.h"

#include <winsock2.h>
#include <windows.h>
#include <curl/curl.h>
#include <zlib.h>

#include <exception>
#include <functional>
#include <mutex>

#include "net/curl_common.h"
#include "telemetry/sdk/record_rules.h"

namespace analytics {
namespace {

constexpr size_t kChunkBytes = 32768;

std::mutex g_lastSendLock;
bool g_lastSendSucceeded = false;

// The limits in force on this thread; null when none.
thread_local const ScopedSendLimits* t_sendLimits = nullptr;

// Ends a transfer once the thread's send limits say so.
int EndWhenLimitsEnded(void* limits, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept {
  // A nonzero return makes libcurl abort with CURLE_ABORTED_BY_CALLBACK. libcurl calls this
  // repeatedly during the transfer, so a stop request or the deadline also ends a send already
  // under way.
  return static_cast<const ScopedSendLimits*>(limits)->Ended() ? 1 : 0;
}

std::string Trim(const std::string& text) {
  const char* space = " \t\r\n";
  const size_t first = text.find_first_not_of(space);
  if (first == std::string::npos) return "";
  const size_t last = text.find_last_not_of(space);
  return text.substr(first, last - first + 1);
}

// libcurl's callbacks let no exception out (libcurl's frames have no unwind
// tables): one ends the transfer with libcurl's write error.
size_t AppendBody(char* data, size_t size, size_t count, void* userdata) noexcept try {
  // Returning anything but size * count, as the catch does, makes libcurl stop with a write error.
  static_cast<HttpResponse*>(userdata)->body.append(data, size * count);
  return size * count;
} catch (...) {
  return 0;
}

// libcurl calls this once per header line, CRLF included. For example, "Content-Type :
// text/plain\r\n" stores the key "Content-Type" with the value "text/plain". A later line with the
// same name replaces the earlier one.
size_t StoreHeader(char* data, size_t size, size_t count, void* userdata) noexcept try {
  auto* response = static_cast<HttpResponse*>(userdata);
  const std::string line(data, size * count);
  const size_t colon = line.find(':');
  if (colon != std::string::npos) {
    response->headers[Trim(line.substr(0, colon))] = Trim(line.substr(colon + 1));
  } else if (!Trim(line).empty()) {
    response->headers[Trim(line)] = "present";
  }
  return size * count;
} catch (...) {
  return 0;
}

}  // namespace

bool GzipCompress(const std::string& input, std::string& output) {
  output.clear();
  z_stream stream{};
  // Window bits 31 are 15 plus 16, which makes zlib write a gzip header and trailer instead of the
  // raw zlib format.
  if (deflateInit2(&stream, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    WriteDiagnostic("deflateInit2 failed while compressing.");
    return false;
  }
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  stream.avail_in = static_cast<uInt>(input.size());
  char chunk[kChunkBytes];
  int code = Z_OK;
  // With Z_FINISH, deflate returns Z_OK while output remains and Z_STREAM_END once everything is
  // written. Any other code ends the loop as a failure.
  do {
    stream.next_out = reinterpret_cast<Bytef*>(chunk);
    stream.avail_out = sizeof(chunk);
    code = deflate(&stream, Z_FINISH);
    output.append(chunk, sizeof(chunk) - stream.avail_out);
  } while (code == Z_OK);
  const std::string message = stream.msg ? stream.msg : "";
  deflateEnd(&stream);
  if (code != Z_STREAM_END) {
    WriteDiagnostic("Exception during zlib compression: (" + std::to_string(code) + ") " + message);
    output.clear();
    return false;
  }
  return true;
}

std::string Base64Encode(const std::string& bytes) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t group = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += kAlphabet[(group >> 6) & 63];
    out += kAlphabet[group & 63];
  }
  const size_t rest = bytes.size() - i;
  // A tail of 2 bytes is padded with one "=": "Ma" gives the group 0x4D6100 and so "TWE=". A
  // single byte gives two characters and "==".
  if (rest > 0) {
    const uint32_t group = (p[i] << 16) | (rest == 2 ? (p[i + 1] << 8) : 0);
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string PercentEncode(const std::string& bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 3 / 2);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    // The "+", "/" and "=" of Base64 output fall outside this set, so they become %2B, %2F and
    // %3D.
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' ||
        b == '.' || b == '_' || b == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

bool EncodeBody(const std::string& json, std::string& body) {
  std::string compressed;
  // On a compression failure body is left untouched, and GzipCompress has already written the
  // diagnostic.
  if (!GzipCompress(json, compressed)) return false;
  body = "data_list=" + PercentEncode(Base64Encode(compressed)) + "&gzip=1";
  return true;
}

ScopedSendLimits::ScopedSendLimits(const Utils::StopToken* stop, Clock::time_point deadline,
                                   bool mayStartProxyLookup)
    : m_Stop(stop),
      m_Deadline(deadline),
      m_MayStartProxyLookup(mayStartProxyLookup),
      m_Outer(t_sendLimits) {
  // The previous innermost object is saved so the destructor can restore it. Objects must
  // therefore end in the reverse order of their creation, as locals on one thread do.
  t_sendLimits = this;
}

ScopedSendLimits::~ScopedSendLimits() { t_sendLimits = m_Outer; }

bool ScopedSendLimits::Ended() const {
  return (m_Stop != nullptr && m_Stop->StopRequested()) || Clock::now() >= m_Deadline;
}

// With 1200 ms left this gives 1200, and with 5000 ms left it gives the 3000 ms cap.
long ScopedSendLimits::RemainingMs() const {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(m_Deadline - Clock::now()).count();
  if (left <= 0) return 1;  // 0 would be no limit at all for libcurl
  return left > kSendTimeoutSeconds * 1000 ? kSendTimeoutSeconds * 1000 : static_cast<long>(left);
}

HttpResponse PostForm(const std::string& url, const std::string& body) {
  HttpResponse response;
  // The innermost limits of this thread. When it is null, only the fixed 3-second time-out applies
  // and a proxy look-up may start.
  const ScopedSendLimits* limits = t_sendLimits;
  if (limits != nullptr && limits->Ended()) {
    response.error = "no time left to send";
    return response;
  }
  try {
    net::ScopedCurl handle(curl_easy_init());
    if (!handle) {
      response.error = "Couldn't initialize curl handle";
      return response;
    }
    CURL* h = handle.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    // TLS, the system proxy and the redirect rule of every request the
    // installer makes; within the thread's limits, the wait for the proxy
    // look-up as well.
    std::function<bool()> ended;
    if (limits != nullptr) ended = [limits] { return limits->Ended(); };
    // An abort while waiting for the proxy look-up is reported like an expired deadline, with
    // status still -1.
    if (net::ApplyRequestOptions(h, url, ended,
                                      limits == nullptr || limits->MayStartProxyLookup()) ==
        CURLE_ABORTED_BY_CALLBACK) {
      response.error = "no time left to send";
      return response;
    }
    if (limits != nullptr) {
      // libcurl calls the transfer-info callback only once progress reporting is switched on.
      curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
      curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &EndWhenLimitsEnded);
      curl_easy_setopt(h, CURLOPT_XFERINFODATA, limits);
    }
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // libcurl reads the body through this pointer during curl_easy_perform without copying it, so
    // body must stay alive until then, which the reference parameter ensures.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
    // Read once here. The progress callback, not this value, ends the transfer when a stop is
    // requested.
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS,
                     limits != nullptr ? limits->RemainingMs() : kSendTimeoutSeconds * 1000);
    // Keeps libcurl from using signals for its time-outs while sends run on several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, AppendBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &response);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, StoreHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &response);
    const CURLcode code = curl_easy_perform(h);
    // A non-2xx HTTP status still yields CURLE_OK. Only Send treats anything but 200 as a failure.
    if (code != CURLE_OK) {
      response.status = -1;
      response.error = curl_easy_strerror(code);
    } else {
      long status = 0;
      curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
      response.status = static_cast<int32_t>(status);
      response.error.clear();
    }
  } catch (const std::exception& e) {
    WriteDiagnostic(e.what());
    response.status = -1;
    response.error = e.what();
  }
  return response;
}

bool LastSendSucceeded() {
  std::lock_guard<std::mutex> lock(g_lastSendLock);
  return g_lastSendSucceeded;
}

void SetLastSendSucceeded(bool succeeded) {
  std::lock_guard<std::mutex> lock(g_lastSendLock);
  g_lastSendSucceeded = succeeded;
}

bool HttpSender::Send(const std::string& json) {
  std::string body;
  // A failed encoding returns before the flag is set, so LastSendSucceeded keeps its previous
  // result.
  if (!EncodeBody(json, body)) return false;
  const HttpResponse response = PostForm(m_Url, body);
  // Only exactly 200 counts as success; 204 or a redirect status is a failure.
  const bool ok = response.status == 200;
  if (!ok) {
    ::OutputDebugStringA("[telemetry] analytics SDK send failed");
    WriteDiagnostic("analytics SDK send failed: " + response.error);
  }
  SetLastSendSucceeded(ok);
  return ok;
}

}  // namespace analytics
