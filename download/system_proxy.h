#pragma once
// The proxy that Windows would use for a URL, for libcurl requests: the
// current user's configuration (WinHTTP's view of the Internet Settings),
// auto-detection and auto-config scripts through WinHttpGetProxyForUrl.
// The configuration is read once per run and each script answer is kept for
// the run, per scheme, host and port. May be called from any thread.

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

// The decision for url (UTF-8). The first call for a host may run
// auto-detection or an auto-config script, which WinHTTP bounds by its own
// time-outs (set to a few seconds); later calls are answered from memory.
ProxyDecision SystemProxyFor(const std::string& url);

// Test-only: replaces the WinHTTP source (null restores it) and forgets every
// cached answer. Not while requests are being configured.
void SetProxySourceForTesting(std::shared_ptr<ProxySource> source);

}  // namespace download
