/*
 * Answers which proxy libcurl should use for a URL from the current user's WinHTTP proxy
 * configuration, with one cached decision per scheme, host and port. Every public call goes
 * through a process-wide ProxyCache. Its For method reads the settings once under the lock and
 * returns a cached decision when one exists. Otherwise it calls DecideProxy, whose callback runs
 * AwaitAutoProxy. All requests for the same key share one PendingLookup, and a detached thread
 * fills it in. Replace swaps the source and drops every cached setting, decision and pending
 * record.
 */
#include "download/system_proxy.h"

#include <windows.h>
#include <winhttp.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "util/log.h"
#include "util/scoped_resource.h"
#include "util/system_probes.h"

namespace download {
namespace {

// Time-outs for fetching an auto-config script, in milliseconds.
constexpr int kScriptTimeoutMs = 5000;

// WinHTTP leaves unset configuration fields null, and those become empty strings here.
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
    // If WinHTTP cannot read the configuration, the result is a default ProxySettings with no
    // auto-detection and empty strings.
    if (!::WinHttpGetIEProxyConfigForCurrentUser(&config)) return settings;
    // The strings are wrapped straight away, so each one is freed with GlobalFree on every path
    // out of this method.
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
    // The session itself uses no proxy, so the script is fetched directly.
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
    // On failure, answer.resolved stays false.
    if (!::WinHttpGetProxyForUrl(session.Get(), wideUrl.c_str(), &options, &info)) return answer;
    const GlobalText proxy(info.lpszProxy), bypass(info.lpszProxyBypass);
    answer.resolved = true;
    // Any other access type leaves resolved true with an empty proxy and bypass.
    if (info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY) {
      answer.proxy = Utf8(proxy.Get());
      answer.bypass = Utf8(bypass.Get());
    }
    return answer;
  }
};

// One auto-proxy look-up, shared by every request that waits for it.
struct PendingLookup {
  std::mutex lock;
  std::condition_variable done;
  // Guarded by lock; done is signalled once finished turns true.
  bool finished = false;
  AutoProxyAnswer answer;
};

class ProxyCache {
 public:
  // False when cancelled() turned true while the script's answer was awaited.
  bool For(const std::string& url, const std::function<bool()>& cancelled, ProxyDecision& result) {
    result = ProxyDecision{};
    UrlParts parts;
    if (!SplitUrl(url, parts)) return true;
    // Only the scheme, host and port are kept and logged: paths and queries
    // may carry tokens.
    const std::string key = parts.scheme + "://" + parts.host + ":" + std::to_string(parts.port);
    ProxySettings settings;
    std::shared_ptr<ProxySource> source;
    {
      std::lock_guard<std::mutex> guard(m_Lock);
      // The WinHTTP source is created lazily here, including after Replace was given null.
      if (!m_Source) m_Source = std::make_shared<WinHttpProxySource>();
      if (!m_HaveSettings) {
        m_Settings = m_Source->ReadSettings();
        m_HaveSettings = true;
      }
      const auto known = m_Decisions.find(key);
      if (known != m_Decisions.end()) {
        result = known->second;
        return true;
      }
      // Copies are taken so that DecideProxy, which may block for seconds on a script, runs
      // without m_Lock held.
      settings = m_Settings;
      source = m_Source;
    }
    bool wasCancelled = false;
    const ProxyDecision decision = DecideProxy(settings, url, [&](const std::string& target) {
      return AwaitAutoProxy(key, target, settings, source, cancelled, wasCancelled);
    });
    // After a cancellation nothing is cached, and result keeps the default decision set at the
    // top.
    if (wasCancelled) return false;
    {
      std::lock_guard<std::mutex> guard(m_Lock);
      // A decision made with a source that was replaced meanwhile is not kept.
      if (source == m_Source && m_Decisions.emplace(key, decision).second) Log(key, decision);
    }
    result = decision;
    return true;
  }

  void Replace(std::shared_ptr<ProxySource> source) {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Source = std::move(source);
    m_HaveSettings = false;
    m_Decisions.clear();
    // Lookup threads that are still running keep their record through their own shared_ptr. Their
    // answers then go to waiters only, never to the cleared map.
    m_Pending.clear();
  }

