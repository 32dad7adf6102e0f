#include "app/installer_config.h"

#include <shlwapi.h>
#include <windows.h>

#include <cmath>
#include <limits>

#include "util/command_line_args.h"
#include "util/text.h"

#ifndef QUILLON_DEFAULT_DOWNLOAD_URL
#error "QUILLON_DEFAULT_DOWNLOAD_URL must be defined by the build"
#endif
// The project version of the top-level CMakeLists.txt, the same as in the
// programs' version resource.
#ifndef QUILLON_APP_VERSION
#error "QUILLON_APP_VERSION must be defined by the build"
#endif

namespace {

constexpr wchar_t kConfigFileName[] = L"KorvelInstallerConfig.ini";
constexpr wchar_t kSection[] = L"Install";
// Profile texts longer than this minus one are cut.
constexpr DWORD kProfileTextChars = 260;

std::wstring ReadProfileText(const std::wstring& file, const wchar_t* key,
                             const wchar_t* missingValue) {
  wchar_t buffer[kProfileTextChars] = {};
  const DWORD length = GetPrivateProfileStringW(kSection, key, missingValue, buffer,
                                                kProfileTextChars, file.c_str());
  return std::wstring(buffer, length);
}

// Replaces GetPrivateProfileIntW, whose result wraps for numbers outside 32
// bits: the same decimal reading and clamping as the command line. An empty
// value counts as missing, as it does for the profile integer read.
int32_t ReadProfileInt(const std::wstring& file, const wchar_t* key, int32_t missingValue) {
  const std::wstring text = ReadProfileText(file, key, L"");
  if (text.empty()) return missingValue;
  int32_t value = 0;
  return Utils::ParseLeadingInt(text, value) ? value : 0;
}

// The progress split needs a share between 0 and 1: NaN gives the fallback,
// anything else (infinities included) is clamped into the range.
double SaneDownloadScale(double value, double fallback) {
  if (std::isnan(value)) return fallback;
  if (value < 0.0) return 0.0;
  if (value > 1.0) return 1.0;
  return value;
}

// "C:\dir\setup.exe" -> "setup.exe" and "C:\dir\".
void SplitExePath(const std::wstring& exePath, std::wstring& folder, std::wstring& fileName) {
  const size_t slash = exePath.find_last_of(L"\\/");
  if (slash == std::wstring::npos) {
    folder.clear();
    fileName = exePath;
  } else {
    folder = exePath.substr(0, slash + 1);
    fileName = exePath.substr(slash + 1);
  }
}

// A profile path without a folder would be looked up in the Windows directory.
std::wstring ConfigFilePath(const std::wstring& folder) {
  const std::wstring path = folder + kConfigFileName;
  const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return path;
  std::wstring full(needed, L'\0');
  const DWORD written = GetFullPathNameW(path.c_str(), needed, &full[0], nullptr);
  if (written == 0 || written >= needed) return path;
  full.resize(written);
  return full;
}

}  // namespace

std::wstring DefaultDownloadUrl() { return L"" QUILLON_DEFAULT_DOWNLOAD_URL; }

void LoadConfiguration(InstallerConfig& config) {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  LoadConfiguration(config, std::wstring(path, length));
}

void LoadConfiguration(InstallerConfig& config, const std::wstring& exePath) {
  config = InstallerConfig();
  config.AppName = L"Quillon";
  config.AppVersion = L"" QUILLON_APP_VERSION;
  config.ExeName = L"NULL";
  config.DlAppNameSuffix = L".downloader";
  config.AbGroup = L"IN";
  config.DownloadUrl = ExpandDownloadRoute(DefaultDownloadUrl());

  std::wstring folder;
  SplitExePath(exePath, folder, config.ExeName);
  const std::wstring file = ConfigFilePath(folder);
  if (PathFileExistsW(file.c_str())) {
    config.DownloadUrl =
        ExpandDownloadRoute(ReadProfileText(file, L"DownloadUrl", DefaultDownloadUrl().c_str()));
    config.DownloadType = ReadProfileInt(file, L"DownloadType", 1);
    config.IsCheckNet = ReadProfileText(file, L"IsCheckNet", L"true") == L"true";
    config.IsEnableAppSensors = ReadProfileText(file, L"IsEnableAppSensors", L"true") == L"true";
    config.DlAppNameSuffix = ReadProfileText(file, L"DlAppNameSuffix", L".downloader");
    config.DlAppVersion = ReadProfileText(file, L"m_DlAppVersion", L"");
    double scale = 0.0;
    if (!Utils::ParseLeadingDouble(ReadProfileText(file, L"DownloadScale", L"0.7"), scale))
      scale = 0.0;
    config.DownloadScale = SaneDownloadScale(scale, 0.0);
    config.InstCmd = ReadProfileText(file, L"InstCmd", L"");
  }

  config.AppName = L"Quillon";
  config.AppVersion = L"" QUILLON_APP_VERSION;
}

void ApplyCommandLine(InstallerConfig& config, const wchar_t* commandLine) {
  if (commandLine == nullptr) return;
  const Utils::CommandLineArgs args(commandLine);
  if (args.Has(L"-downloadurl"))
    config.DownloadUrl = ExpandDownloadRoute(args.GetString(L"-downloadurl"));
  if (args.Has(L"-downloadtype")) config.DownloadType = args.GetInt(L"-downloadtype");
  if (args.Has(L"-downloadscale")) {
    config.DownloadScale = SaneDownloadScale(
        args.GetDouble(L"-downloadscale", std::numeric_limits<double>::quiet_NaN()),
        config.DownloadScale);
  }
  if (args.Has(L"-ischecknet")) config.IsCheckNet = args.GetBool(L"-ischecknet");
  if (args.Has(L"-isenableappsensors"))
    config.IsEnableAppSensors = args.GetBool(L"-isenableappsensors");
  if (args.Has(L"-dlappnamesuffix")) config.DlAppNameSuffix = args.GetString(L"-dlappnamesuffix");
  if (args.Has(L"-dlappversion")) config.DlAppVersion = args.GetString(L"-dlappversion");
  if (args.Has(L"-instcmd")) config.InstCmd = args.GetString(L"-instcmd");
  if (args.Has(L"-language")) config.LanguageIndex = args.GetInt(L"-language");
  if (args.Has(L"-insnew")) config.InsNew = args.GetBool(L"-insnew");
  if (args.Has(L"-log")) config.LogPath = args.GetString(L"-log");
}

InstallerConfig& GetInstallerConfig() {
  // A function-local static, so that users in other translation units that run
  // during static initialisation still find the record loaded.
  static InstallerConfig config = [] {
    InstallerConfig loaded;
    LoadConfiguration(loaded);
    return loaded;
  }();
  return config;
}

namespace {
// Loads the record before the program entry even when nothing asks for it
// during static initialisation.
[[maybe_unused]] const InstallerConfig& g_loadedBeforeEntry = GetInstallerConfig();
}  // namespace
