// The system proxy end to end: QuillonProbe.exe downloads from a host name
// that never resolves, so only the proxy that the Windows configuration names
// can reach the loopback test server (its forward-proxy ports). The
// configuration is the binary value that WinHTTP reads in the prefix's
// registry. These tests change that per-user value, so ctest runs them one at
// a time (RESOURCE_LOCK); every other test uses loopback hosts, which never
// go through a proxy.

#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "net/system_proxy.h"
#include "tests/download/download_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/test_files.h"
#include "util/scoped_resource.h"

namespace {

using namespace dltest;

const wchar_t kConnectionsKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
const wchar_t kSettingsValue[] = L"DefaultConnectionSettings";
const char kHost[] = "download.quillon.invalid";  // never resolves; named in the test certificate

// Flags of the connection settings.
constexpr uint32_t kDirect = 1, kManualProxy = 2, kAutoConfigUrl = 4;

// Sets the user's connection settings for its lifetime and puts back what
// was there before (or removes the value).
class ConnectionSettingsGuard {
 public:
  ConnectionSettingsGuard() {
    Utils::ScopedRegKey key;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, kConnectionsKey, 0, KEY_READ, key.Put()) !=
        ERROR_SUCCESS) {
      return;
    }
    DWORD size = 0;
    if (::RegQueryValueExW(key.Get(), kSettingsValue, nullptr, nullptr, nullptr, &size) ==
        ERROR_SUCCESS) {
      m_Saved.resize(size);
      m_HadValue = ::RegQueryValueExW(key.Get(), kSettingsValue, nullptr, nullptr, m_Saved.data(),
                                      &size) == ERROR_SUCCESS;
      m_Saved.resize(size);
    }
  }
  ~ConnectionSettingsGuard() {
    Utils::ScopedRegKey key;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, kConnectionsKey, 0, nullptr, 0, KEY_WRITE, nullptr,
                          key.Put(), nullptr) != ERROR_SUCCESS) {
      return;
    }
    if (m_HadValue) {
      ::RegSetValueExW(key.Get(), kSettingsValue, 0, REG_BINARY, m_Saved.data(),
                       static_cast<DWORD>(m_Saved.size()));
    } else {
      ::RegDeleteValueW(key.Get(), kSettingsValue);
    }
  }
  ConnectionSettingsGuard(const ConnectionSettingsGuard&) = delete;
  ConnectionSettingsGuard& operator=(const ConnectionSettingsGuard&) = delete;

  // The layout Internet Settings use: 0x46, a change counter, the flags, then
  // proxy list, bypass list and auto-config address, each with its length.
  static bool Set(uint32_t flags, const std::string& proxy, const std::string& bypass,
                  const std::string& autoConfigUrl = "") {
    std::vector<BYTE> blob;
    const auto put32 = [&](uint32_t v) {
      for (int i = 0; i < 4; ++i) blob.push_back(static_cast<BYTE>(v >> (8 * i)));
    };
    const auto putText = [&](const std::string& text) {
      put32(static_cast<uint32_t>(text.size()));
      blob.insert(blob.end(), text.begin(), text.end());
    };
    put32(0x46);
    put32(1);
    put32(flags);
    putText(proxy);
    putText(bypass);
    putText(autoConfigUrl);
    blob.resize(blob.size() + 32, 0);
    Utils::ScopedRegKey key;
    return ::RegCreateKeyExW(HKEY_CURRENT_USER, kConnectionsKey, 0, nullptr, 0, KEY_WRITE, nullptr,
                             key.Put(), nullptr) == ERROR_SUCCESS &&
           ::RegSetValueExW(key.Get(), kSettingsValue, 0, REG_BINARY, blob.data(),
                            static_cast<DWORD>(blob.size())) == ERROR_SUCCESS;
  }

 private:
  bool m_HadValue = false;
  std::vector<BYTE> m_Saved;
};