 private:
  // WinHTTP's look-up cannot be interrupted, so it runs on a thread of its
  // own that holds only the look-up record and the source; a waiter that is
  // cancelled leaves it to finish, and its answer serves the next request.
  AutoProxyAnswer AwaitAutoProxy(const std::string& key, const std::string& url,
                                 const ProxySettings& settings,
                                 const std::shared_ptr<ProxySource>& source,
                                 const std::function<bool()>& cancelled, bool& wasCancelled) {
    std::shared_ptr<PendingLookup> pending;
    {
      std::lock_guard<std::mutex> guard(m_Lock);
      // operator[] inserts an empty slot the first time a key is seen, which is what starts a new
      // lookup.
      std::shared_ptr<PendingLookup>& slot = m_Pending[key];
      if (!slot) {
        slot = std::make_shared<PendingLookup>();
        try {
          // The thread captures copies of the slot, source, URL and settings, so it touches
          // neither the cache nor the caller's stack.
          std::thread([slot = slot, source, url, settings] {
            AutoProxyAnswer answer = source->ResolveAutoProxy(url, settings);
            {
              std::lock_guard<std::mutex> guard(slot->lock);
              slot->answer = std::move(answer);
              slot->finished = true;
            }
            slot->done.notify_all();
          }).detach();
        } catch (const std::system_error&) {
          // No thread: the look-up counts as failed, as in Windows.
          slot->finished = true;
        }
      }
      pending = slot;
    }
    // The wait is split into 100 ms slices so that cancelled() is polled while the lookup runs.
    std::unique_lock<std::mutex> lock(pending->lock);
    while (!pending->finished) {
      // An empty cancelled function, which the single-argument SystemProxyFor passes, never
      // cancels the wait.
      if (cancelled && cancelled()) {
        wasCancelled = true;
        return AutoProxyAnswer{};
      }
      pending->done.wait_for(lock, std::chrono::milliseconds(100));
    }
    // The answer is copied while the record's lock is held.
    return pending->answer;
  }

  static void Log(const std::string& key, const ProxyDecision& decision) {
    const std::wstring wideKey = Utils::MultiByteToWide(key, CP_UTF8);
    const std::wstring source = Utils::MultiByteToWide(decision.source, CP_UTF8);
    // Only proxy and direct decisions are logged. Any other mode writes nothing.
    if (decision.mode == ProxyMode::kProxy) {
      // The proxy URL never carries credentials (PickProxy drops them).
      DEBUG_LOG_LINE(L"proxy for %s: %s (%s)", wideKey.c_str(),
                     Utils::MultiByteToWide(decision.proxyUrl, CP_UTF8).c_str(), source.c_str());
    } else if (decision.mode == ProxyMode::kDirect) {
      DEBUG_LOG_LINE(L"proxy for %s: none (%s)", wideKey.c_str(), source.c_str());
    }
  }

  std::mutex m_Lock;  // guards every member below
  std::shared_ptr<ProxySource> m_Source;
  bool m_HaveSettings = false;
  ProxySettings m_Settings;
  std::map<std::string, ProxyDecision> m_Decisions;
  std::map<std::string, std::shared_ptr<PendingLookup>> m_Pending;
};

ProxyCache& Cache() {
  // A function-local static is built once, on the first call, even when several threads call at
  // once.
  static ProxyCache cache;
  return cache;
}

}  // namespace

ProxyDecision SystemProxyFor(const std::string& url) {
  ProxyDecision decision;
  // With no cancel function For cannot return false, so its result is ignored.
  Cache().For(url, nullptr, decision);
  return decision;
}

bool SystemProxyFor(const std::string& url, const std::function<bool()>& cancelled,
                    ProxyDecision& decision) {
  return Cache().For(url, cancelled, decision);
}

void SetProxySourceForTesting(std::shared_ptr<ProxySource> source) {
  Cache().Replace(std::move(source));
}

}  // namespace download
