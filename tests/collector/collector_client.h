#pragma once
// Client of the stand-in telemetry collector (tests/collector) for the C++
// tests. The test bed starts the collector and names its port file in
// QUILLON_COLLECTOR_PORTFILE. Each test uses a channel of its own, so tests
// that run at the same time do not see each other's records. A failing
// control request ends the test program, since no test can go on without the
// collector.

#include <string>
#include <vector>

class CollectorChannel {
 public:
  // A fresh channel: its records, script and log are reset.
  explicit CollectorChannel(const std::string& name);

  // "http://localhost:PORT/c/NAME/sa?project=pc" (HTTPS on the TLS port).
  std::string Url() const;
  std::string HttpsUrl() const;

  // One scripted answer for the next POST: "status=500", "status=302&location=/x",
  // "delay_ms=4500" (answered late, nothing counts as delivered), "drop=1".
  void Script(const std::string& stepQuery);
  // Every accepted record, one JSON text per line, as it arrived.
  std::string RecordsText() const;
  std::vector<std::string> Records() const;
  // One line per POST: "STATUS<TAB>RECORDS<TAB>User-Agent<TAB>Content-Type",
  // STATUS also "drop" or "delay", RECORDS "-" when nothing was accepted.
  std::vector<std::string> Log() const;

  // A URL on which nothing listens (a collector that is down).
  static std::string DeadUrl();

 private:
  std::string Control(const std::string& command, const std::string& rest) const;
  std::string m_Name;
};
