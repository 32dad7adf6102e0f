#pragma once
// The tracker's life in the installer: created once at start, when
// telemetry is on, and released at the end of the main function. Main
// thread only.

#include "telemetry/tracker/tracker_config.h"

// Builds the configuration from the installer's identity and creates the
// tracker (an init that fails still leaves a tracker that accepts events).
void CreateTracker();
// Empties the tracker holder; the tracker shuts down once the last report
// that still uses it has returned.
void ReleaseTracker();

namespace korvel::telemetry {
// The installer's configuration record as the tracker gets it.
TrackerConfig InstallerTrackerConfig();
// Creates the tracker from the given configuration and stores it in the holder.
void CreateTrackerWith(const TrackerConfig& config);
}  // namespace korvel::telemetry
