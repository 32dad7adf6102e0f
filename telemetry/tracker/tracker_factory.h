#pragma once
// The tracker's life in the installer: created once at start, when
// telemetry is on, and released at the end of the main function. Main
// thread only.

#include <string>

#include "telemetry/tracker/tracker_config.h"

namespace korvel::telemetry {

// What app/ hands the tracker from the installer's configuration record.
struct TrackerOptions {
  bool enabled = true;  // the telemetry switch
  std::wstring appName;
  std::wstring appNameSuffix;  // appended to appName in the tracker's app name
  std::wstring appVersion;
  std::wstring exeName;  // the installer's own file name
  std::wstring dlAppVersion;
};

// The tracker's configuration for the installer with these options.
TrackerConfig InstallerTrackerConfig(const TrackerOptions& options);
// Creates the tracker from the given configuration and stores it in the holder.
// With startLater its start (folders, settings, system facts) waits for the
// first event or FinishTrackerStart (event_tracker_wrapper.h).
void CreateTrackerWith(const TrackerConfig& config, bool startLater = false);
// Runs the held tracker's start now unless it has run; nothing without one.
void FinishTrackerStart();

}  // namespace korvel::telemetry

// Switches the reports (installer_reports.h) to options.enabled and, when
// telemetry is on, creates the tracker (an init that fails still leaves a
// tracker that accepts events), with startLater as in CreateTrackerWith.
void CreateTracker(const korvel::telemetry::TrackerOptions& options, bool startLater = false);
// Empties the tracker holder; the tracker shuts down once the last report
// that still uses it has returned.
void ReleaseTracker();
