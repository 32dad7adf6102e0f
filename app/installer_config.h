#pragma once
// Loading the configuration record (util/installer_config.h): built-in
// values, then the configuration file "KorvelInstallerConfig.ini" beside the
// executable, then the command line.

#include <string>

#include "util/installer_config.h"

// Numbers that do not fit (DownloadType, LanguageIndex) are clamped to the
// 32-bit range. A DownloadScale outside [0, 1] is clamped into it; one that
// is not a number gives 0 from the file and keeps the previous value on the
// command line.

// Built-in values, then the file beside the running executable.
void LoadConfiguration(InstallerConfig& config);
// The same for an executable at the given full path (tests, QuillonProbe).
void LoadConfiguration(InstallerConfig& config, const std::wstring& exePath);
// Overlays the options of a full command line (GetCommandLineW form).
void ApplyCommandLine(InstallerConfig& config, const wchar_t* commandLine);
// The display level a command line asks for: None for -silent=true (exact
// value) or an element that is exactly /S or /quiet (case-sensitive, no
// value), else Full. Read before anything else of the command line, as the
// single-instance answer depends on it.
DisplayLevel DisplayLevelOf(const wchar_t* commandLine);

// The process-wide record of app/, loaded before the program entry runs.
// Written only on the main thread before the main window exists. Only app/
// (and the tools and tests) use it; every other part gets the values it
// needs from app/.
InstallerConfig& GetInstallerConfig();

// The build-time package address used when neither the file nor the command
// line names one, before route expansion.
std::wstring DefaultDownloadUrl();

// "${ROUTE}" replaced by the download route of the running Windows.
std::wstring ExpandDownloadRoute(const std::wstring& url);
