#include "net/system_proxy.h"

#include <windows.h>
#include <winhttp.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

#include "util/log.h"
#include "util/scoped_resource.h"
#include "util/stop_token.h"
#include "util/system_probes.h"
#include "util/thread.h"

namespace net {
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

// One auto-proxy look-up, shared by every request that waits for it.
struct PendingLookup {
  std::mutex lock;
  std::condition_variable done;
  bool finished = false;
  AutoProxyAnswer answer;

  void Finish(AutoProxyAnswer result) {
    {
      std::lock_guard<std::mutex> guard(lock);
      if (finished) return;
      answer = std::move(result);
      finished = true;
    }
    done.notify_all();
  }
};

// WinHTTP's look-up cannot be interrupted, so the look-ups run one after the
// other on a thread of their own; a waiter that is cancelled leaves the
// look-up to finish, and its answer serves the next request. The thread
// starts with the first look-up and is joined by Stop.
class LookupWorker {
 public:
  ~LookupWorker() { Stop(); }

  // False once stopped or when no thread can be started: the look-up counts
  // as failed, as in Windows.
  bool Post(std::shared_ptr<PendingLookup> pending, std::shared_ptr<ProxySource> source,
            std::string url, ProxySettings settings) {
    std::lock_guard<std::mutex> guard(m_Lock);
    if (m_Stop.StopRequested()) return false;
    if (!m_Thread) {
      m_Thread = std::make_unique<Utils::Thread>(nullptr, L"proxy look-up",
                                                 [this](void*) { Run(); });
      if (!m_Thread->Handle() || !m_Thread->Resume()) {
        m_Thread.reset();
        return false;
      }
    }
    m_Jobs.push_back(Job{std::move(pending), std::move(source), std::move(url),
                         std::move(settings)});
    m_Wake.notify_one();
    return true;
  }

  void Stop() {
    std::deque<Job> dropped;
    {
      std::lock_guard<std::mutex> guard(m_Lock);
      m_Stop.RequestStop();
      dropped.swap(m_Jobs);
    }
    m_Wake.notify_all();
    for (Job& job : dropped) job.pending->Finish(AutoProxyAnswer{});
    std::unique_ptr<Utils::Thread> thread;
    {
      std::lock_guard<std::mutex> guard(m_Lock);
      thread = std::move(m_Thread);
    }
    if (thread) thread->Join();
  }

  const Utils::StopToken& StopToken() const { return m_Stop; }

 private:
  struct Job {
    std::shared_ptr<PendingLookup> pending;
    std::shared_ptr<ProxySource> source;
    std::string url;
    ProxySettings settings;
  };

  void Run() {
    for (;;) {
      Job job;
      {
        std::unique_lock<std::mutex> lock(m_Lock);
        m_Wake.wait(lock, [this] { return m_Stop.StopRequested() || !m_Jobs.empty(); });
        if (m_Stop.StopRequested()) return;
        job = std::move(m_Jobs.front());
        m_Jobs.pop_front();
      }
      job.pending->Finish(job.source->ResolveAutoProxy(job.url, job.settings));
    }
  }

  std::mutex m_Lock;  // guards m_Jobs and m_Thread
  std::condition_variable m_Wake;
  std::deque<Job> m_Jobs;
  std::unique_ptr<Utils::Thread> m_Thread;
  Utils::StopToken m_Stop;
};

}  // namespace

class SystemProxy::Impl {
 public:
  explicit Impl(std::shared_ptr<ProxySource> source) : m_Source(std::move(source)) {}

