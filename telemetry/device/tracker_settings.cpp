/*
 * Decides where the telemetry data folder, the settings INI and the track log live, and keeps the
 * machine's identity in the INI's [Base] section through the Windows profile functions.
 * PrepareFolders must run first, because loading, saving, reconciling and the uninstall info all
 * act on settingsPath. ReconcileIdentity then compares the stored collector URL with the one in
 * use.
 */
#include "telemetry/device/tracker_settings.h"

#include <windows.h>
#include <shlobj.h>

#include <vector>

#include "telemetry/device/device_facts.h"
#include "telemetry/device/system_info.h"
#include "util/system_facts.h"
#include "util/system_probes.h"

namespace korvel::telemetry {
namespace {

constexpr wchar_t kBase[] = L"Base";

bool PathExists(const std::wstring& path) {
  return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::wstring Slashes(std::wstring path) {
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  return path;
}

std::wstring Wide(const std::string& utf8) { return Utils::MultiByteToWide(utf8, CP_UTF8); }
std::string Utf8(const std::wstring& wide) { return Utils::WideToMultiByte(wide, CP_UTF8); }

}  // namespace

std::wstring ReadProfileString(const std::wstring& file, const wchar_t* section, const wchar_t* key,
                               const wchar_t* fallback) {
  std::vector<wchar_t> buffer(128, L'\0');
  for (;;) {
    const DWORD got = ::GetPrivateProfileStringW(section, key, fallback, buffer.data(),
                                                 static_cast<DWORD>(buffer.size()), file.c_str());
    // A value that filled the buffer may have been cut: read it again larger.
    if (got + 1 < buffer.size() || buffer.size() >= (1u << 20)) {
      return std::wstring(buffer.data(), got);
    }
    buffer.assign(buffer.size() * 2, L'\0');
  }
}

// The member is declared before m_TrackLogConfigured, so it already holds the moved path when it
// is tested; this-> selects the member over the parameter of the same name.
TrackerSettings::TrackerSettings(std::wstring trackLogPath)
    : trackLogPath(std::move(trackLogPath)), m_TrackLogConfigured(!this->trackLogPath.empty()) {}

std::wstring TrackerSettings::GetDataRoot() {
  const Utils::NtVersionNumbers v = Utils::CurrentSystemFacts().QueryNtVersion();
  // Only 6.1 and later choose local application data; 6.0, older versions and a failed version
  // query choose the all-users documents.
  const bool sevenOrLater =
      v.libraryLoaded && v.functionFound && (v.major > 6 || (v.major == 6 && v.minor != 0));
  DeviceFacts& facts = CurrentDeviceFacts();
  const std::wstring folder =
      facts.ShellFolder(sevenOrLater ? CSIDL_LOCAL_APPDATA : CSIDL_COMMON_DOCUMENTS);
  if (folder.empty()) return L"";
  return facts.ShortPath(folder);
}

std::wstring TrackerSettings::GetOverridePath() {
  std::wstring folder = Slashes(CurrentDeviceFacts().ModulePath());
  const size_t slash = folder.rfind(L'\\');
  folder = slash == std::wstring::npos ? L"" : folder.substr(0, slash + 1);
  if (folder.empty() || folder.back() != L'\\') folder += L'\\';
  const std::wstring setIni = folder + L"Set.ini";
  if (!PathExists(setIni)) return L"";
  return Slashes(ReadProfileString(setIni, L"Install", L"ZUZurevivAzazudizaIni"));
}

bool TrackerSettings::CreateFolderPath(const std::wstring& path) {
  if (PathExists(path)) return true;
  std::wstring full = Slashes(path);
  if (full.empty()) return false;
  if (full.back() != L'\\') full += L'\\';
  // A UNC path's "\\server\share\" exists or cannot be made.
  size_t skip = full.compare(0, 2, L"\\\\") == 0 ? 4 : 0;
  for (size_t at = full.find(L'\\'); at != std::wstring::npos; at = full.find(L'\\', at + 1)) {
    if (skip > 0) {
      --skip;
      continue;
    }
    // For "C:\a\b", the prefixes "C:\", "C:\a\" and "C:\a\b\" are visited in turn; the first is
    // skipped and the others are created. A failed creation counts only while the folder is still
    // absent, so a folder made meanwhile by another process is accepted.
    const std::wstring prefix = full.substr(0, at + 1);
    // Drive roots ("C:\") and a leading "\" exist or cannot be made.
    if (prefix.size() <= 3 || PathExists(prefix)) continue;
    if (!::CreateDirectoryW(prefix.c_str(), nullptr) && !PathExists(prefix)) return false;
  }
  return true;
}

void TrackerSettings::PrepareFolders(const std::string& appName, const std::wstring& folder) {
  const std::wstring app = Wide(appName);
  settingsPath = GetOverridePath();
  if (settingsPath.find_first_of(L"\\/") == std::wstring::npos) {
    if (!folder.empty()) {
      dataFolder = folder;
      if (dataFolder.back() != L'\\') dataFolder += L'\\';
      CreateFolderPath(dataFolder);
    } else {
      dataFolder = GetDataRoot() + L"\\ZRLocal\\";
      if (!PathExists(dataFolder)) CreateFolderPath(dataFolder);
      dataFolder += app + L"\\";
      if (!PathExists(dataFolder)) CreateFolderPath(dataFolder);
    }
    settingsPath = dataFolder + app + L"_ZRSConfigure.ini";
  } else {
    // With an override, the data folder is the settings path's folder without a trailing
    // backslash. One CreateDirectoryW covers a missing last level, and the whole chain is created
    // only when that fails.
    dataFolder = settingsPath.substr(0, settingsPath.rfind(L'\\'));
    if (!PathExists(dataFolder) && !::CreateDirectoryW(dataFolder.c_str(), nullptr)) {
      CreateFolderPath(dataFolder);
    }
  }
  // A configured track log path is kept; otherwise the log is <data folder>\<app>_ZRSLog.txt.
  if (!m_TrackLogConfigured) {
    trackLogPath = dataFolder;
    if (trackLogPath.empty() || trackLogPath.back() != L'\\') trackLogPath += L'\\';
    trackLogPath += app + L"_ZRSLog.txt";
  }
}

std::string TrackerSettings::ReadBase(const wchar_t* key) const {
  return Utf8(ReadProfileString(settingsPath, kBase, key));
}

void TrackerSettings::WriteValue(const wchar_t* section, const wchar_t* key,
                                 const std::string& value) const {
  ::WritePrivateProfileStringW(section, key, Wide(value).c_str(), settingsPath.c_str());
}

void TrackerSettings::LoadSettings() {
  userId.clear();
  distinctId.clear();
  primaryDistinctId.clear();
  collectorUrl.clear();
  loggedIn = false;
  if (!settingsPath.empty() && PathExists(settingsPath)) {
    distinctId = ReadBase(L"DistinctId");
    primaryDistinctId = ReadBase(L"PrimaryDistinctId");
    if (primaryDistinctId.empty()) primaryDistinctId = distinctId;
    userId = ReadBase(L"UserId");
    vipLevel = ::GetPrivateProfileIntW(kBase, L"UserVipLevel", 0, settingsPath.c_str());
    loggedIn = ReadBase(L"isLogined") == "OK";
    collectorUrl = ReadBase(L"URL");
  }
  // A new id is saved at once so that later runs reuse it. With no settings path, SaveSettings
  // writes nothing, so the id lasts only for this run.
  if (distinctId.empty()) {
    distinctId = NewDistinctId();
    SaveSettings();
  }
}

void TrackerSettings::SaveSettings() {
  if (settingsPath.empty()) return;
  WriteValue(kBase, L"DistinctId", distinctId);
  WriteValue(kBase, L"PrimaryDistinctId", primaryDistinctId);
  WriteValue(kBase, L"UserId", userId);
  WriteValue(kBase, L"UserVipLevel", std::to_string(vipLevel));
  WriteValue(kBase, L"URL", collectorUrl);
  // The flag is written as "OK" or "NG", and LoadSettings treats only "OK" as logged in.
  WriteValue(kBase, L"isLogined", loggedIn ? "OK" : "NG");
}

void TrackerSettings::ReconcileIdentity(const std::string& url) {
  // Example: the stored URL is "A" and the URL in use is "B". The user id is dropped, the distinct
  // id goes back to the primary one (when there is no primary, one new id serves as both), "B" is
  // stored and everything is saved. An unchanged URL writes nothing.
  if (collectorUrl != url) {
    userId.clear();
    loggedIn = false;
    if (primaryDistinctId.empty()) {
      distinctId = NewDistinctId();
      primaryDistinctId = distinctId;
    } else {
      distinctId = primaryDistinctId;
    }
    collectorUrl = url;
    SaveSettings();
  }
  // Without a user id, RecordId falls back to the distinct id.
  if (userId.empty()) loggedIn = false;
}

void TrackerSettings::WriteUninstallInfo(const std::string& appName, const std::string& appVersion,
                                         const std::string& appStore) {
  if (settingsPath.empty()) return;
  WriteValue(L"UninstallInfo", L"AppStore", appStore);
  WriteValue(L"UninstallInfo", L"AppName", appName);
  WriteValue(L"UninstallInfo", L"AppVersion", appVersion);
}

}  // namespace korvel::telemetry
