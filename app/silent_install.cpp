/*
 * Runs the installation without a window. Install checks running programs, the folder, disk space
 * and the network, and returns the matching exit code at the first refusal; otherwise it
 * configures and starts the orchestrator. The orchestrator's workers push every event through a
 * lambda into SilentEventQueue. FollowEvents, on the driving thread, pops the events in order,
 * passes each to InstallEventRules and carries out its decision: task reports, the settings file,
 * progress and messages. The loop ends at the first decision that has an outcome, which ExitCodeOf
 * maps to the exit code. StopWorkers, also called by the destructor, stops the orchestrator with a
 * grace period.
 */
#include "app/silent_install.h"

#include "app/console_output.h"
#include "app/exit_codes.h"
#include "download/downloader.h"
#include "flow/install_folder.h"
#include "flow/install_start.h"
#include "flow/install_start_checks.h"
#include "install/install_events.h"
#include "telemetry/tracker/installer_reports.h"
#include "util/log.h"
#include "util/system_probes.h"

namespace {

// How long a package or uninstaller still running at the end may take
// before it is ended (as for the window).
constexpr DWORD kChildGraceMs = 3000;

// True only for a path that exists and is not a folder; a failed attribute read counts as missing.
// The rules get this as their file test.
bool FileExists(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// RunOutcome::None, and any value the switch does not name, falls through to kExitFatal.
int ExitCodeOf(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::Succeeded:
      return kExitSuccess;
    case RunOutcome::DownloadFailed:
      return kExitDownloadFailed;
    case RunOutcome::PackageRefused:
      return kExitPackageRefused;
    case RunOutcome::PackageFailed:
      return kExitPackageFailed;
    case RunOutcome::OldVersionNotRemoved:
      return kExitOldVersionNotRemoved;
    case RunOutcome::None:
      break;
  }
  return kExitFatal;
}

}  // namespace

// An auto-reset event with no initial signal: each wait that returns consumes one SetEvent.
SilentEventQueue::SilentEventQueue() : m_Ready(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

// The record is queued under the lock, and the event is set only after the lock is released. A
// null text is stored as an empty string.
void SilentEventQueue::Push(int code, double value, const wchar_t* text) {
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Events.push_back({code, value, text ? text : L""});
  }
  ::SetEvent(m_Ready.Get());
}

InstallerEventRecord SilentEventQueue::Pop() {
  // Returns events in push order. Several pushes may leave a single signal, or a signal may
  // outlive the events it announced, so the queue is checked before every wait. A stale signal
  // therefore costs only one empty pass.
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(m_Lock);
      if (!m_Events.empty()) {
        InstallerEventRecord record = std::move(m_Events.front());
        m_Events.pop_front();
        return record;
      }
    }
    // A plain wait: the thread owns no window and hosts no COM object, so
    // nothing needs its messages (and a message wait could ask for a
    // display driver where there is no display).
    ::WaitForSingleObject(m_Ready.Get(), INFINITE);
  }
}

// The rules start out as if there were no installed version; Install rebuilds them once the
// records are loaded.
SilentInstall::SilentInstall(const InstallerConfig& config)
    : m_Config(config), m_Rules(config.DownloadScale, false, FileExists) {}

SilentInstall::~SilentInstall() { StopWorkers(); }

void SilentInstall::StopWorkers() {
  if (m_Orchestrator) m_Orchestrator->Stop(kChildGraceMs);
}

void SilentInstall::Step(const std::wstring& text) { console_output::Line(text); }

void SilentInstall::ShowPercent(int percent) {
  if (percent != m_LoggedPercent) DEBUG_LOG_LINE(L"progress %d%%", percent);
  m_LoggedPercent = percent;
  // Every changed percentage goes to the log. The console gets a line only when a higher multiple
  // of 10 is reached: after 30 is printed, 37 prints nothing and 41 prints 40.
  const int tens = percent / 10 * 10;
  if (tens > m_ConsolePercent) {
    m_ConsolePercent = tens;
    console_output::Print(L"progress " + std::to_wstring(tens) + L"%");
  }
}

void SilentInstall::Run() {
  Step(L"Quillon setup: silent installation");
  m_ExitCode = Install();
  Step(L"result: exit code " + DescribeExitCode(m_ExitCode));
}

