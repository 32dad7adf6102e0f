#pragma once
// The records an installation leaves and the install folder rules: the
// per-user registry values (through the product key of util/system_probes),
// "uninst.ep" and "set.ini" in the install folder, and the product's data
// folder. The main window holds one CInstallRecords and calls it on its UI
// thread; the fields are the window's.
//
// Every failure is silent, as the records are a convenience for the next
// run: a key that cannot be opened leaves fields empty, a failed write is
// not reported.

#include <string>

class CInstallRecords {
 public:
  std::wstring m_oldInstallDir;   // "InstallPath" of an earlier installation
  std::wstring m_oldUninstallEp;  // its uninstaller file
  bool m_adminAct = false;
  bool m_authorizationAct = false;
  std::wstring m_installDir;  // the folder of this installation
  std::wstring m_uninstEp;    // the uninstaller the package reported (3003)

  // Reads "InstallPath" and "UnInstallEp"; without the latter, the folder
  // followed by "\uninst.ep".
  void LoadExistingInstall();
  // The existing installation's folder while its uninstaller file exists;
  // otherwise "<APPDATA>\brenmoor\Quillon" for an administrator account in
  // the Administrators group, else the 32-bit program files folder followed
  // by "\Quillon". Sets m_adminAct and m_authorizationAct.
  std::wstring GetDefaultInstallDir();
  // Both name the same folder.
  bool IsDefaultInstallDir(const std::wstring& folder);
  // The folder the user typed (the text of "installDirEdit"): the default
  // folder itself, or the typed folder as the parent of "Quillon".
  std::wstring GetCustomInstallDir(const std::wstring& typed);
  // The folder is the existing installation's and its "set.ini" says
  // IsOverride=false in section "Uninstall".
  bool IsOverrideDisabled(const std::wstring& folder) const;
  // After success: "InstallPath", and "UnInstallEp" when the file exists.
  void WriteInstallRecords();
  // "set.ini" in the install folder (a fresh "DeviceID" each time) and
  // "UpdateTime" in the telemetry settings file of the data folder.
  void WriteSettingsIni();
  // "<APPDATA>\KorvelData\Quillon" (the common documents folder without
  // APPDATA).
  static std::wstring GetProductDataDir();
};

namespace install {

// "%d-%02d-%02d %02d:%02d:%02d": 2023-06-21 09:05:07.
std::wstring FormatUpdateTime(int year, int month, int day, int hour, int minute, int second);
// "D:/Apps" -> "D:\Apps\Quillon"; a trailing separator is not doubled.
std::wstring ProductFolderUnder(const std::wstring& parent);

}  // namespace install
