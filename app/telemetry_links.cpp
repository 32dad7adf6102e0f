/*
 * Links the configuration and the download layer to telemetry. TrackerOptionsFor copies the
 * record's fields into the tracker's options, and DownloadFailureReports reports each download
 * failure for as long as it lives.
 */
#include "app/telemetry_links.h"

#include "telemetry/tracker/installer_reports.h"

korvel::telemetry::TrackerOptions TrackerOptionsFor(const InstallerConfig& config) {
  korvel::telemetry::TrackerOptions options;
  options.enabled = config.IsEnableAppSensors;
  options.appName = config.AppName;
  options.appNameSuffix = config.DlAppNameSuffix;
  options.appVersion = config.AppVersion;
  options.exeName = config.ExeName;
  options.dlAppVersion = config.DlAppVersion;
  return options;
}

DownloadFailureReports::DownloadFailureReports()
    : m_Listener([](const download::DownloadFailure& failure) {
        ReportTask(L"下载失败原因", 0.0f, failure.reason, {{L"AB", L"IN"}});
      }) {}
