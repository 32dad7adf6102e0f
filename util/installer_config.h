#pragma once
// The installer's configuration record: a plain value. app/ fills it once
// (built-in values, the configuration file "KorvelInstallerConfig.ini" beside
// the executable, then the command line; app/installer_config.h) and hands
// each part the values it needs. Nothing below app/ reads a process-wide
// instance.

#include <cstdint>
#include <string>

// Whether the run may show anything: the one switch every window, prompt and
// message box of the run asks. None: no window of any kind, no prompt, no
// product start, no browser; the result is the exit code.
enum class DisplayLevel { Full, None };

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

  // -silent=true, /S or /quiet (command line only).
  DisplayLevel Display = DisplayLevel::Full;
  // -dir=PATH: the folder as typed on the custom page (the product folder
  // name is appended when it is used). HasInstallDir tells an empty value
  // from a missing option.
  bool HasInstallDir = false;
  std::wstring InstallDir;
  // -desktopshortcut and -quicklaunch: the package's -dsc and -ssc.
  bool DesktopShortcut = true;
  bool QuickLaunch = true;
};
