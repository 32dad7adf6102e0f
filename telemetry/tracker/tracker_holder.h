#pragma once
// The process-wide tracker holder. Written by the tracker's creation and
// release on the main thread; read by reports from any thread. A reader gets
// its own reference, so a tracker lives until the last running report that
// holds it has returned.

#include <functional>
#include <memory>

#include "telemetry/tracker/event_tracker.h"

namespace korvel::telemetry {

// Stores the tracker; an empty pointer empties the holder. The previous
// tracker is released outside the holder's lock (its destructor may flush).
void SetTrackerHolder(std::shared_ptr<EventTracker> tracker);
// The held tracker, empty when none. May be called from any thread.
std::shared_ptr<EventTracker> GetTrackerHolder();

// Tests only: runs body while holding the holder's lock, as a report does
// while it takes the tracker (a crash inside body crashes with it held).
void RunHoldingTrackerLockForTesting(const std::function<void()>& body);

}  // namespace korvel::telemetry
