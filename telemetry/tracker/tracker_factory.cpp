#include "telemetry/tracker/tracker_factory.h"

#include <windows.h>

#include <memory>

#include "app/installer_config.h"
#include "telemetry/tracker/event_tracker_impl.h"
#include "telemetry/tracker/event_tracker_wrapper.h"
#include "telemetry/tracker/tracker_holder.h"
#include "util/system_probes.h"

namespace korvel::telemetry {

TrackerConfig InstallerTrackerConfig() {
  const InstallerConfig& installer = GetInstallerConfig();
  auto utf8 = [](const std::wstring& text) { return Utils::WideToMultiByte(text, CP_UTF8); };
  TrackerConfig config;
  config.appName = utf8(installer.AppName + installer.DlAppNameSuffix);
  config.appVersion = utf8(installer.AppVersion);
  config.appStore = utf8(installer.ExeName);
  config.dlAppId = utf8(installer.AppName);
  config.dlAppVersion = utf8(installer.DlAppVersion);
  config.edition = 0;
  return config;
}

void CreateTrackerWith(const TrackerConfig& config) {
  auto tracker = std::make_unique<EventTrackerImpl>(config);
  try {
    tracker->init();
  } catch (...) {
    // Kept: events are accepted and go nowhere while no SDK instance exists.
  }
  SetTrackerHolder(std::make_shared<EventTrackerWrapper>(std::move(tracker)));
}

}  // namespace korvel::telemetry

void CreateTracker() {
  if (!GetInstallerConfig().IsEnableAppSensors) return;
  korvel::telemetry::CreateTrackerWith(korvel::telemetry::InstallerTrackerConfig());
}

void ReleaseTracker() {
  if (!GetInstallerConfig().IsEnableAppSensors) return;
  korvel::telemetry::SetTrackerHolder(nullptr);
}
