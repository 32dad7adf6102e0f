#pragma once
// The parts of an install start and of its end that the window and a run
// without a window share: which programs refuse a start, the request handed
// to the orchestrator, and the records written after success. UI thread (or
// the thread that drives a run without a window).

#include <string>

#include "flow/install_event_rules.h"
#include "flow/main_window_rules.h"
#include "install/install_records.h"
#include "install/install_request.h"
#include "util/installer_config.h"

// The product's executable and the name the orchestrator runs an old
// installation's uninstaller under.
extern const wchar_t kProductExeName[];       // "Tessaro.exe"
extern const wchar_t kUninstallerCopyName[];  // "Quillon_un_asa.exe"

// The running checks of an install start against the process list
// (DecideRunningRefusal).
RunningRefusal CheckRunningPrograms(bool insNew, bool hasOldInstall);

// The request for the orchestrator: the configuration's part, the attempt's
// folder and switches, the account facts of records, and the old
// installation's uninstaller unless the attempt's folder is that
// installation's and it switched overriding off. Sets records.m_installDir.
InstallRequest BuildInstallRequest(const InstallerConfig& config, CInstallRecords& records,
                                   const std::wstring& oldUninstallEp,
                                   const InstallAttempt& attempt, const std::wstring& languageTag);

// After success: the registry values and "set.ini" for the folder and the
// uninstaller the package reported.
void WriteFinishedRecords(CInstallRecords& records, const InstallEventRules& rules);
