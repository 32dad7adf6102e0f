#pragma once
// What app/ hands telemetry: the tracker's options from the configuration
// record, and the download failures the download layer names.

#include "download/failure_events.h"
#include "telemetry/tracker/tracker_factory.h"
#include "util/installer_config.h"

korvel::telemetry::TrackerOptions TrackerOptionsFor(const InstallerConfig& config);

// While it lives, every download failure becomes the task report
// "下载失败原因" (AB "IN") with the failure's reason, on the thread that
// names it.
class DownloadFailureReports {
 public:
  DownloadFailureReports();

 private:
  download::ScopedDownloadFailureListener m_Listener;
};
