/*
 * Forwards every tracker operation to the held tracker, and runs the deferred start exactly once
 * before any forwarded call. Event operations go through Guarded, which swallows whatever the
 * tracker throws, while setLocale and getPrimaryDistinctId forward directly. FinishStart is
 * double-checked: an atomic flag gives a fast path, then the mutex is taken and the flag checked
 * again. The id of the starting thread lets calls made from inside the start go through without
 * locking the mutex that thread already holds. The destructor runs the start too, so the tracker's
 * own shutdown always comes after it.
 */
#include "telemetry/tracker/event_tracker_wrapper.h"

#include <windows.h>

#include <cstdio>

namespace korvel::telemetry {

EventTrackerWrapper::~EventTrackerWrapper() { FinishStart(); }

void EventTrackerWrapper::FinishStart() {
  // The acquire load pairs with the release store at the end, so a thread that sees true also sees
  // everything the start wrote.
  if (m_Started.load(std::memory_order_acquire)) return;
  // A re-entrant call from the thread running the start returns at once. Locking the non-recursive
  // mutex it already holds would deadlock.
  if (m_StartingThread.load() == ::GetCurrentThreadId()) return;
  std::lock_guard<std::mutex> lock(m_StartLock);
  // Relaxed is enough here because the mutex already orders this load after the earlier writer's
  // store.
  if (m_Started.load(std::memory_order_relaxed)) return;
  m_StartingThread.store(::GetCurrentThreadId());
  // A throwing start is swallowed and still counts as done, so it is never retried.
  try {
    if (m_Start) m_Start();
  } catch (...) {
  }
  // Drops whatever the start callable captured, now that it cannot run again.
  m_Start = nullptr;
  m_StartingThread.store(0);
  m_Started.store(true, std::memory_order_release);
}

template <typename Call>
void EventTrackerWrapper::Guarded(const char* operation, Call&& call) {
  // With no tracker nothing runs, not even the start.
  if (!m_Tracker) return;
  FinishStart();
  try {
    call(*m_Tracker);
  } catch (...) {
    // Logging gets its own catch so that a failing getLogger cannot escape. The message, for
    // example "Failed to trackClick", goes to stdout, and only when the tracker reports a logger.
    try {
      if (m_Tracker->getLogger()) {
        std::printf("Failed to %s\n", operation);
        std::fflush(stdout);
      }
    } catch (...) {
    }
  }
}

void EventTrackerWrapper::trackActivity(const ZrContextProperties& c) {
  Guarded("trackActivity", [&](EventTracker& t) { t.trackActivity(c); });
}
void EventTrackerWrapper::trackLaunch(const ZrContextProperties& c) {
  Guarded("trackLaunch", [&](EventTracker& t) { t.trackLaunch(c); });
}
void EventTrackerWrapper::trackLogin(const ZrEventLogin& login, bool success,
                                     const std::string& reason, const ZrContextProperties& c) {
  Guarded("trackLogin", [&](EventTracker& t) { t.trackLogin(login, success, reason, c); });
}
void EventTrackerWrapper::trackClick(const ZrEventClick& e, const ZrContextProperties& c) {
  Guarded("trackClick", [&](EventTracker& t) { t.trackClick(e, c); });
}
void EventTrackerWrapper::trackView(const ZrEventView& e, const ZrContextProperties& c) {
  Guarded("trackView", [&](EventTracker& t) { t.trackView(e, c); });
}
void EventTrackerWrapper::trackCashier(const ZrEventCashier& e, const ZrContextProperties& c) {
  Guarded("trackCashier", [&](EventTracker& t) { t.trackCashier(e, c); });
}
void EventTrackerWrapper::trackShare(const ZrEventShare& e, const ZrContextProperties& c) {
  Guarded("trackShare", [&](EventTracker& t) { t.trackShare(e, c); });
}
void EventTrackerWrapper::trackTask(const ZrEventTask& e, const ZrContextProperties& c) {
  Guarded("trackTask", [&](EventTracker& t) { t.trackTask(e, c); });
}
void EventTrackerWrapper::trackFile(const ZrEventFile& e, const ZrContextProperties& c) {
  Guarded("trackFile", [&](EventTracker& t) { t.trackFile(e, c); });
}
void EventTrackerWrapper::trackOrder(const ZrEventOrder& e, const ZrContextProperties& c) {
  Guarded("trackOrder", [&](EventTracker& t) { t.trackOrder(e, c); });
}
void EventTrackerWrapper::trackPayment(const ZrEventPayment& e, const ZrContextProperties& c) {
  Guarded("trackPayment", [&](EventTracker& t) { t.trackPayment(e, c); });
}
void EventTrackerWrapper::trackUninstall(const std::string& reason, const ZrContextProperties& c) {
  Guarded("trackUninstall", [&](EventTracker& t) { t.trackUninstall(reason, c); });
}
void EventTrackerWrapper::trackCrash(const std::string& reason) {
  Guarded("trackCrash", [&](EventTracker& t) { t.trackCrash(reason); });
}
void EventTrackerWrapper::trackUpdate(const ZrEventUpdate& e, const ZrContextProperties& c) {
  Guarded("trackUpdate", [&](EventTracker& t) { t.trackUpdate(e, c); });
}
void EventTrackerWrapper::trackAppOpenNotification(const ZrAppOpenNotification& e,
                                                   const ZrContextProperties& c) {
  Guarded("trackAppOpenNotification", [&](EventTracker& t) { t.trackAppOpenNotification(e, c); });
}

// Unlike the event operations, exceptions from the tracker propagate here, and the start runs even
// when no tracker is held.
void EventTrackerWrapper::setLocale(const std::string& locale) {
  FinishStart();
  if (m_Tracker) m_Tracker->setLocale(locale);
}

std::string EventTrackerWrapper::getPrimaryDistinctId() {
  FinishStart();
  // Returns an empty id when no tracker is held.
  return m_Tracker ? m_Tracker->getPrimaryDistinctId() : std::string();
}

}  // namespace korvel::telemetry
