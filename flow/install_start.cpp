/*
 * Carries out the shared start and end steps. The running check reads the process list only when
 * not installing anew. The orchestrator's request is assembled from the configuration, the
 * accepted attempt and the records. After success, the folder and uninstaller the rules hold go
 * into the records before both writes. BuildInstallRequest also stores the attempt's folder in the
 * records, so it runs before the request is handed on.
 */
#include "flow/install_start.h"

#include "install/download_installer.h"

const wchar_t kProductExeName[] = L"Tessaro.exe";
const wchar_t kUninstallerCopyName[] = L"Quillon_un_asa.exe";

RunningRefusal CheckRunningPrograms(bool insNew, bool hasOldInstall) {
  // With insNew set, no process is looked up and the default-constructed refusal is returned.
  if (insNew) return {};
  return DecideRunningRefusal(CDownloadInstaller::FindProcessId(kUninstallerCopyName) != 0,
                              CDownloadInstaller::FindProcessId(kProductExeName) != 0, insNew,
                              hasOldInstall);
}

InstallRequest BuildInstallRequest(const InstallerConfig& config, CInstallRecords& records,
                                   const std::wstring& oldUninstallEp,
                                   const InstallAttempt& attempt, const std::wstring& languageTag) {
  // Set before IsOverrideDisabled is asked. A retry passes the same attempt, so it gives the same
  // folder.
  records.m_installDir = attempt.folder;
  InstallRequest request;
  request.url = config.DownloadUrl;
  request.oldInstallFolder = records.m_oldInstallDir;
  // An empty path hands the orchestrator no old uninstaller for this attempt.
  request.oldUninstallerPath =
      records.IsOverrideDisabled(attempt.folder) ? std::wstring() : oldUninstallEp;
  request.installFolder = attempt.folder;
  request.desktopShortcut = attempt.desktopShortcut;
  request.quickLaunch = attempt.quickLaunch;
  request.adminAct = records.m_adminAct;
  request.authorizationAct = records.m_authorizationAct;
  request.installLanguage = languageTag;
  request.downloadType = config.DownloadType;
  request.insNew = config.InsNew;
  request.extraSwitches = config.InstCmd;
  request.curlAvailable = config.CurlAvailable;
  return request;
}

void WriteFinishedRecords(CInstallRecords& records, const InstallEventRules& rules) {
  // These come from the rules, which hold what the package reported, not the attempt as accepted;
  // both must be set before either write.
  records.m_installDir = rules.InstallDir();
  records.m_uninstEp = rules.UninstEp();
  records.WriteInstallRecords();
  records.WriteSettingsIni();
}
