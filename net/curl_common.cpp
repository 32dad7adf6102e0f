/*
 * Holds the libcurl settings and helpers that every installer request uses, plus small file
 * helpers for downloads. ApplyRequestOptions builds on ApplyTlsOptions: it limits which protocols
 * a redirect may use and applies the proxy that SystemProxyFor decides for the URL. The only
 * mutable shared state is the test CA bundle path; it sits behind a mutex and is copied out under
 * the lock. StartCurl must run before any other thread uses libcurl. StopCurl joins the proxy
 * look-up worker before the global clean-up.
 */
#include "net/curl_common.h"

#include <winsock2.h>
#include <windows.h>

#include <cstring>

#include <mutex>

#include "net/system_proxy.h"
#include "util/system_probes.h"

namespace net {
namespace {

// Function-local statics are built on first use, so the order in which static objects are
// initialised does not matter.
std::mutex& CaBundleLock() {
  static std::mutex lock;
  return lock;
}

std::string& CaBundle() {
  static std::string path;
  return path;
}

}  // namespace

CURLcode StartCurl() { return curl_global_init(CURL_GLOBAL_ALL); }

void StopCurl() {
  StopSystemProxy();
  curl_global_cleanup();
}

CURLcode ApplyTlsOptions(CURL* handle) {
  // Results are OR-ed, so only zero versus non-zero means anything: codes 1 and 43 give 43, not a
  // code of its own.
  int result = curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  result |= curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  result |= curl_easy_setopt(handle, CURLOPT_SSL_OPTIONS,
                             static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
  std::string bundle;
  {
    std::lock_guard<std::mutex> guard(CaBundleLock());
    // The path is copied under the lock and the option is set outside it, so a concurrent
    // SetCaBundleForTesting cannot change the string while libcurl reads it.
    bundle = CaBundle();
  }
  // libcurl copies the string, so the local may go away afterwards.
  if (!bundle.empty()) result |= curl_easy_setopt(handle, CURLOPT_CAINFO, bundle.c_str());
  return static_cast<CURLcode>(result);
}

CURLcode ApplyRequestOptions(CURL* handle, const std::string& requestUrl) {
  return ApplyRequestOptions(handle, requestUrl, nullptr);
}

CURLcode ApplyRequestOptions(CURL* handle, const std::string& requestUrl,
                             const std::function<bool()>& cancelled, bool mayStartProxyLookup) {
  int result = ApplyTlsOptions(handle);
  const bool https = requestUrl.size() >= 8 && _strnicmp(requestUrl.c_str(), "https://", 8) == 0;
  result |= curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
  ProxyDecision proxy;
  // The options set so far stay on the handle; the caller sees the cancel as
  // CURLE_ABORTED_BY_CALLBACK.
  if (!SystemProxyFor(requestUrl, cancelled, proxy, mayStartProxyLookup))
    return CURLE_ABORTED_BY_CALLBACK;
  if (proxy.mode == ProxyMode::kDirect) {
    // Also past the proxy variables of the environment.
    result |= curl_easy_setopt(handle, CURLOPT_PROXY, "");
  } else if (proxy.mode == ProxyMode::kProxy) {
    result |= curl_easy_setopt(handle, CURLOPT_PROXY, proxy.proxyUrl.c_str());
    // A proxy that asks gets the signed-in user's credentials: Negotiate or
    // NTLM through SSPI, which the empty user name and password select.
    result |= curl_easy_setopt(handle, CURLOPT_PROXYAUTH,
                               static_cast<long>(CURLAUTH_NEGOTIATE | CURLAUTH_NTLM));
    result |= curl_easy_setopt(handle, CURLOPT_PROXYUSERPWD, ":");
  }
  return static_cast<CURLcode>(result);
}

ScopedCurlList PackageRequestHeaders(std::initializer_list<std::string> lines) {
  ScopedCurlList list(curl_slist_append(nullptr, kIdentityEncodingHeader));
  for (const std::string& line : lines) {
    if (!list) break;
    if (line.empty()) continue;
    curl_slist* longer = curl_slist_append(list.get(), line.c_str());
    // On failure curl_slist_append returns null and leaves the list as it was; resetting frees
    // that list, so the caller gets null rather than a list with a header missing.
    if (!longer) list.reset();
  }
  return list;
}

CURLcode ApplyStallRule(CURL* handle) {
  // The limit is 1 byte per second, so only a transfer that gets nothing for the whole span ends.
  int result = curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  result |= curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  return static_cast<CURLcode>(result);
}

void SetCaBundleForTesting(const std::string& pemPath) {
  std::lock_guard<std::mutex> guard(CaBundleLock());
  CaBundle() = pemPath;
}

std::string ToRequestUrl(const std::wstring& url) {
  const bool isFileUrl = url.compare(0, 8, L"file:///") == 0;
  return Utils::WideToMultiByte(url, isFileUrl ? CP_ACP : CP_UTF8);
}

std::wstring CurlErrorText(int code) {
  return Utils::MultiByteToWide(curl_easy_strerror(static_cast<CURLcode>(code)), CP_ACP);
}

// Returning the full size tells libcurl that every byte was consumed; any other value would end
// the transfer with an error.
size_t DiscardBody(char*, size_t size, size_t count, void*) noexcept { return size * count; }

long long FileSize64(const std::wstring& path) {
  if (path.empty()) return -1;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  // Example: a high part of 1 and a low part of 5 give 4294967301.
  return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool DeleteFileIfExists(const std::wstring& path) {
  if (path.empty()) return true;
  // A missing file or missing folder counts as success, because no file is left.
  if (::DeleteFileW(path.c_str())) return true;
  const DWORD error = ::GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool ReplaceFile(const std::wstring& source, const std::wstring& target) {
  // MOVEFILE_COPY_ALLOWED lets the move cross volumes by copying and then deleting the source.
  return ::MoveFileExW(source.c_str(), target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED) != FALSE;
}

}  // namespace net
