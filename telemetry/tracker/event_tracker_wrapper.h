#pragma once
// The tracker as the installer holds it: every event operation runs inside a
// catch-everything block, so telemetry never disturbs the installer. Any
// thread.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "telemetry/tracker/event_tracker.h"

namespace korvel::telemetry {

class EventTrackerWrapper : public EventTracker {
 public:
  explicit EventTrackerWrapper(std::unique_ptr<EventTracker> tracker)
      : m_Tracker(std::move(tracker)) {}
  // A tracker whose start (its init: folders, settings, system facts) is
  // left for later: it runs once, on the thread of the first event
  // operation or of FinishStart, whichever comes first, and at the latest
  // when the wrapper goes, so the tracker's shutdown always follows it.
  // Operations of other threads wait for it. A start that throws leaves a
  // tracker that accepts events.
  EventTrackerWrapper(std::unique_ptr<EventTracker> tracker, std::function<void()> start)
      : m_Tracker(std::move(tracker)), m_Start(std::move(start)) {}
  ~EventTrackerWrapper() override;

  // Runs the start now unless it has run. Any thread.
  void FinishStart();

  void trackActivity(const ZrContextProperties& context) override;
  void trackLaunch(const ZrContextProperties& context) override;
  void trackLogin(const ZrEventLogin& login, bool success, const std::string& reason,
                  const ZrContextProperties& context) override;
  void trackClick(const ZrEventClick& click, const ZrContextProperties& context) override;
  void trackView(const ZrEventView& view, const ZrContextProperties& context) override;
  void trackCashier(const ZrEventCashier& cashier, const ZrContextProperties& context) override;
  void trackShare(const ZrEventShare& share, const ZrContextProperties& context) override;
  void trackTask(const ZrEventTask& task, const ZrContextProperties& context) override;
  void trackFile(const ZrEventFile& file, const ZrContextProperties& context) override;
  void trackOrder(const ZrEventOrder& order, const ZrContextProperties& context) override;
  void trackPayment(const ZrEventPayment& payment, const ZrContextProperties& context) override;
  void trackUninstall(const std::string& reason, const ZrContextProperties& context) override;
  void trackCrash(const std::string& reason) override;
  void trackUpdate(const ZrEventUpdate& update, const ZrContextProperties& context) override;
  void trackAppOpenNotification(const ZrAppOpenNotification& notification,
                                const ZrContextProperties& context) override;
  // Forwarded without a catch.
  void setLocale(const std::string& locale) override;
  std::string getPrimaryDistinctId() override;
  // The wrapper has no logger of its own.
  TrackLogger* getLogger() override { return nullptr; }

  EventTracker* Held() const { return m_Tracker.get(); }

 private:
  template <typename Call>
  void Guarded(const char* operation, Call&& call);

  std::unique_ptr<EventTracker> m_Tracker;
  std::function<void()> m_Start;
  std::atomic<bool> m_Started{false};
  // The thread inside the start: an operation it makes itself (a crash
  // report from the crash filter) goes on without the start.
  std::atomic<unsigned long> m_StartingThread{0};
  std::mutex m_StartLock;
};

}  // namespace korvel::telemetry
