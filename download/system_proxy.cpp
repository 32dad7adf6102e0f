#include "download/system_proxy.h"

#include <windows.h>
#include <winhttp.h>

#include <map>
#include <mutex>

#include "util/log.h"
#include "util/scoped_resource.h"
#include "util/system_probes.h"

namespace download {
namespace {

// Time-outs for fetching an auto-config script, in milliseconds.
constexpr int kScriptTimeoutMs = 5000;

std::string Utf8(const wchar_t* text) {
  return text ? Utils::WideToMultiByte(text, CP_UTF8) : std::string();
}

// The strings WinHTTP hands out with GlobalAlloc.
struct GlobalTextTraits {
  static wchar_t* Invalid() { return nullptr; }
  static bool IsValid(wchar_t* text) { return text != nullptr; }
  static void Close(wchar_t* text) { ::GlobalFree(text); }
};
using GlobalText = Utils::ScopedResource<wchar_t*, GlobalTextTraits>;

struct InternetHandleTraits {
  static HINTERNET Invalid() { return nullptr; }
  static bool IsValid(HINTERNET handle) { return handle != nullptr; }
  static void Close(HINTERNET handle) { ::WinHttpCloseHandle(handle); }
};
using ScopedInternet = Utils::ScopedResource<HINTERNET, InternetHandleTraits>;

class WinHttpProxySource : public ProxySource {
 public:
  ProxySettings ReadSettings() override {
    ProxySettings settings;
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    if (!::WinHttpGetIEProxyConfigForCurrentUser(&config)) return settings;
    const GlobalText autoConfigUrl(config.lpszAutoConfigUrl), proxy(config.lpszProxy),
        bypass(config.lpszProxyBypass);
    settings.autoDetect = config.fAutoDetect != FALSE;
    settings.autoConfigUrl = Utf8(autoConfigUrl.Get());
    settings.proxy = Utf8(proxy.Get());
    settings.bypass = Utf8(bypass.Get());
    return settings;
  }

  AutoProxyAnswer ResolveAutoProxy(const std::string& url, const ProxySettings& settings) override {
    AutoProxyAnswer answer;
    const ScopedInternet session(::WinHttpOpen(L"Quillon", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                               WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) return answer;
    ::WinHttpSetTimeouts(session.Get(), kScriptTimeoutMs, kScriptTimeoutMs, kScriptTimeoutMs,
                         kScriptTimeoutMs);
    const std::wstring wideUrl = Utils::MultiByteToWide(url, CP_UTF8);
    const std::wstring scriptUrl = Utils::MultiByteToWide(settings.autoConfigUrl, CP_UTF8);
    WINHTTP_AUTOPROXY_OPTIONS options{};
    if (!scriptUrl.empty()) {
      options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
      options.lpszAutoConfigUrl = scriptUrl.c_str();
    }
    if (settings.autoDetect) {
      options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
      options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    // The script's own server may ask for the user's credentials too.
    options.fAutoLogonIfChallenged = TRUE;
    WINHTTP_PROXY_INFO info{};
    if (!::WinHttpGetProxyForUrl(session.Get(), wideUrl.c_str(), &options, &info)) return answer;
    const GlobalText proxy(info.lpszProxy), bypass(info.lpszProxyBypass);
    answer.resolved = true;
    if (info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY) {
      answer.proxy = Utf8(proxy.Get());
      answer.bypass = Utf8(bypass.Get());
    }
    return answer;
  }
};

class ProxyCache {
 public:
  ProxyDecision For(const std::string& url) {
    std::lock_guard<std::mutex> guard(m_Lock);
    if (!m_Source) m_Source = std::make_shared<WinHttpProxySource>();
    if (!m_HaveSettings) {
      m_Settings = m_Source->ReadSettings();
      m_HaveSettings = true;
    }
    UrlParts parts;
    if (!SplitUrl(url, parts)) return ProxyDecision{};
    // Only the scheme, host and port are kept and logged: paths and queries
    // may carry tokens.
    const std::string key = parts.scheme + "://" + parts.host + ":" + std::to_string(parts.port);
    const auto known = m_Decisions.find(key);
    if (known != m_Decisions.end()) return known->second;
    const ProxyDecision decision = DecideProxy(m_Settings, url, [this](const std::string& target) {
      return m_Source->ResolveAutoProxy(target, m_Settings);
    });
    m_Decisions[key] = decision;
    const std::wstring wideKey = Utils::MultiByteToWide(key, CP_UTF8);
    const std::wstring source = Utils::MultiByteToWide(decision.source, CP_UTF8);
    if (decision.mode == ProxyMode::kProxy) {
      // The proxy URL never carries credentials (PickProxy drops them).
      DEBUG_LOG_LINE(L"proxy for %s: %s (%s)", wideKey.c_str(),
                     Utils::MultiByteToWide(decision.proxyUrl, CP_UTF8).c_str(), source.c_str());
    } else if (decision.mode == ProxyMode::kDirect) {
      DEBUG_LOG_LINE(L"proxy for %s: none (%s)", wideKey.c_str(), source.c_str());
    }
    return decision;
  }

  void Replace(std::shared_ptr<ProxySource> source) {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Source = std::move(source);
    m_HaveSettings = false;
    m_Decisions.clear();
  }

 private:
  std::mutex m_Lock;
  std::shared_ptr<ProxySource> m_Source;
  bool m_HaveSettings = false;
  ProxySettings m_Settings;
  std::map<std::string, ProxyDecision> m_Decisions;
};

ProxyCache& Cache() {
  static ProxyCache cache;
  return cache;
}

}  // namespace

ProxyDecision SystemProxyFor(const std::string& url) { return Cache().For(url); }

void SetProxySourceForTesting(std::shared_ptr<ProxySource> source) {
  Cache().Replace(std::move(source));
}

}  // namespace download
