#pragma once

// Client of the scripted loopback HTTP test server (tests/server/test_http_server.py)
// for the C++ tests. The test bed starts the server and names its port file in
// the environment variable QUILLON_TEST_SERVER_PORTFILE.
//
// Every call is a blocking control request on its own connection; calls may be
// made from any thread. A failing control request ends the test program with a
// message on stderr, since no test can go on without the server.

#include <cstdint>
#include <string>
#include <vector>

class TestServer {
 public:
  // Reads the port file on first use.
  static TestServer& Get();

  std::string HttpBase() const;   // "http://localhost:PORT"
  std::string HttpsBase() const;  // "https://localhost:PORT", or "" without TLS
  int HttpPort() const { return httpPort_; }
  int HttpsPort() const { return httpsPort_; }
  // The port that acts as a forward proxy asking for credentials (407); the
  // plain HTTP port is a forward proxy that asks for none. 0 when absent.
  int AuthProxyPort() const { return authProxyPort_; }

  // Registers (or replaces) a virtual resource; returns the lower-case hex MD5
  // of its content ("-" above 256 MiB). A "{md5}" in path is replaced by that
  // MD5 ("{MD5}" by its upper-case form).
  std::string Add(const std::string& path, int64_t size, int seed = 1);
  // The same with the validators the server sends for it (ETag with its
  // quotes, Last-Modified as a date; "" sends none). Add gives every resource
  // a strong ETag made from its content and a fixed Last-Modified.
  std::string AddWithValidators(const std::string& path, int64_t size, int seed,
                                const std::string& etag, const std::string& lastModified);
  // The same with its first zeros bytes zero, so that a test can keep them
  // in a sparse file; the ETag (above 256 MiB) names them too.
  std::string AddZeroPrefixed(const std::string& path, int64_t size, int seed, int64_t zeros);
  // Registers (or replaces) a resource with the bytes of a file on the
  // server's machine (a Unix path), padded with zero bytes up to minSize;
  // returns its MD5. "{md5}" in path as for Add.
  std::string AddFile(const std::string& path, const std::string& unixFile, int64_t minSize = 0);
  // Queues one scripted answer for path, e.g. "close_after=300000" or
  // "status=302&location=/x/y" (values already URL-escaped by the caller).
  void Script(const std::string& path, const std::string& stepQuery);
  // Sets the answer used once the script queue of path is empty; "" restores
  // plain serving.
  void Default(const std::string& path, const std::string& stepQuery);
  // Requests seen for path ("" for all), oldest first: "GET /p bytes=0-99",
  // "HEAD /p -".
  std::vector<std::string> Log(const std::string& path);
  // The same with the value of one request header after a tab ("-" when the
  // request had none): "GET /p bytes=300-\t\"abc\"" for "If-Range".
  std::vector<std::string> LogWithHeader(const std::string& path, const std::string& header);
  // Requests that came in proxy form (absolute URL or CONNECT), oldest first:
  // "GET http://host/p -", "CONNECT host:443 NTLM/3:user".
  std::vector<std::string> ProxyLog();
  // Schemes the authenticating proxy offers, e.g. "NTLM" or "Negotiate,NTLM".
  void SetProxyAuthSchemes(const std::string& schemes);
  // Forgets all resources, scripts, defaults and the logs.
  void Reset();
  // Raw control call, e.g. Get("/_control/log"); returns the answer body.
  std::string Get(const std::string& controlPathAndQuery);

  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

 private:
  TestServer();
  static std::string Escape(const std::string& text);
  std::string PathCall(const char* command, const std::string& path, const std::string& rest);

  int httpPort_ = 0;
  int httpsPort_ = 0;
  int authProxyPort_ = 0;
};
