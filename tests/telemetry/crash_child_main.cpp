// telemetry_crash_child.exe COLLECTOR_URL DATA_DIR
// Starts the tracker, reports a view and a crash, and is terminated right
// after the crash report returns, as a crashing installer is: whatever the
// crash report did not deliver by then is lost.
#include <winsock2.h>
#include <windows.h>

#include <curl/curl.h>

#include "telemetry/tracker/installer_reports.h"
#include "telemetry/tracker/tracker_factory.h"
#include "util/system_probes.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  curl_global_init(CURL_GLOBAL_ALL);
  korvel::telemetry::TrackerOptions options;
  options.appName = L"Quillon";
  options.appNameSuffix = L".downloader";
  options.appVersion = L"1.7.9";
  options.exeName = L"telemetry_crash_child.exe";
  korvel::telemetry::TrackerConfig config = korvel::telemetry::InstallerTrackerConfig(options);
  config.serverUrl = Utils::WideToMultiByte(argv[1], CP_UTF8);
  config.dataFolder = argv[2];
  korvel::telemetry::CreateTrackerWith(config);
  ReportView({{L"AB", L"IN"}});
  ReportCrash();
  ::TerminateProcess(::GetCurrentProcess(), 3);
  return 0;
}