  // False when cancelled() turned true while the script's answer was awaited.
  bool For(const std::string& url, const std::function<bool()>& cancelled, bool mayStartLookup,
           ProxyDecision& result) {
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
      settings = m_Settings;
      source = m_Source;
    }
    bool wasCancelled = false;
    bool wasStopped = false;
    const ProxyDecision decision = DecideProxy(settings, url, [&](const std::string& target) {
      return AwaitAutoProxy(key, target, settings, source, cancelled, mayStartLookup, wasCancelled,
                            wasStopped);
    });
    if (wasCancelled) return false;
    {
      std::lock_guard<std::mutex> guard(m_Lock);
      // A decision made with a source that was replaced meanwhile, or without
      // the look-up because the worker stopped, is not kept.
      if (!wasStopped && source == m_Source && m_Decisions.emplace(key, decision).second)
        Log(key, decision);
    }
    result = decision;
    return true;
  }

  void Replace(std::shared_ptr<ProxySource> source) {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Source = std::move(source);
    m_HaveSettings = false;
    m_Decisions.clear();
    m_Pending.clear();
  }

  void Stop() { m_Worker.Stop(); }

 private:
  AutoProxyAnswer AwaitAutoProxy(const std::string& key, const std::string& url,
                                 const ProxySettings& settings,
                                 const std::shared_ptr<ProxySource>& source,
                                 const std::function<bool()>& cancelled, bool mayStartLookup,
                                 bool& wasCancelled, bool& wasStopped) {
    std::shared_ptr<PendingLookup> pending;
    {
      std::lock_guard<std::mutex> guard(m_Lock);
      if (!mayStartLookup && m_Pending.find(key) == m_Pending.end()) {
        // Counts as failed, as a stopped worker's, and is not kept either.
        wasStopped = true;
        return AutoProxyAnswer{};
      }
      std::shared_ptr<PendingLookup>& slot = m_Pending[key];
      if (!slot) {
        slot = std::make_shared<PendingLookup>();
        if (!m_Worker.Post(slot, source, url, settings)) {
          // Stopped, or no thread: the look-up counts as failed, as in
          // Windows. Not kept, so that a worker that can start later tries.
          m_Pending.erase(key);
          wasStopped = true;
          return AutoProxyAnswer{};
        }
      }
      pending = slot;
    }
    const Utils::StopToken& stop = m_Worker.StopToken();
    std::unique_lock<std::mutex> lock(pending->lock);
    while (!pending->finished) {
      if (cancelled && cancelled()) {
        wasCancelled = true;
        return AutoProxyAnswer{};
      }
      if (stop.StopRequested()) {
        wasStopped = true;
        return AutoProxyAnswer{};
      }
      pending->done.wait_for(lock, std::chrono::milliseconds(100));
    }
    return pending->answer;
  }

  static void Log(const std::string& key, const ProxyDecision& decision) {
    const std::wstring wideKey = Utils::MultiByteToWide(key, CP_UTF8);
    const std::wstring source = Utils::MultiByteToWide(decision.source, CP_UTF8);
    if (decision.mode == ProxyMode::kProxy) {
      // The proxy URL never carries credentials (PickProxy drops them).
      DEBUG_LOG_LINE(L"proxy for %s: %s (%s)", wideKey.c_str(),
                     Utils::MultiByteToWide(decision.proxyUrl, CP_UTF8).c_str(), source.c_str());
    } else if (decision.mode == ProxyMode::kDirect) {
      DEBUG_LOG_LINE(L"proxy for %s: none (%s)", wideKey.c_str(), source.c_str());
    }
  }

  std::mutex m_Lock;  // guards every member below but m_Worker
  std::shared_ptr<ProxySource> m_Source;
  bool m_HaveSettings = false;
  ProxySettings m_Settings;
  std::map<std::string, ProxyDecision> m_Decisions;
  std::map<std::string, std::shared_ptr<PendingLookup>> m_Pending;
  // Last, so that it is stopped and joined first.
  LookupWorker m_Worker;
};

SystemProxy::SystemProxy(std::shared_ptr<ProxySource> source)
    : m_Impl(std::make_unique<Impl>(std::move(source))) {}

SystemProxy::~SystemProxy() { Stop(); }

bool SystemProxy::For(const std::string& url, const std::function<bool()>& cancelled,
                      ProxyDecision& decision, bool mayStartLookup) {
  return m_Impl->For(url, cancelled, mayStartLookup, decision);
}

void SystemProxy::Stop() { m_Impl->Stop(); }

void SystemProxy::Replace(std::shared_ptr<ProxySource> source) {
  m_Impl->Replace(std::move(source));
}

namespace {

// Joined at the latest when the process's static objects go.
SystemProxy& Cache() {
  static SystemProxy cache;
  return cache;
}

}  // namespace

void StopSystemProxy() { Cache().Stop(); }

ProxyDecision SystemProxyFor(const std::string& url) {
  ProxyDecision decision;
  Cache().For(url, nullptr, decision, true);
  return decision;
}

bool SystemProxyFor(const std::string& url, const std::function<bool()>& cancelled,
                    ProxyDecision& decision, bool mayStartLookup) {
  return Cache().For(url, cancelled, decision, mayStartLookup);
}

void SetProxySourceForTesting(std::shared_ptr<ProxySource> source) {
  Cache().Replace(std::move(source));
}

}  // namespace net