// Sets an environment variable for its lifetime (children inherit it).
class EnvironmentGuard {
 public:
  EnvironmentGuard(const wchar_t* name, const std::wstring& value) : m_Name(name) {
    wchar_t old[2048];
    const DWORD n = ::GetEnvironmentVariableW(name, old, 2048);
    m_HadValue = n > 0 && n < 2048;
    if (m_HadValue) m_Old.assign(old, n);
    ::SetEnvironmentVariableW(name, value.c_str());
  }
  ~EnvironmentGuard() { ::SetEnvironmentVariableW(m_Name, m_HadValue ? m_Old.c_str() : nullptr); }
  EnvironmentGuard(const EnvironmentGuard&) = delete;
  EnvironmentGuard& operator=(const EnvironmentGuard&) = delete;

 private:
  const wchar_t* m_Name;
  bool m_HadValue = false;
  std::wstring m_Old;
};

std::wstring BuildFile(const wchar_t* relative) {
  const char* build = std::getenv("QUILLON_BUILD_DIR");
  return build ? Widen(build) + relative : L"";
}

struct ProbeRun {
  unsigned long exitCode = 0xFFFFFFFF;
  std::vector<std::string> events;  // without progress lines
  std::string output;
};

// QuillonProbe.exe download; with captureLog its diagnostic log (written to
// OUT.log) follows its output.
ProbeRun ProbeDownload(int type, const std::string& url, const std::wstring& out,
                       bool captureLog = false) {
  // The served bodies are generated, not signed: no publisher check.
  std::vector<std::wstring> args = {L"download", L"--type",      std::to_wstring(type),
                                    L"--url",    Widen(url),     L"--out",
                                    out,         L"--publisher", L""};
  const std::wstring log = out + L".log";
  if (captureLog) args.insert(args.end(), {L"--log", log});
  const quillon_test::ChildResult child =
      quillon_test::RunChild(BuildFile(L"\\tools\\probe\\QuillonProbe.exe"), args, 120000);
  EXPECT_TRUE(child.started);
  EXPECT_FALSE(child.timedOut);
  ProbeRun run;
  run.exitCode = child.exitCode;
  run.output = child.out + child.err;
  if (captureLog) run.output += quillon_test::ReadFileBytes(log);
  for (const std::string& line : quillon_test::SplitLines(child.out)) {
    if (line.compare(0, 3, "100") == 0 && line.compare(0, 5, "1002\t") != 0) {
      run.events.push_back(line);
    }
  }
  return run;
}

std::string ProxyAddress(int port) { return "127.0.0.1:" + std::to_string(port); }

std::string UnresolvableUrl(bool https, const std::string& path) {
  const int port = https ? TestServer::Get().HttpsPort() : TestServer::Get().HttpPort();
  return std::string(https ? "https://" : "http://") + kHost + ":" + std::to_string(port) + path;
}

// The proxy-log lines of this test's requests.
std::vector<std::string> ProxyLines(const std::string& needle) {
  std::vector<std::string> lines;
  for (const std::string& line : TestServer::Get().ProxyLog()) {
    if (line.find(needle) != std::string::npos) lines.push_back(line);
  }
  return lines;
}

const std::vector<std::string> kSuccess = {"1001\t1\t", "1003\t0\tLibCurl"};

