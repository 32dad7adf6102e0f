#pragma once
// The telemetry data folder, its settings file and the machine's identity.
// All of it runs on the thread that starts or shuts down the tracker. Paths
// are UTF-16 all the way to the system; ids, the user id and the collector
// URL are UTF-8 (in practice ASCII).

#include <cstdint>
#include <string>

namespace korvel::telemetry {

class TrackerSettings {
 public:
  // trackLogPath: the configured track log, empty for the default.
  explicit TrackerSettings(std::wstring trackLogPath = L"");

  // The per-machine base folder in short form: the user's local application
  // data from Windows 7 on, the all-users documents before; "" on failure.
  static std::wstring GetDataRoot();
  // The settings path named by "Set.ini" beside the executable, or "".
  static std::wstring GetOverridePath();
  // Creates every missing folder of the path.
  static bool CreateFolderPath(const std::wstring& path);

  // Fills the data folder, the settings path and the track log path and
  // creates the folders. dataFolder, when given, replaces the default layout
  // (the settings file then lies directly in it); "Set.ini" still wins.
  void PrepareFolders(const std::string& appName, const std::wstring& dataFolder = L"");
  // Reads [Base]; creates and saves a distinct id when there is none.
  void LoadSettings();
  void SaveSettings();
  // After LoadSettings, with the collector URL in use: ids that belong to
  // another collector give way to the primary id, and the user is logged out.
  void ReconcileIdentity(const std::string& collectorUrl);
  void WriteUninstallInfo(const std::string& appName, const std::string& appVersion,
                          const std::string& appStore);

  // The id records are sent under: the user id when logged in.
  std::string RecordId() const { return loggedIn ? userId : distinctId; }

  bool loggedIn = false;
  std::string userId;
  std::string distinctId;
  std::string primaryDistinctId;
  uint32_t vipLevel = 0;
  std::wstring trackLogPath;
  std::wstring dataFolder;
  std::wstring settingsPath;
  std::string collectorUrl;

 private:
  std::string ReadBase(const wchar_t* key) const;
  void WriteValue(const wchar_t* section, const wchar_t* key, const std::string& value) const;
  bool m_TrackLogConfigured;
};

// A profile value of any length (the buffer grows until the value fits).
std::wstring ReadProfileString(const std::wstring& file, const wchar_t* section, const wchar_t* key,
                               const wchar_t* fallback = L"");

}  // namespace korvel::telemetry
