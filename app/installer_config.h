#pragma once
// The one process-wide configuration record: built-in values, then the
// configuration file "KorvelInstallerConfig.ini" beside the executable, then
// the command line. Written only on the main thread before the main window
// exists; afterwards read-only except CurlAvailable and LanguageIndex.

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

  // Numbers that do not fit (DownloadType, LanguageIndex) are clamped to the
  // 32-bit range. A DownloadScale outside [0, 1] is clamped into it; one that
  // is not a number gives 0 from the file and keeps the previous value on the
  // command line.

  // Built-in values, then the file beside the running executable.
  void LoadConfiguration();
  // The same for an executable at the given full path (tests, QuillonProbe).
  void LoadConfiguration(const std::wstring& exePath);
  // Overlays the options of a full command line (GetCommandLineW form).
  void ApplyCommandLine(const wchar_t* commandLine);
};

// The process-wide record, loaded before the program entry runs.
InstallerConfig& GetInstallerConfig();

// The build-time package address used when neither the file nor the command
// line names one, before route expansion.
std::wstring DefaultDownloadUrl();

// "${ROUTE}" replaced by the download route of the running Windows.
std::wstring ExpandDownloadRoute(const std::wstring& url);
