#include "net/proxy_rules.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace net {
namespace {

std::string Lower(std::string text) {
  // The cast to unsigned char keeps bytes above 127 out of tolower's undefined negative range.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Trim(const std::string& text) {
  size_t first = 0, last = text.size();
  while (first < last && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
  while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1]))) --last;
  return text.substr(first, last - first);
}

std::vector<std::string> SplitList(const std::string& list, const char* separators) {
  std::vector<std::string> items;
  std::string item;
  for (char c : list) {
    // A run of separators adds no empty items: "a;;b " with "; " gives {"a", "b"}.
    if (std::strchr(separators, c)) {
      if (!item.empty()) items.push_back(item);
      item.clear();
    } else {
      item.push_back(c);
    }
  }
  if (!item.empty()) items.push_back(item);
  return items;
}

int DefaultPort(const std::string& scheme) {
  if (scheme == "https") return 443;
  if (scheme == "http") return 80;
  // Other schemes get port 0 when their URL names none.
  return 0;
}

// '*' matches any run of characters; both texts in lower case.
bool WildcardMatch(const char* pattern, const char* text) {
  while (*pattern) {
    if (*pattern == '*') {
      while (*pattern == '*') ++pattern;
      if (!*pattern) return true;
      // The pattern left after the stars starts with a non-star character, so it cannot match the
      // empty end of the text, and the loop stops before '\0'.
      for (const char* t = text; *t; ++t) {
        if (WildcardMatch(pattern, t)) return true;
      }
      return false;
    }
    if (*pattern != *text) return false;
    ++pattern;
    ++text;
  }
  // The pattern is used up, so it matches only if the text is used up too.
  return *text == '\0';
}

bool IsLoopback(const std::string& host) {
  if (host == "localhost" || host == "::1") return true;
  // The size check asks for at least one character before ".localhost".
  if (host.size() > 10 && host.compare(host.size() - 10, 10, ".localhost") == 0) return true;
  return host.compare(0, 4, "127.") == 0 &&
         host.find_first_not_of("0123456789.") == std::string::npos;
}

bool IsIpLiteral(const std::string& host) {
  // Any colon is taken as IPv6, and digits and dots alone as IPv4.
  return host.find(':') != std::string::npos ||
         host.find_first_not_of("0123456789.") == std::string::npos;
}

bool EntryMatches(std::string entry, const UrlParts& url) {
  entry = Lower(Trim(entry));
  if (entry.empty()) return false;
  if (entry == "<local>") return url.host.find('.') == std::string::npos && !IsIpLiteral(url.host);
  const size_t schemeEnd = entry.find("://");
  if (schemeEnd != std::string::npos) {
    if (entry.substr(0, schemeEnd) != url.scheme) return false;
    entry = entry.substr(schemeEnd + 3);
  }
  // "host:port" (an IPv6 pattern comes in brackets: "[::1]:8080").
  std::string hostPattern = entry;
  if (!entry.empty() && entry[0] == '[') {
    const size_t close = entry.find(']');
    if (close == std::string::npos) return false;
    hostPattern = entry.substr(1, close - 1);
    if (close + 1 < entry.size()) {
      // "[::1]:8080" needs port 8080; any character after ']' other than ':' makes the entry fail.
      if (entry[close + 1] != ':' || std::atoi(entry.c_str() + close + 2) != url.port) return false;
    }
  } else {
    const size_t colon = entry.rfind(':');
    // Only a single colon splits off a port; several unbracketed colons leave the whole entry as
    // an IPv6 pattern. A port that is not a number reads as 0.
    if (colon != std::string::npos && entry.find(':') == colon) {
      if (std::atoi(entry.c_str() + colon + 1) != url.port) return false;
      hostPattern = entry.substr(0, colon);
    }
  }
  // ".corp" becomes "*.corp", which matches "a.corp" but not "corp" itself.
  if (!hostPattern.empty() && hostPattern[0] == '.') hostPattern = "*" + hostPattern;
  return WildcardMatch(hostPattern.c_str(), url.host.c_str());
}

// "user:pw@host:port" or "http://host" -> "http://host:port" (a proxy URL for libcurl).
std::string ProxyUrl(std::string entry, const char* defaultScheme) {
  std::string scheme = defaultScheme;
  const size_t schemeEnd = entry.find("://");
  if (schemeEnd != std::string::npos) {
    scheme = Lower(entry.substr(0, schemeEnd));
    entry = entry.substr(schemeEnd + 3);
  }
  const size_t slash = entry.find('/');
  if (slash != std::string::npos) entry.resize(slash);
  const size_t at = entry.rfind('@');
  // rfind drops everything up to the last '@', so the user information goes even when the password
  // holds an '@'.
  if (at != std::string::npos) entry = entry.substr(at + 1);
  if (entry.empty()) return "";
  const size_t close = entry.rfind(']');
  const size_t colon = entry.rfind(':');
  // A colon counts as a port only when it comes after any ']', so "[::1]" alone gets a default
  // port.
  const bool hasPort = colon != std::string::npos && (close == std::string::npos || colon > close);
  if (!hasPort)
    entry += scheme == "https" ? ":443" : scheme.compare(0, 5, "socks") == 0 ? ":1080" : ":80";
  return scheme + "://" + entry;
}

}  // namespace

