#pragma once
// Which proxy a request uses: the rules Windows applies to the user's proxy
// configuration, as plain functions over that configuration (no Windows or
// libcurl calls). Texts are UTF-8; host names are compared case-insensitively.

#include <functional>
#include <string>

namespace net {

// The current user's proxy configuration as Windows keeps it (WinHTTP's view
// of the Internet Settings).
struct ProxySettings {
  bool autoDetect = false;    // "Automatically detect settings" (WPAD)
  std::string autoConfigUrl;  // auto-config (PAC) script address, "" for none
  std::string proxy;          // manual proxy list: "host:port" or "http=h:p;https=h:p"
  std::string bypass;         // manual bypass list: "<local>;*.example.com;10.*"
};

// What auto-detection or the auto-config script answered for one URL.
struct AutoProxyAnswer {
  bool resolved = false;  // false: no script found or it failed
  std::string proxy;      // proxy list; "" or "DIRECT" for a direct connection
  std::string bypass;
};

enum class ProxyMode {
  kUnset,   // Windows has no proxy: libcurl's environment variables still apply
  kDirect,  // Windows connects directly (bypass list, script answer, no entry for the scheme)
  kProxy,   // through proxyUrl
};

struct ProxyDecision {
  ProxyMode mode = ProxyMode::kUnset;
  std::string proxyUrl;  // "http://host:port" (or "socks4://", "https://"); never credentials
  const char* source = "none";  // "auto-config", "auto-detect", "manual" or "none"
};

// The scheme (lower case), host (lower case, IPv6 without brackets) and port
// of an absolute URL; false when it has none of these.
struct UrlParts {
  std::string scheme;
  std::string host;
  int port = 0;
};
bool SplitUrl(const std::string& url, UrlParts& parts);

// The proxy for a URL of the scheme from a WinHTTP proxy list: the entry for
// the scheme ("https=h:p"), else the first entry for every scheme ("h:p"),
// else a SOCKS entry ("socks=h:p"); "" when none fits. Entries are separated
// by ';' or white space; a missing port is 80; user information is dropped.
std::string PickProxy(const std::string& proxyList, const std::string& scheme);

// True when the bypass list names the URL's host: "<local>" stands for host
// names without a dot; entries may hold '*' wildcards, a leading '.' (any
// sub-domain), a scheme ("https://*.corp") and a port ("host:8080").
// Loopback hosts (localhost, 127.x.x.x, ::1) never go through a proxy.
bool IsBypassed(const std::string& bypassList, const UrlParts& url);

// The whole decision. With auto-detection or an auto-config address, the
// script's answer decides; when it cannot be had, the manual proxy applies, as
// in Windows. autoProxy is called only in that case, with the URL.
ProxyDecision DecideProxy(const ProxySettings& settings, const std::string& url,
                          const std::function<AutoProxyAnswer(const std::string&)>& autoProxy);

}  // namespace net
