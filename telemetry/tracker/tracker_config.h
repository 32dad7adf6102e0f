#pragma once
// What the installer tells the tracker at its start. Texts are UTF-8.

#include <cstdint>
#include <string>

namespace korvel::telemetry {

struct TrackerConfig {
  std::string appName;     // required
  std::string appVersion;  // required
  std::string appStore;    // required
  std::string dlAppId;
  std::string dlAppVersion;
  std::string reserved;   // not read
  std::wstring logPath;   // track log; empty selects the default
  int32_t edition = 0;    // 0 "china", 1 "overseas"
  std::string serverUrl;  // collector; empty selects the build's default
  // The telemetry data folder; empty selects the per-machine layout (tools).
  std::wstring dataFolder;
};

// The build's default collector URL.
std::string DefaultCollectorUrl();

}  // namespace korvel::telemetry