bool SplitUrl(const std::string& url, UrlParts& parts) {
  const size_t schemeEnd = url.find("://");
  // The result is false when there is no "://" or the scheme is empty.
  if (schemeEnd == std::string::npos || schemeEnd == 0) return false;
  parts.scheme = Lower(url.substr(0, schemeEnd));
  const size_t start = schemeEnd + 3;
  size_t end = url.find_first_of("/?#", start);
  if (end == std::string::npos) end = url.size();
  std::string authority = url.substr(start, end - start);
  const size_t at = authority.rfind('@');
  if (at != std::string::npos) authority = authority.substr(at + 1);
  std::string portText;
  if (!authority.empty() && authority[0] == '[') {
    const size_t close = authority.find(']');
    if (close == std::string::npos) return false;
    parts.host = authority.substr(1, close - 1);
    if (close + 1 < authority.size() && authority[close + 1] == ':') {
      portText = authority.substr(close + 2);
    }
  } else {
    // Without brackets, the first colon ends the host.
    const size_t colon = authority.find(':');
    parts.host = authority.substr(0, colon);
    if (colon != std::string::npos) portText = authority.substr(colon + 1);
  }
  parts.host = Lower(parts.host);
  if (parts.host.empty()) return false;
  parts.port = portText.empty() ? DefaultPort(parts.scheme) : std::atoi(portText.c_str());
  return true;
}

std::string PickProxy(const std::string& proxyList, const std::string& scheme) {
  std::string forScheme, forAll, socks;
  for (const std::string& raw : SplitList(proxyList, "; \t\r\n")) {
    const size_t equals = raw.find('=');
    if (equals == std::string::npos) {
      // "DIRECT" is skipped, so a script answer of "DIRECT" gives "" and the request goes direct.
      if (forAll.empty() && Lower(raw) != "direct") forAll = raw;
      continue;
    }
    const std::string key = Lower(raw.substr(0, equals));
    const std::string value = raw.substr(equals + 1);
    // For each key, the first entry wins.
    if (key == scheme && forScheme.empty()) forScheme = value;
    if (key == "socks" && socks.empty()) socks = value;
  }
  // The order is the scheme's own entry, then a general entry, then SOCKS, which defaults to
  // socks4.
  if (!forScheme.empty()) return ProxyUrl(forScheme, "http");
  if (!forAll.empty()) return ProxyUrl(forAll, "http");
  if (!socks.empty()) return ProxyUrl(socks, "socks4");
  return "";
}

bool IsBypassed(const std::string& bypassList, const UrlParts& url) {
  if (IsLoopback(url.host)) return true;
  for (const std::string& entry : SplitList(bypassList, "; ,\t\r\n")) {
    if (EntryMatches(entry, url)) return true;
  }
  return false;
}

ProxyDecision DecideProxy(const ProxySettings& settings, const std::string& url,
                          const std::function<AutoProxyAnswer(const std::string&)>& autoProxy) {
  ProxyDecision decision;
  UrlParts parts;
  // Only HTTP(S) requests go through a proxy ("file:///" addresses among others do not).
  if (!SplitUrl(url, parts) || (parts.scheme != "http" && parts.scheme != "https")) {
    return decision;
  }
  const auto choose = [&](const std::string& list, const std::string& bypass, const char* source) {
    decision.source = source;
    // The mode is set to direct first, so a bypassed host or a list without a fitting entry ends
    // as kDirect.
    decision.mode = ProxyMode::kDirect;
    if (IsBypassed(bypass, parts)) return;
    decision.proxyUrl = PickProxy(list, parts.scheme);
    if (!decision.proxyUrl.empty()) decision.mode = ProxyMode::kProxy;
  };
  if ((settings.autoDetect || !settings.autoConfigUrl.empty()) && !IsLoopback(parts.host) &&
      autoProxy) {
    const AutoProxyAnswer answer = autoProxy(url);
    // An unresolved answer falls through to the manual settings below.
    if (answer.resolved) {
      choose(answer.proxy, answer.bypass,
             settings.autoConfigUrl.empty() ? "auto-detect" : "auto-config");
      return decision;
    }
  }
  // A manual list of only white space counts as none.
  if (!Trim(settings.proxy).empty()) {
    choose(settings.proxy, settings.bypass, "manual");
  } else if (IsLoopback(parts.host) && (settings.autoDetect || !settings.autoConfigUrl.empty())) {
    // Not asked: a loopback address is always reached directly.
    decision.source = settings.autoConfigUrl.empty() ? "auto-detect" : "auto-config";
    decision.mode = ProxyMode::kDirect;
  }
  // With neither a manual list nor a script setting for a loopback host, the decision stays
  // kUnset.
  return decision;
}

}  // namespace net
