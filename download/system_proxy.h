#pragma once
// The proxy that Windows would use for a URL, for libcurl requests: the
// current user's configuration (WinHTTP's view of the Internet Settings),
// auto-detection and auto-config scripts through WinHttpGetProxyForUrl.
// The configuration is read once per run and each script answer is kept for
// the run, per scheme, host and port. May be called from any thread.

#include <functional>
#include <memory>
#include <string>

#include "download/proxy_rules.h"

namespace download {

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

// The decision for url (UTF-8). The first call for a scheme, host and port
// may run auto-detection or an auto-config script (WinHTTP bounds it by its
// own time-outs, a few seconds); later calls are answered from memory. This
// form waits for that look-up without limit.
ProxyDecision SystemProxyFor(const std::string& url);
// The same, but gives up waiting for a look-up as soon as cancelled() (polled
// ten times a second) turns true, and then returns false. The look-up itself
// goes on and its answer is kept for later requests.
bool SystemProxyFor(const std::string& url, const std::function<bool()>& cancelled,
                    ProxyDecision& decision);

// Test-only: replaces the WinHTTP source (null restores it) and forgets every
// cached answer. Not while requests are being configured.
void SetProxySourceForTesting(std::shared_ptr<ProxySource> source);

}  // namespace download
