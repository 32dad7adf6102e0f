#include "telemetry/tracker/tracker_holder.h"

#include <mutex>
#include <utility>

namespace korvel::telemetry {
namespace {

// Both constant-initialised: usable from any static initialiser.
std::mutex g_holderLock;
std::shared_ptr<EventTracker> g_holder;

}  // namespace

void SetTrackerHolder(std::shared_ptr<EventTracker> tracker) {
  {
    std::lock_guard<std::mutex> lock(g_holderLock);
    g_holder.swap(tracker);
  }
  // `tracker` now holds the previous one and releases it here, unlocked.
}

std::shared_ptr<EventTracker> GetTrackerHolder() {
  std::lock_guard<std::mutex> lock(g_holderLock);
  return g_holder;
}

void RunHoldingTrackerLockForTesting(const std::function<void()>& body) {
  std::lock_guard<std::mutex> lock(g_holderLock);
  body();
}

}  // namespace korvel::telemetry
