#pragma once
// The installer's configuration record: a plain value. app/ fills it once
// (built-in values, the configuration file "KorvelInstallerConfig.ini" beside
// the executable, then the command line; app/installer_config.h) and hands
// each part the values it needs. Nothing below app/ reads a process-wide
// instance.

#include <cstdint>
#include <string>

struct InstallerConfig {
  std::wstring AppName;
  std::wstring AppVersion;
  std::wstring ExeName;
  std::wstring DlAppNameSuffix;
  std::wstring DlAppVersion;
  std::wstring InstCmd;
  std::wstring DownloadUrl;
  int32_t DownloadType = 1;
  bool IsCheckNet = false;
  bool IsEnableAppSensors = true;
  // Always a finite number in [0, 1]: the progress split relies on it.
  double DownloadScale = 0.7;
  bool CurlAvailable = true;
  std::wstring AbGroup;
  int32_t LanguageIndex = -1;
  bool InsNew = false;
  // The support log file chosen with -log=PATH (command line only); empty:
  // the default file in %TEMP%\Quillon (Utils::StartLogFile).
  std::wstring LogPath;
};
