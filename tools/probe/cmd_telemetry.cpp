// QuillonProbe.exe telemetry --collector URL [--data-dir DIR] REPORT...
// Creates the tracker as the installer does (identity from the configuration
// beside this executable; no tracker when it switches telemetry off), with
// the given collector, and makes the reports in order, each with the A/B
// value "IN":
//   view                      the installation page view
//   click LABEL               a button click
//   task NAME ELAPSED [REASON]  a task report, ELAPSED in seconds
//   crash                     the crash report (sent at once)
// Then releases the tracker (settings saved, pending records flushed, the
// rest kept for the next run) and exits 0. Without --data-dir the telemetry
// files go where the installer's would. Bad arguments: usage on stderr, exit
// code 2.
#include <winsock2.h>
#include <windows.h>

#include <curl/curl.h>

#include <cmath>
#include <cstdio>
#include <cwchar>
#include <functional>
#include <string>
#include <vector>

#include "app/installer_config.h"
#include "app/telemetry_links.h"
#include "telemetry/tracker/installer_reports.h"
#include "telemetry/tracker/tracker_factory.h"
#include "tools/probe/probe_commands.h"
#include "util/system_probes.h"

namespace probe {
namespace {

const char kUsage[] =
    "usage: QuillonProbe.exe telemetry --collector URL [--data-dir DIR] REPORT...\n"
    "  REPORT: view | click LABEL | task NAME ELAPSED [REASON] | crash\n";

bool IsReportWord(const std::wstring& word) {
  return word == L"view" || word == L"click" || word == L"task" || word == L"crash";
}

bool ParseSeconds(const std::wstring& text, float& seconds) {
  if (text.empty()) return false;
  wchar_t* end = nullptr;
  const double value = std::wcstod(text.c_str(), &end);
  if (*end != L'\0' || !std::isfinite(value)) return false;
  seconds = static_cast<float>(value);
  return true;
}

// The reports, parsed before anything runs so that bad arguments make none.
bool ParseReports(const std::vector<std::wstring>& args, size_t at,
                  std::vector<std::function<void()>>& reports) {
  const ReportExtra ab = {{L"AB", L"IN"}};
  while (at < args.size()) {
    const std::wstring& word = args[at++];
    if (word == L"view") {
      reports.push_back([ab] { ReportView(ab); });
    } else if (word == L"crash") {
      reports.push_back([] { ReportCrash(); });
    } else if (word == L"click") {
      if (at >= args.size()) return false;
      const std::wstring label = args[at++];
      reports.push_back([ab, label] { ReportClick(ab, label); });
    } else if (word == L"task") {
      if (at + 1 >= args.size()) return false;
      const std::wstring name = args[at++];
      float elapsed = 0;
      if (!ParseSeconds(args[at++], elapsed)) return false;
      std::wstring reason;
      if (at < args.size() && !IsReportWord(args[at])) reason = args[at++];
      reports.push_back([ab, name, elapsed, reason] { ReportTask(name, elapsed, reason, ab); });
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

int RunTelemetry(const std::vector<std::wstring>& args) {
  std::wstring collector, dataDir;
  size_t at = 0;
  while (at + 1 < args.size() && args[at].compare(0, 2, L"--") == 0) {
    if (args[at] == L"--collector") {
      collector = args[at + 1];
    } else if (args[at] == L"--data-dir") {
      dataDir = args[at + 1];
    } else {
      break;
    }
    at += 2;
  }
  std::vector<std::function<void()>> reports;
  if (collector.empty() || !ParseReports(args, at, reports)) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  const CURLcode curlInit = curl_global_init(CURL_GLOBAL_ALL);
  const korvel::telemetry::TrackerOptions options = TrackerOptionsFor(GetInstallerConfig());
  if (options.enabled) {
    korvel::telemetry::TrackerConfig config = korvel::telemetry::InstallerTrackerConfig(options);
    config.serverUrl = Utils::WideToMultiByte(collector, CP_UTF8);
    config.dataFolder = dataDir;
    korvel::telemetry::CreateTrackerWith(config);
  }
  for (const auto& report : reports) report();
  ReleaseTracker();
  if (curlInit == CURLE_OK) curl_global_cleanup();
  return 0;
}

}  // namespace probe
