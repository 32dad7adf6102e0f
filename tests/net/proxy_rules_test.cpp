// Which proxy a request uses, as tables over the user's proxy configuration:
// proxy lists, bypass lists and the order of auto-config, auto-detection and
// the manual proxy. The expected choices follow the Internet Settings rules
// that Windows documents for these texts.

#include "net/proxy_rules.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "net/system_proxy.h"

namespace {

using net::AutoProxyAnswer;
using net::DecideProxy;
using net::IsBypassed;
using net::PickProxy;
using net::ProxyDecision;
using net::ProxyMode;
using net::ProxySettings;
using net::SplitUrl;
using net::UrlParts;

// Each case gives a URL and, when ok is true, the parts SplitUrl must return. The cases show that
// scheme and host come back lowercased, user information is dropped, IPv6 brackets are stripped
// and a missing port defaults by scheme. A URL without "://" fails, and so does a file URL.
TEST(ProxyRules, SplitUrl) {
  struct Case {
    const char* url;
    bool ok;
    const char* scheme;
    const char* host;
    // The expected port after defaulting, e.g. 443 for the first https URL, which names none.
    int port;
  };
  const Case cases[] = {
      {"https://Download.Example.com/a?b=c", true, "https", "download.example.com", 443},
      {"http://example.com:8080", true, "http", "example.com", 8080},
      {"HTTP://user:pw@example.com/x", true, "http", "example.com", 80},
      {"http://[::1]:81/x", true, "http", "::1", 81},
      {"http://[fe80::1]/x", true, "http", "fe80::1", 80},
      {"file:///C:/x", false, "", "", 0},
      {"example.com/x", false, "", "", 0},
  };
  for (const Case& c : cases) {
    UrlParts parts;
    EXPECT_EQ(c.ok, SplitUrl(c.url, parts)) << c.url;
    // On a failed split the parts are not checked, so these cases say nothing about what SplitUrl
    // leaves in them.
    if (!c.ok) continue;
    EXPECT_EQ(c.scheme, parts.scheme) << c.url;
    EXPECT_EQ(c.host, parts.host) << c.url;
    EXPECT_EQ(c.port, parts.port) << c.url;
  }
}

TEST(ProxyRules, PickProxyFromAList) {
  struct Case {
    const char* list;
    const char* scheme;
    // The expected full proxy URL, or "" for a direct connection (also for "DIRECT" and an empty
    // list).
    const char* proxy;
  };
  const Case cases[] = {
      {"proxy:8080", "http", "http://proxy:8080"},
      {"proxy:8080", "https", "http://proxy:8080"},
      {"proxy", "https", "http://proxy:80"},
      {"http://proxy:3128", "https", "http://proxy:3128"},
      {"  proxy:1  ;  other:2 ", "http", "http://proxy:1"},
      // Per-scheme entries win; a scheme without an entry goes direct.
      {"http=hp:1;https=sp:2", "http", "http://hp:1"},
      {"http=hp:1;https=sp:2", "https", "http://sp:2"},
      {"http=hp:1", "https", ""},
      {"ftp=f:21 http=hp:1", "http", "http://hp:1"},
      {"HTTPS=sp:2", "https", "http://sp:2"},
      {"http=hp:1;all:9", "https", "http://all:9"},
      // SOCKS when nothing else fits.
      {"socks=s:1080", "https", "socks4://s:1080"},
      {"socks=s", "http", "socks4://s:1080"},
      {"http=hp:1;socks=s:1080", "http", "http://hp:1"},
      // Credentials are never taken from the list.
      {"user:secret@proxy:8080", "http", "http://proxy:8080"},
      {"https=http://user:secret@sp:2", "https", "http://sp:2"},
      {"[fd00::1]:8080", "http", "http://[fd00::1]:8080"},
      {"DIRECT", "http", ""},
      {"", "http", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.proxy, PickProxy(c.list, c.scheme)) << c.list << " for " << c.scheme;
  }
}

TEST(ProxyRules, BypassList) {
  struct Case {
    const char* bypass;
    const char* url;
    // True when the request must skip the proxy and connect directly.
    bool bypassed;
  };
  const Case cases[] = {
      {"<local>", "http://intranet/x", true},
      {"<local>", "http://download.example.com/x", false},
      {"<local>", "http://10.0.0.1/x", false},
      {"", "http://intranet/x", false},
      // Loopback never goes through a proxy.
      {"", "http://localhost:8080/x", true},
      {"", "http://127.0.0.1/x", true},
      {"", "http://127.9.8.7/x", true},
      {"", "http://[::1]:81/x", true},
      {"", "http://a.localhost/x", true},
      {"", "http://127.0.0.1.example.com/x", false},
      // Exact names, wildcards and sub-domains, case-insensitive.
      {"example.com", "http://EXAMPLE.com/x", true},
      {"example.com", "http://www.example.com/x", false},
      {"*.example.com", "https://www.example.com/x", true},
      {"*.example.com", "https://example.com/x", false},
      {".example.com", "https://a.b.example.com/x", true},
      {"*example*", "https://myexample.org/x", true},
      {"10.*", "http://10.1.2.3/x", true},
      {"10.*", "http://110.1.2.3/x", false},
      // Several entries, separated by ';', ',' or spaces.
      {"foo;  *.corp.example  ,bar", "http://a.corp.example/x", true},
      {"foo bar", "http://bar/x", true},
      // Scheme and port restrict an entry.
      {"https://*.example.com", "https://a.example.com/x", true},
      {"https://*.example.com", "http://a.example.com/x", false},
      {"example.com:8080", "http://example.com:8080/x", true},
      {"example.com:8080", "http://example.com/x", false},
      {"*.example.com:443", "https://a.example.com/x", true},
  };
  // ASSERT rather than EXPECT, because IsBypassed cannot be checked without parts; every URL here
  // is meant to split.
  for (const Case& c : cases) {
    UrlParts parts;
    ASSERT_TRUE(SplitUrl(c.url, parts)) << c.url;
    EXPECT_EQ(c.bypassed, IsBypassed(c.bypass, parts)) << c.bypass << " for " << c.url;
  }
}

// The order Windows applies: a script's answer (auto-config address or
// auto-detection) decides when there is one; otherwise the manual proxy with
// its bypass list; with nothing configured libcurl's environment variables
// stay in force.
TEST(ProxyRules, DecisionOverTheWholeConfiguration) {
  // One row per configuration: the settings, the request URL, what the fake script resolver
  // answers, and the mode, proxy URL and source label DecideProxy must report.
  struct Case {
    const char* name;
    ProxySettings settings;
    const char* url;
    AutoProxyAnswer answer;
    ProxyMode mode;
    const char* proxy;
    const char* source;
    // How many times DecideProxy must call the resolver; 0 means the decision was made without
    // asking a script.
    int scriptCalls;
  };
  // A value-initialized answer is unresolved, so DecideProxy falls through to the manual proxy, or
  // to "none" when there is none.
  const AutoProxyAnswer failed{};
  const AutoProxyAnswer viaScript{true, "pac:3128", ""};
  const AutoProxyAnswer directScript{true, "", ""};
  const AutoProxyAnswer scriptWithBypass{true, "pac:3128", "*.example.com"};
  // The aggregate order is auto-detect flag, auto-config address, proxy list, bypass list,
  // matching detect and config below.
  const ProxySettings nothing{};
  const ProxySettings manual{false, "", "manual:8080", "<local>"};
  const ProxySettings perScheme{false, "", "http=hp:1", ""};
  const ProxySettings detect{true, "", "", ""};
  const ProxySettings detectAndManual{true, "", "manual:8080", "<local>"};
  const ProxySettings config{false, "http://wpad/proxy.pac", "", ""};
  // Example: "detection failed, manual" calls the resolver once, gets an unresolved answer and
  // uses manual:8080 with source "manual". "script, loopback not asked" shows that loopback goes
  // direct before any script is consulted.
  const Case cases[] = {
      {"nothing configured", nothing, "https://dl.example.com/p", failed, ProxyMode::kUnset, "",
       "none", 0},
      {"manual", manual, "https://dl.example.com/p", failed, ProxyMode::kProxy,
       "http://manual:8080", "manual", 0},
      {"manual, bypassed", manual, "http://intranet/p", failed, ProxyMode::kDirect, "", "manual",
       0},
      {"manual, no entry for https", perScheme, "https://dl.example.com/p", failed,
       ProxyMode::kDirect, "", "manual", 0},
      {"manual, loopback", manual, "http://127.0.0.1:81/p", failed, ProxyMode::kDirect, "",
       "manual", 0},
      {"detected", detect, "https://dl.example.com/p", viaScript, ProxyMode::kProxy,
       "http://pac:3128", "auto-detect", 1},
      {"detection failed", detect, "https://dl.example.com/p", failed, ProxyMode::kUnset, "",
       "none", 1},
      {"detection failed, manual", detectAndManual, "https://dl.example.com/p", failed,
       ProxyMode::kProxy, "http://manual:8080", "manual", 1},
      {"detected direct over manual", detectAndManual, "https://dl.example.com/p", directScript,
       ProxyMode::kDirect, "", "auto-detect", 1},
      {"script", config, "http://dl.example.com/p", viaScript, ProxyMode::kProxy, "http://pac:3128",
       "auto-config", 1},
      {"script's bypass", config, "http://dl.example.com/p", scriptWithBypass, ProxyMode::kDirect,
       "", "auto-config", 1},
      {"script, loopback not asked", config, "http://localhost:81/p", viaScript, ProxyMode::kDirect,
       "", "auto-config", 0},
      {"file URL", manual, "file:///C:/pkg.exe", failed, ProxyMode::kUnset, "", "none", 0},
  };
  // The lambda counts its calls and records the URL it is given. It captures c by reference, so
  // each row's answer is returned.
  for (const Case& c : cases) {
    int calls = 0;
    std::string asked;
    const ProxyDecision decision = DecideProxy(c.settings, c.url, [&](const std::string& url) {
      ++calls;
      asked = url;
      return c.answer;
    });
    EXPECT_EQ(c.mode, decision.mode) << c.name;
    EXPECT_EQ(c.proxy, decision.proxyUrl) << c.name;
    EXPECT_STREQ(c.source, decision.source) << c.name;
    EXPECT_EQ(c.scriptCalls, calls) << c.name;
    // The resolver must receive the request URL unchanged. This is checked only when it was
    // called.
    if (calls) {
      EXPECT_EQ(c.url, asked) << c.name;
    }
  }
}

// The configuration is read once per run and each script answer is kept for
// the run, per scheme, host and port.
TEST(SystemProxy, AnswersAreKeptForTheRun) {
  // A fake source that counts settings reads and records every URL given to the auto-proxy
  // look-up, which always answers pac:3128.
  struct CountingSource : net::ProxySource {
    int reads = 0;
    std::vector<std::string> asked;
    ProxySettings ReadSettings() override {
      ++reads;
      return ProxySettings{true, "", "", ""};
    }
    AutoProxyAnswer ResolveAutoProxy(const std::string& url, const ProxySettings&) override {
      asked.push_back(url);
      return AutoProxyAnswer{true, "pac:3128", ""};
    }
  };
  // Installs the fake for SystemProxyFor. Restore clears it when the test ends, so later tests do
  // not see it.
  auto source = std::make_shared<CountingSource>();
  net::SetProxySourceForTesting(source);
  struct Restore {
    ~Restore() { net::SetProxySourceForTesting(nullptr); }
  } restore;

  // The second URL differs from the first only in host case and an explicit default port, and the
  // fifth shares scheme, host and port with the third. So five requests need three look-ups, and
  // the first URL of each key is passed whole, query included.
  for (const char* url :
       {"https://dl.example.com/a?token=1", "https://DL.example.com:443/b",
        "http://dl.example.com/a", "https://dl.example.com:8443/a", "http://dl.example.com/c"}) {
    const ProxyDecision decision = net::SystemProxyFor(url);
    EXPECT_EQ(ProxyMode::kProxy, decision.mode) << url;
    EXPECT_EQ("http://pac:3128", decision.proxyUrl) << url;
  }
  // Five requests, one read: the settings are read once and kept for the run.
  EXPECT_EQ(1, source->reads);
  EXPECT_EQ((std::vector<std::string>{"https://dl.example.com/a?token=1", "http://dl.example.com/a",
                                      "https://dl.example.com:8443/a"}),
            source->asked);
}

}  // namespace