// A manual proxy with "<local>": HTTP through the proxy in absolute form,
// HTTPS through a CONNECT tunnel (TLS verified as always), both downloaders.
TEST(SystemProxyTest, ManualProxyReachesAHostThatDoesNotResolve) {
  ConnectionSettingsGuard guard;
  ASSERT_TRUE(ConnectionSettingsGuard::Set(kDirect | kManualProxy,
                                           ProxyAddress(TestServer::Get().HttpPort()), "<local>"));
  const Package package = AddPackage("p", 2097152, 70);
  for (bool https : {false, true}) {
    for (int type : {1, 3}) {
      SCOPED_TRACE(std::string(https ? "https" : "http") + ", type " + std::to_string(type));
      TempDir dir;
      const std::string url = UnresolvableUrl(https, package.path);
      const std::vector<std::string> before = ProxyLines(package.path);

      const ProbeRun run = ProbeDownload(type, url, dir.File(L"pkg.exe"));

      EXPECT_EQ(0u, run.exitCode) << run.output;
      EXPECT_EQ(kSuccess, run.events);
      EXPECT_EQ(package.md5, FileMd5(dir.File(L"pkg.exe")));
      if (https) {
        const std::string tunnel =
            std::string("CONNECT ") + kHost + ":" + std::to_string(TestServer::Get().HttpsPort());
        EXPECT_FALSE(ProxyLines(tunnel).empty());
      } else {
        const std::vector<std::string> after = ProxyLines(package.path);
        ASSERT_GT(after.size(), before.size());
        EXPECT_EQ("GET " + url + " -", after.back());
      }
    }
  }
  // Without the proxy the host cannot be reached at all.
  ASSERT_TRUE(ConnectionSettingsGuard::Set(kDirect, "", ""));
  TempDir dir;
  const ProbeRun direct =
      ProbeDownload(1, UnresolvableUrl(false, package.path), dir.File(L"pkg.exe"));
  EXPECT_EQ(1u, direct.exitCode);
  EXPECT_EQ((std::vector<std::string>{"1001\t1\t", "1004\t6\tLibCurl"}), direct.events);
}

// An auto-config script (served by the test server) names the proxy.
TEST(SystemProxyTest, AutoConfigScriptNamesTheProxy) {
  ConnectionSettingsGuard guard;
  const std::string script = ServerPath("proxy.pac");
  const std::string pac = "function FindProxyForURL(url, host) { if (host == \"" +
                          std::string(kHost) + "\") return \"PROXY " +
                          ProxyAddress(TestServer::Get().HttpPort()) + "\"; return \"DIRECT\"; }";
  char* escaped = curl_easy_escape(nullptr, pac.c_str(), static_cast<int>(pac.size()));
  ASSERT_NE(nullptr, escaped);
  TestServer::Get().Default(script, std::string("body=") + escaped);
  curl_free(escaped);
  ASSERT_TRUE(ConnectionSettingsGuard::Set(
      kDirect | kAutoConfigUrl, "", "",
      "http://127.0.0.1:" + std::to_string(TestServer::Get().HttpPort()) + script));
  const Package package = AddPackage("p", 2097152, 71);
  for (int type : {1, 3}) {
    SCOPED_TRACE(type);
    TempDir dir;
    const ProbeRun run =
        ProbeDownload(type, UnresolvableUrl(false, package.path), dir.File(L"pkg.exe"));
    EXPECT_EQ(0u, run.exitCode) << run.output;
    EXPECT_EQ(kSuccess, run.events);
  }
  // The script was fetched by each run (each run is one process), not for
  // every request: WinHTTP keeps it, though Wine's may fetch it a second time
  // in a run (seen once in the emulated 32-bit bed, where look-ups are slow).
  const int fetches = CountPrefix(TestServer::Get().Log(script), "GET ");
  EXPECT_GE(fetches, 2);
  EXPECT_LE(fetches, 4);
  EXPECT_FALSE(ProxyLines("GET " + UnresolvableUrl(false, package.path)).empty());
}

// Windows without a proxy: libcurl's environment variables still apply.
TEST(SystemProxyTest, EnvironmentProxyAppliesWhenWindowsHasNone) {
  ConnectionSettingsGuard guard;
  ASSERT_TRUE(ConnectionSettingsGuard::Set(kDirect, "", ""));
  EnvironmentGuard env(L"http_proxy",
                       Widen("http://" + ProxyAddress(TestServer::Get().HttpPort())));
  const Package package = AddPackage("p", 2097152, 72);
  TempDir dir;
  const ProbeRun run = ProbeDownload(1, UnresolvableUrl(false, package.path), dir.File(L"pkg.exe"));
  EXPECT_EQ(0u, run.exitCode) << run.output;
  EXPECT_EQ(kSuccess, run.events);
  EXPECT_FALSE(ProxyLines("GET " + UnresolvableUrl(false, package.path)).empty());
}

