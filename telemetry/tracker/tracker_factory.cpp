/*
 * Builds the installer's tracker configuration, wraps an EventTrackerImpl whose init becomes the
 * wrapper's deferred start, and publishes the wrapper in the process-wide holder.
 */
#include "telemetry/tracker/tracker_factory.h"

#include <windows.h>

#include <memory>

#include "telemetry/tracker/event_tracker_impl.h"
#include "telemetry/tracker/event_tracker_wrapper.h"
#include "telemetry/tracker/installer_reports.h"
#include "telemetry/tracker/tracker_holder.h"
#include "util/system_probes.h"

namespace korvel::telemetry {

TrackerConfig InstallerTrackerConfig(const TrackerOptions& options) {
  auto utf8 = [](const std::wstring& text) { return Utils::WideToMultiByte(text, CP_UTF8); };
  TrackerConfig config;
  // The suffix is appended to the name, so "Foo" plus "X" gives "FooX", while dlAppId keeps the
  // unsuffixed "Foo".
  config.appName = utf8(options.appName + options.appNameSuffix);
  config.appVersion = utf8(options.appVersion);
  config.appStore = utf8(options.exeName);
  config.dlAppId = utf8(options.appName);
  config.dlAppVersion = utf8(options.dlAppVersion);
  config.edition = 0;
  return config;
}

void CreateTrackerWith(const TrackerConfig& config, bool startLater) {
  auto tracker = std::make_unique<EventTrackerImpl>(config);
  // The raw pointer stays valid inside the start because the wrapper owns the tracker and runs the
  // start no later than its own destructor.
  EventTrackerImpl* impl = tracker.get();
  // A start that throws keeps the tracker: events are accepted and go
  // nowhere while no SDK instance exists.
  auto wrapper = std::make_shared<EventTrackerWrapper>(std::move(tracker), [impl] { impl->init(); });
  if (!startLater) wrapper->FinishStart();
  SetTrackerHolder(std::move(wrapper));
}

void FinishTrackerStart() {
  const std::shared_ptr<EventTracker> held = GetTrackerHolder();
  // A held tracker that is not a wrapper, or an empty holder, is left alone.
  if (auto* wrapper = dynamic_cast<EventTrackerWrapper*>(held.get())) wrapper->FinishStart();
}

}  // namespace korvel::telemetry

void CreateTracker(const korvel::telemetry::TrackerOptions& options, bool startLater) {
  // The switch is set before the early return, so turning telemetry off also silences the reports.
  SetReportsEnabled(options.enabled);
  if (!options.enabled) return;
  korvel::telemetry::CreateTrackerWith(korvel::telemetry::InstallerTrackerConfig(options),
                                       startLater);
}

void ReleaseTracker() { korvel::telemetry::SetTrackerHolder(nullptr); }
