#pragma once
// The proxy that Windows would use for a URL, for libcurl requests: the
// current user's configuration (WinHTTP's view of the Internet Settings),
// auto-detection and auto-config scripts through WinHttpGetProxyForUrl.
// The configuration is read once per run and each script answer is kept for
// the run, per scheme, host and port. May be called from any thread.
//
// The look-ups run one at a time on a worker thread of the SystemProxy that
// asked for them; that object stops and joins it (Stop, or its destructor).

#include <functional>
#include <memory>
#include <string>

#include "net/proxy_rules.h"

namespace net {

// Where the configuration and the script answers come from (WinHTTP; tests
// may choose their own).
class ProxySource {
 public:
  virtual ~ProxySource() = default;
  virtual ProxySettings ReadSettings() = 0;
  // Blocks: runs auto-detection and the auto-config script for url.
  virtual AutoProxyAnswer ResolveAutoProxy(const std::string& url,
                                           const ProxySettings& settings) = 0;
};

// The settings, the decisions made so far and the look-up worker. One
// process-wide instance serves SystemProxyFor; tests may make their own.
class SystemProxy {
 public:
  // Null: the WinHTTP source.
  explicit SystemProxy(std::shared_ptr<ProxySource> source = nullptr);
  // Stop().
  ~SystemProxy();
  SystemProxy(const SystemProxy&) = delete;
  SystemProxy& operator=(const SystemProxy&) = delete;

  // The decision for url; false when cancelled() turned true while a look-up
  // was awaited (see SystemProxyFor). cancelled may be null.
  bool For(const std::string& url, const std::function<bool()>& cancelled,
           ProxyDecision& decision, bool mayStartLookup = true);

  // Ends the look-up worker: whoever waits for a look-up gets a failed one
  // at once (so the manual proxy applies, as in Windows), queued look-ups are
  // dropped, and the thread is joined once the look-up in progress returns
  // (WinHTTP bounds it by its own time-outs). Every later look-up counts as
  // failed. Idempotent; any thread but the worker.
  void Stop();

  // Replaces the source (null: WinHTTP) and forgets every decision. A
  // look-up of the old source still running is not kept.
  void Replace(std::shared_ptr<ProxySource> source);

 private:
  class Impl;
  std::unique_ptr<Impl> m_Impl;
};

// The decision for url (UTF-8). The first call for a scheme, host and port
// may run auto-detection or an auto-config script (WinHTTP bounds it by its
// own time-outs, a few seconds); later calls are answered from memory. This
// form waits until the look-up ends or the worker is stopped.
ProxyDecision SystemProxyFor(const std::string& url);
// The same, but gives up waiting for a look-up as soon as cancelled() (polled
// ten times a second) turns true, and then returns false. The look-up itself
// goes on and its answer is kept for later requests. Without mayStartLookup
// (a request at the end of the run, whose look-up nobody would wait for) a
// look-up that is neither done nor under way is not started: it counts as
// failed (the manual proxy applies, as in Windows) and is not kept.
bool SystemProxyFor(const std::string& url, const std::function<bool()>& cancelled,
                    ProxyDecision& decision, bool mayStartLookup = true);

// Stops the process-wide instance's worker (SystemProxy::Stop). app/ calls it
// once every transfer has ended, before libcurl is cleaned up.
void StopSystemProxy();

// Test-only: replaces the WinHTTP source (null restores it) and forgets every
// cached answer. Not while requests are being configured.
void SetProxySourceForTesting(std::shared_ptr<ProxySource> source);

}  // namespace net
