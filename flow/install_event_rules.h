#pragma once
// What the main window does with each event of the orchestrator, with each
// install start and with the answers of its prompts, as decisions on a state
// of its own. The window carries the decisions out (controls, tip windows,
// telemetry, records); nothing here touches a window, so every rule can be
// checked without one. UI thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "flow/install_progress.h"
#include "util/system_probes.h"

// Pages of "mainTabLt".
enum InstallerPage { PAGE_WELCOME = 0, PAGE_CUSTOM = 1, PAGE_PROGRESS = 2, PAGE_FINISHED = 3 };

// Results of a tip window: "okBtn", "cancelBtn" (or closed without a click),
// any other closing click.
enum TipResult { TIP_OK = 0, TIP_CANCEL = 1, TIP_OTHER = 2 };

struct TaskReport {
  std::wstring name;
  float elapsedSeconds = 0.0f;
  std::wstring reason;
};

struct TipRequest {
  std::wstring skin;
  std::wstring text;
  std::wstring caption;
};

// One install as the user accepted it; a retry repeats exactly this.
struct InstallAttempt {
  std::wstring folder;
  bool desktopShortcut = true;
  bool quickLaunch = true;
};

// How an attempt ended, for a run without a window (the window reads the
// other fields). Set only by the event that ends the attempt.
enum class RunOutcome {
  None,                  // the attempt goes on
  Succeeded,             // 2003 with the product in place
  DownloadFailed,        // 1004
  PackageRefused,        // 1004 after the attempt's package failed its MD5 or signature (1006)
  PackageFailed,         // 2004, or 2003 without a State line and without the product
  OldVersionNotRemoved,  // 5004, 5005
};

// The window's steps for one event, carried out in the order of the fields.
struct EventDecision {
  std::vector<TaskReport> reports;
  // The full download-failure report (package path, network verdict, write
  // access and free space, all taken on the UI thread) with this code and text.
  bool reportDownloadFailure = false;
  bool writeSettingsIni = false;
  std::optional<int> percent;  // show on "progressLb" and "installPrg"
  bool resetProgress = false;  // reset text, bar at 0
  std::optional<TipRequest> tip;
  bool downloadFailurePrompt = false;  // "NetworkTipWnd.xml", then DecideAfterDownloadPrompt
  bool succeeded = false;              // bar 100, finished page, OnInstallFinished
  std::optional<int> page;
  bool closeWindow = false;
  RunOutcome outcome = RunOutcome::None;
};

// The answer to the download-failure prompt.
struct PromptDecision {
  bool closeWindow = false;
  std::optional<InstallAttempt> retry;  // StartInstall with exactly this
  int page = PAGE_WELCOME;
};

// The final actions after success.
struct FinishActions {
  bool launchProduct = false;
  uint32_t topShowDelay = 0;      // timer 10, 0 = none
  uint32_t finishCloseDelay = 0;  // timer 11, 0 = none
};

// What LaunchProduct opens: the start address (when longer than 5
// characters) and the product, each through the desktop shell; the product
// with its own folder as working folder.
struct LaunchPlan {
  std::wstring url;
  std::wstring productExe;
  std::wstring workingFolder;
};

extern const wchar_t kTipCaption[];          // "温馨提示"
extern const wchar_t kProductRunningText[];  // the running-product message
extern const wchar_t kBadNetworkText[];      // before the download

class InstallEventRules {
 public:
  using FileExists = std::function<bool(const std::wstring& path)>;

  // scale: DownloadScale; fileExists answers for the product executable.
  InstallEventRules(double scale, bool hasOldInstall, FileExists fileExists);

  // --- Starting ---------------------------------------------------------
  // An install may begin only while none is pending or running. On true the
  // attempt is pending (checks, network probe) until the "install"
  // notification or AbandonAttempt; the page is remembered for returning.
  bool BeginAttempt(const InstallAttempt& attempt, int currentPage);
  // A start refused by a check: nothing is pending any more.
  void AbandonAttempt();
  // The network probe's verdict: the tip to show (when the network is bad)
  // and whether to go on.
  static bool IsNetworkUsable(int32_t verdict);
  // The "install" notification: true when the download must start now (an
  // attempt is pending and go is set). Repeated or stale notifications
  // (after the attempt started or was dropped) give false, so queued ones
  // collapse.
  bool OnInstallNotification(bool go);
  bool IsBusy() const { return m_Stage == Stage::Pending || m_Stage == Stage::Running; }
  const InstallAttempt& AcceptedAttempt() const { return m_Attempt; }
  int PageBeforeInstall() const { return m_PageBeforeInstall; }

  // --- Events (message 2024) -------------------------------------------
  EventDecision OnEvent(int code, double value, const std::wstring& text);
  // Message 1224: true the first time the launcher report is due.
  bool OnLauncherMessage();
  PromptDecision DecideAfterDownloadPrompt(int result) const;

  // --- Success ----------------------------------------------------------
  FinishActions Finish() const;
  LaunchPlan PlanLaunch() const;

  // --- State the window reads -----------------------------------------
  const InstallProgress& Progress() const { return m_Progress; }
  // The download has run more than 60 seconds (the patient wording).
  bool IsLongWait() const;
  const std::wstring& AbValue() const { return m_AbValue; }
  void SetAbGroup(const std::wstring& group) { m_AbGroup = group; }
  void SetInstallDir(const std::wstring& folder) { m_InstallDir = folder; }
  const std::wstring& InstallDir() const { return m_InstallDir; }
  const std::wstring& ProductExe() const { return m_ProductExe; }
  void SetProductExe(const std::wstring& exe) { m_ProductExe = exe; }
  const std::wstring& UninstEp() const { return m_UninstEp; }
  const std::wstring& StartUrl() const { return m_StartUrl; }
  int StartupStyle() const { return m_StartupStyle; }

 private:
  enum class Stage { Idle, Pending, Running, Finished };

  void InstallFailed(EventDecision& decision, const std::wstring& tipText, double code,
                     const std::wstring& reasonText);

  InstallProgress m_Progress;
  bool m_HasOldInstall;
  FileExists m_FileExists;
  Stage m_Stage = Stage::Idle;
  InstallAttempt m_Attempt;
  int m_PageBeforeInstall = PAGE_WELCOME;

  Utils::ElapsedTimer m_DownloadTimer;
  bool m_LauncherEventSent = false;
  std::wstring m_AbGroup = L"IN";
  std::wstring m_AbValue = L"IN";

  std::wstring m_InstallDir;
  std::wstring m_ProductExe;
  std::wstring m_UninstEp;
  std::wstring m_StartUrl;
  int m_StartupStyle = 0;
  uint32_t m_TopShowDelay = 3000;
  uint32_t m_FinishCloseDelay = 4294967295u;
  // A package of the current download attempt failed its check (1006);
  // cleared at each download start (1001).
  bool m_PackageRefused = false;
};

// ":1.code=%ld；2.msg=%s", at most 199 characters.
std::wstring FormatShortFailureReason(long code, const std::wstring& message);
// "1.code=%ld；2.msg=%s；3.缓存磁盘容量=%.2fG；4.缓存读写权限=%s；5.服务器连接状态code=%d",
// at most 199 characters.
std::wstring FormatDownloadFailureReason(long code, const std::wstring& message,
                                         double freeGigabytes, const std::wstring& access,
                                         int32_t verdict);