// The log names the proxy and the host it serves, never a credential (a
// proxy text with user information is used without it).
TEST(SystemProxyTest, LogNamesTheProxyButNoCredential) {
  ConnectionSettingsGuard guard;
  const std::string proxy = ProxyAddress(TestServer::Get().HttpPort());
  ASSERT_TRUE(
      ConnectionSettingsGuard::Set(kDirect | kManualProxy, "quser:qsecret@" + proxy, "<local>"));
  const Package package = AddPackage("p", 2097152, 73);
  TempDir dir;
  const ProbeRun run = ProbeDownload(1, UnresolvableUrl(false, package.path), dir.File(L"pkg.exe"),
                                     /*captureLog=*/true);
  EXPECT_EQ(0u, run.exitCode) << run.output;
  const std::string expected = std::string("proxy for http://") + kHost + ":" +
                               std::to_string(TestServer::Get().HttpPort()) + ": http://" + proxy +
                               " (manual)";
  EXPECT_NE(std::string::npos, run.output.find(expected)) << run.output;
  EXPECT_EQ(std::string::npos, run.output.find("qsecret")) << run.output;
  EXPECT_EQ(std::string::npos, run.output.find("quser")) << run.output;
  for (const std::string& line : ProxyLines(package.path)) {
    EXPECT_EQ(' ', line[line.size() - 2]) << line;  // no Proxy-Authorization ("-")
    EXPECT_EQ('-', line.back()) << line;
  }
}

// A proxy that asks for credentials gets the signed-in user's through SSPI,
// never a name or password of the installer's own. Under Wine this goes as
// far as Wine's NTLM package (ntlm_auth) allows: the 407 challenge is
// answered with an NTLM negotiate message (type 1) on the same connection;
// the answer to the proxy's challenge (type 3) needs the user's cached
// credentials, which Wine gets only from a domain member's winbind daemon.
// With those, the download goes through and the proxy logs the user.
TEST(SystemProxyTest, ProxyAskingForCredentialsGetsTheSignedInUsers) {
  ConnectionSettingsGuard guard;
  ASSERT_GT(TestServer::Get().AuthProxyPort(), 0);
  ASSERT_TRUE(ConnectionSettingsGuard::Set(
      kDirect | kManualProxy, ProxyAddress(TestServer::Get().AuthProxyPort()), "<local>"));
  TestServer::Get().SetProxyAuthSchemes("NTLM");
  const Package package = AddPackage("p", 2097152, 74);
  TempDir dir;

  const ProbeRun run = ProbeDownload(1, UnresolvableUrl(false, package.path), dir.File(L"pkg.exe"));
  TestServer::Get().SetProxyAuthSchemes("Negotiate,NTLM");

  const std::vector<std::string> lines = ProxyLines(package.path);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ('-', lines[0].back()) << lines[0];  // the first request carries nothing
  const bool negotiated = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.size() > 7 && line.compare(line.size() - 7, 7, " NTLM/1") == 0;
  });
  EXPECT_TRUE(negotiated) << ::testing::PrintToString(lines);
  const auto typeThree = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find(" NTLM/3:") != std::string::npos;
  });
  if (typeThree != lines.end()) {
    EXPECT_EQ(0u, run.exitCode) << run.output;
  } else {
    // Wine without the user's cached credentials: SSPI cannot answer.
    EXPECT_EQ((std::vector<std::string>{"1001\t1\t", "1004\t94\tLibCurl"}), run.events);
  }
}

}  // namespace