int SilentInstall::Install() {
  const InstallerConfig& config = m_Config;
  // This must come first, because hasOldInstall and the default folder both depend on the records
  // it fills.
  m_Records.LoadExistingInstall();
  const bool hasOldInstall = !m_Records.m_oldInstallDir.empty();
  // Also takes the account facts the package gets.
  const std::wstring defaultDir = m_Records.GetDefaultInstallDir();
  if (hasOldInstall) Step(L"installed version found in " + m_Records.m_oldInstallDir);

  // A running product is never ended: the deployment tool hears of it.
  if (CheckRunningPrograms(false, hasOldInstall).refused) {
    Step(L"the product is running");
    return kExitProductRunning;
  }

  // A -dir given without a value is refused before any folder is worked out.
  if (config.HasInstallDir && config.InstallDir.empty()) {
    Step(L"-dir has no folder");
    return kExitInvalidFolder;
  }
  // -dir as typed on the custom page; else, as -insnew does, the installed
  // version's folder, else the default folder.
  const std::wstring folder = config.HasInstallDir
                                  ? m_Records.GetCustomInstallDir(config.InstallDir)
                              : hasOldInstall ? m_Records.m_oldInstallDir
                                              : defaultDir;
  Step(L"install folder: " + folder);
  const FolderCheck check = PrepareInstallFolder(folder);
  if (check.refusal == FolderRefusal::InvalidPath) {
    Step(L"install folder refused: " + check.tipText);
    return kExitInvalidFolder;
  }
  if (check.refusal == FolderRefusal::LowDiskSpace) {
    Step(check.tipText);
    return kExitDiskFull;
  }

  if (config.IsCheckNet && !InstallEventRules::IsNetworkUsable(Utils::CheckNetwork())) {
    Step(L"the network is not usable");
    return kExitDownloadFailed;
  }

  // Rebuilt now that the installed version is known. The AB group falls back to IN when the
  // configuration has none.
  m_Rules = InstallEventRules(config.DownloadScale, hasOldInstall, FileExists);
  m_Rules.SetAbGroup(config.AbGroup.empty() ? L"IN" : config.AbGroup);
  const InstallAttempt attempt{folder, config.DesktopShortcut, config.QuickLaunch};
  m_Rules.BeginAttempt(attempt, PAGE_WELCOME);
  m_Rules.OnInstallNotification(true);
  m_Rules.SetInstallDir(folder);
  // No language: without the window's language choice the package gets
  // none, as from the window of the shipped skin.
  InstallRequest request =
      BuildInstallRequest(config, m_Records, m_Records.m_oldUninstallEp, attempt, L"");
  // Checked above: a product started since then is not waited for.
  request.insNew = false;
  m_Orchestrator = std::make_unique<CDownloadInstaller>(
      [this](int code, double value, const wchar_t* text) { m_Events.Push(code, value, text); });
  m_Orchestrator->Configure(request);
  // The removal step is announced only when the old uninstaller's file still exists.
  if (!request.oldUninstallerPath.empty() && FileExists(request.oldUninstallerPath))
    Step(L"removing the installed version");
  m_Orchestrator->Start();
  return FollowEvents();
}

int SilentInstall::FollowEvents() {
  for (;;) {
    const InstallerEventRecord record = m_Events.Pop();
    switch (record.code) {
      case UNIST_CODE_SUCCESS:
        Step(L"installed version removed");
        break;
      case DL_CODE_START:
        // A new download restarts the console's multiples of 10, so 0% is printed again.
        m_ConsolePercent = -1;
        Step(L"downloading the package");
        break;
      case DL_CODE_RETRY:
        Step(L"the download starts again");
        break;
      case DL_CODE_MD5:
        Step(L"package check: " + record.text);
        break;
      case DL_CODE_SUCCESS:
        Step(L"package downloaded");
        break;
      case IST_CODE_START:
        Step(L"installing the package");
        break;
      default:
        break;
    }
    const EventDecision decision = m_Rules.OnEvent(record.code, record.value, record.text);
    const ReportExtra extra = {{L"AB", m_Rules.AbValue()}};
    for (const TaskReport& report : decision.reports)
      ReportTask(report.name, report.elapsedSeconds, report.reason, extra);
    if (decision.reportDownloadFailure) {
      // For a download failure, the event's value is read as its error code.
      const long code = static_cast<long>(record.value);
      ReportTask(L"下载失败原因", 0.0f,
                 DownloadFailureReason(m_Orchestrator->GetPackagePath(), code, record.text,
                                       Utils::CheckNetwork()),
                 extra);
    }
    if (decision.writeSettingsIni) {
      // The folder the rules hold is copied into the records before the settings file is written.
      m_Records.m_installDir = m_Rules.InstallDir();
      m_Records.WriteSettingsIni();
    }
    if (decision.percent) ShowPercent(*decision.percent);
    if (decision.resetProgress) DEBUG_LOG_LINE(L"progress reset");
    // What the window would show in a tip goes to the log and the console.
    if (decision.tip) Step(L"message: " + decision.tip->text);
    switch (decision.outcome) {
      case RunOutcome::None:
        // No outcome yet, so the next event is awaited.
        continue;
      case RunOutcome::Succeeded:
        WriteFinishedRecords(m_Records, m_Rules);
        Step(L"installation finished in " + m_Rules.InstallDir());
        break;
      case RunOutcome::DownloadFailed:
        Step(L"the package could not be downloaded");
        break;
      case RunOutcome::PackageRefused:
        Step(L"the package was refused (MD5 or signature)");
        break;
      case RunOutcome::PackageFailed:
        Step(L"the package's installation failed");
        break;
      case RunOutcome::OldVersionNotRemoved:
        Step(L"the installed version could not be removed");
        break;
    }
    return ExitCodeOf(decision.outcome);
  }
}
