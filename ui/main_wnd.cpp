/*
 * The installer's main window, built on CSkinFrame: it wires the skin's controls and drives the
 * pages from welcome, through the custom page and progress, to finished. The rules object m_rules
 * decides what each notification, installer event or prompt answer leads to, and this class
 * carries out those decisions on the controls. StartInstall checks the attempt, configures the
 * downloader and may start a network check. An "install" notification, sent at once or after the
 * verdict, then reaches StartDownload. Worker threads post WM_INSTALLER_EVENT and
 * WM_NETWORK_VERDICT back to the window. Deferred start-up work (FinishStartup) runs once, after
 * the first paint or earlier when something needs it.
 */
#include "ui/main_wnd.h"

#include <shlobj.h>

#include "download/downloader.h"
#include "flow/install_start.h"
#include "flow/install_start_checks.h"
#include "flow/main_window_rules.h"
#include "flow/shell_launch.h"
#include "ui/framework/combo.h"
#include "ui/framework/container.h"
#include "ui/framework/option.h"
#include "ui/framework/progress.h"
#include "ui/framework/sequence_controls.h"
#include "ui/message_box_wnd.h"
#include "ui/skin_languages.h"
#include "util/log.h"
#include "util/scoped_resource.h"
#include "util/system_probes.h"

using namespace SkinUI;

namespace {

constexpr wchar_t kProductName[] = L"Quillon";
constexpr UINT kTopShowTimer = 10;
constexpr UINT kFinishCloseTimer = 11;
constexpr UINT kProgressIconResource = 145;

// Null when no control has that name or the control is of another type.
template <typename T>
T* Find(CWindowManagerUI& pm, const wchar_t* name) {
  return dynamic_cast<T*>(pm.FindControl(name));
}

// True only for something that exists and is not a directory.
bool FileExists(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

// m_rules starts as if there were no old install; InitWindow rebuilds it once the records are
// loaded.
CMainWnd::CMainWnd(const InstallerConfig& config, LanguageListener onLanguage)
    : CSkinFrame(SkinFrameDescriptor{UILIB_ZIPRESOURCE, kSkinResourceId, L"", L"MainWnd.xml", L"MainWnd"}),
      m_config(config),
      m_onLanguage(std::move(onLanguage)),
      m_rules(config.DownloadScale, false, FileExists) {}

CMainWnd::~CMainWnd() {
  // Workers stop before the downloader is freed: the network check is joined, and the downloader
  // gets kChildGraceMs to stop.
  StopWorkers();
  m_downloadInstaller.reset();
}

void CMainWnd::StopWorkers() {
  m_netCheck.reset();
  if (m_downloadInstaller) m_downloadInstaller->Stop(kChildGraceMs);
}

// Only the two sequence classes are made here; null hands every other name back to the framework.
CControlUI* CMainWnd::CreateControl(const wchar_t* className) {
  if (className == nullptr) return nullptr;
  if (_wcsicmp(className, L"SequenceButton") == 0) return new CSequenceButtonUI;
  if (_wcsicmp(className, L"SequenceLabel") == 0) return new CSequenceLabelUI;
  return nullptr;
}

void CMainWnd::EnsureDefaultFolder() {
  // Runs once only, even when the skin has no folder edit.
  if (m_defaultFolderKnown) return;
  m_defaultFolderKnown = true;
  // Computed in any case: it also takes the account facts of the request.
  const std::wstring defaultDir = m_records.GetDefaultInstallDir();
  // A folder from the command line wins and is never overwritten here.
  if (m_installDirEdit && !m_config.HasInstallDir) m_installDirEdit->SetText(defaultDir);
}

void CMainWnd::FinishStartup() {
  EnsureDefaultFolder();
  if (!m_finishStartup) return;
  // Moved out and cleared before it runs, so it runs at most once, even if a nested call reaches
  // FinishStartup while it runs.
  const std::function<bool()> finish = std::move(m_finishStartup);
  m_finishStartup = nullptr;
  // StartInstall's request reads CurlAvailable, which is why StartInstall calls this first.
  m_config.CurlAvailable = finish();
}

// Every report carries the rules' AB value.
ReportExtra CMainWnd::AbExtra() const { return {{L"AB", m_rules.AbValue()}}; }

void CMainWnd::Report(const TaskReport& report) {
  ReportTask(report.name, report.elapsedSeconds, report.reason, AbExtra());
}

void CMainWnd::InitWindow() {
  CSkinFrame::InitWindow();
  LONG style = ::GetWindowLongW(m_hWnd, GWL_STYLE);
  // Drops the caption and maximize box and adds the clip styles; the skin draws its own title
  // area.
  style = (style & ~(WS_CAPTION | WS_MAXIMIZEBOX)) | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  ::SetWindowLongW(m_hWnd, GWL_STYLE, style);
  ::SetWindowLongW(m_hWnd, GWL_EXSTYLE, ::GetWindowLongW(m_hWnd, GWL_EXSTYLE) & ~WS_EX_TOPMOST);
  SetIcon(kProgressIconResource);

  m_winCtn = m_pm.FindControl(L"winCtn");
  m_titleTabLt = Find<CTabLayoutUI>(m_pm, L"titleTabLt");
  m_mainTabLt = Find<CTabLayoutUI>(m_pm, L"mainTabLt");
  m_defaultInstallBtn = m_pm.FindControl(L"defaultInstallBtn");
  m_customeBtn = m_pm.FindControl(L"customeBtn");
  m_treatyCb = Find<COptionUI>(m_pm, L"treatyCb");
  m_treatyBtn = Find<COptionUI>(m_pm, L"treatyBtn");
  m_serviceCb = Find<COptionUI>(m_pm, L"serviceCb");
  m_tipLbl = m_pm.FindControl(L"tipLbl");
  m_backBtn = m_pm.FindControl(L"backBtn");
  m_installDirEdit = m_pm.FindControl(L"installDirEdit");
  m_createDSCb = Find<COptionUI>(m_pm, L"createDSCb");
  m_createQSCb = Find<COptionUI>(m_pm, L"createQSCb");
  m_customeInstallBtn = m_pm.FindControl(L"customeInstallBtn");
  m_progressAnLb = m_pm.FindControl(L"progressAnLb");
  m_progressLb = m_pm.FindControl(L"progressLb");
  m_installPrg = Find<CProgressUI>(m_pm, L"installPrg");
  m_titleGrpCtn = m_pm.FindControl(L"titleGrpCtn");
  m_softNameLbl = m_pm.FindControl(L"softNameLbl");
  m_installLogo = m_pm.FindControl(L"installLogo");
  m_finishedLbl = m_pm.FindControl(L"finishedLbl");

  const InstallerConfig& config = m_config;
  // Read before InitLanguage, because OnLanguageChanged rewrites m_config.LanguageIndex.
  const int commandLineLanguage = config.LanguageIndex;
  m_languageCombo = Find<CComboUI>(m_pm, L"languageCombo");
  if (m_languageCombo) InitLanguage();
  for (const wchar_t* name : {L"softNameLbl", L"bTitleLbl1", L"bTitleLbl2", L"bTitleLbl3"}) {
    if (CControlUI* label = m_pm.FindControl(name)) label->SetText(kProductName);
  }

  const HWND window = m_hWnd;
  // Only the window handle is captured, not this; the callback runs on the installer's worker and
  // reaches the window by posting.
  m_downloadInstaller = std::make_unique<CDownloadInstaller>(
      [window](int code, double value, const wchar_t* text) {
        // The failure reason needs the network verdict, a COM query that may
        // wait: it is taken here, on the installer's worker.
        int32_t verdict = 0;
        // Only a failure needs the verdict; every other code posts 0.
        if (code == DL_CODE_FAIL) {
          Utils::ScopedComInit com;
          verdict = Utils::CheckNetwork();
        }
        PostInstallerEvent(window, code, value, text, verdict);
      });

  m_records.LoadExistingInstall();
  m_oldInstallDir = m_records.m_oldInstallDir;
  m_oldUninstallEp = m_records.m_oldUninstallEp;
  m_hasOldInstall = !m_oldInstallDir.empty();
  // Rebuilt now that it is known whether an old install exists; the AB group falls back to "IN"
  // when none is given.
  m_rules = InstallEventRules(config.DownloadScale, m_hasOldInstall, FileExists);
  m_rules.SetAbGroup(config.AbGroup.empty() ? L"IN" : config.AbGroup);
  // -dir, -desktopshortcut and -quicklaunch only pre-fill the custom page
  // in a run with the window; the default folder follows the first paint
  // (EnsureDefaultFolder).
  if (m_installDirEdit && config.HasInstallDir) m_installDirEdit->SetText(config.InstallDir);
  // Only an explicit "off" changes the checkboxes; otherwise the skin's default stays.
  if (m_createDSCb && !config.DesktopShortcut) m_createDSCb->Selected(false);
  if (m_createQSCb && !config.QuickLaunch) m_createQSCb->Selected(false);
  // The first page opens with its primary button focused, as later ones do.
  FocusPrimaryButton(LookOfPage(CurrentPage()));
  CenterWindow();

  // Without an old install the welcome page shows, and the rest of start-up waits for the first
  // paint.
  if (!m_hasOldInstall) return;
  // What follows may prompt, install or open the product through the shell
  // before the first paint: it needs the whole start-up.
  FinishStartup();
  // -language wins over the installed language.
  if (m_languageCombo && commandLineLanguage == -1) {
    const int installed = ReadInstalledLanguage(m_oldInstallDir);
    // The selection's "itemselect" applies it and writes LanguageIndex.
    if (installed >= 0) m_languageCombo->SelectItem(installed);
  }
  // DecideStartup picks one of four actions; only AskAboutExisting goes on to the prompt below.
  const bool productRunning = CDownloadInstaller::FindProcessId(kProductExeName) != 0;
  switch (DecideStartup(true, productRunning, config.InsNew)) {
    case StartupAction::RunningMessageAndClose:
      ShowTip(L"MessageBox1Wnd.xml", kProductRunningText, kTipCaption);
      Close(1);
      return;
    case StartupAction::InstallIntoOld:
      StartInstall(m_oldInstallDir, true, true);
      return;
    case StartupAction::AskAboutExisting:
      break;
    case StartupAction::ShowWelcome:
      return;
  }
  // The prompt's answer is mapped to one of three outcomes, and each ends the start-up path.
  switch (ForExistingPrompt(ShowTip(L"InstalledPathTipWnd.xml", L"", L""))) {
    case ExistingAnswer::OpenProductAndClose: {
      const std::wstring product = m_oldInstallDir + L"\\" + kProductExeName;
      m_rules.SetProductExe(product);
      ShellOpenAsUser(product, m_oldInstallDir, SW_SHOWNORMAL);
      Close(1);
      break;
    }
    case ExistingAnswer::InstallLatest:
      StartInstall(m_oldInstallDir, true, true);
      break;
    case ExistingAnswer::Close:
      Close(1);
      break;
  }
}

int CMainWnd::ShowTip(const std::wstring& skin, const std::wstring& text,
                      const std::wstring& caption) {
  // An empty text or caption is passed as null.
  const int result = CMessageBoxWnd::ShowTipWindow(
      m_hWnd, skin, text.empty() ? nullptr : text.c_str(), caption.empty() ? nullptr : caption.c_str());
  DEBUG_LOG_LINE(L"%s \"%s\" answered %d", skin.c_str(), text.c_str(), result);
  return result;
}

bool CMainWnd::IsChecked(CControlUI* box) const {
  // False for a null control or one that is not an option.
  auto* option = dynamic_cast<COptionUI*>(box);
  return option != nullptr && option->IsSelected();
}

// -1 when the skin has no main tab layout.
int CMainWnd::CurrentPage() const { return m_mainTabLt ? m_mainTabLt->GetCurSel() : -1; }

void CMainWnd::ShowPage(int page) {
  if (m_mainTabLt) m_mainTabLt->SelectItem(page);
}

std::wstring CMainWnd::InstallDirText() const {
  return m_installDirEdit ? m_installDirEdit->GetText() : std::wstring();
}

bool CMainWnd::StartInstall(const std::wstring& folder, bool desktopShortcut, bool quickLaunch) {
  // The request below takes CurlAvailable, and the download needs libcurl.
  FinishStartup();
  const InstallerConfig& config = m_config;
  // Refuses while another attempt is pending or running. Each later refusal calls AbandonAttempt,
  // so a new attempt can start.
  if (!m_rules.BeginAttempt({folder, desktopShortcut, quickLaunch}, CurrentPage())) {
    DEBUG_LOG_LINE(L"an installation is already pending or running");
    return false;
  }
  const RunningRefusal running = CheckRunningPrograms(config.InsNew, m_hasOldInstall);
  if (running.refused) {
    m_rules.AbandonAttempt();
    ShowTip(L"MessageBox1Wnd.xml", kProductRunningText, kTipCaption);
    if (running.closeWindow) Close(1);
    return false;
  }
  // Stays disabled until StartDownload re-enables it, which happens on the ok and the refused path
  // alike.
  if (m_customeInstallBtn) m_customeInstallBtn->SetEnabled(false);
  const FolderCheck check = PrepareInstallFolder(folder);
  if (check.refusal != FolderRefusal::None) {
    DEBUG_LOG_LINE(L"install folder refused: %s", folder.c_str());
    m_rules.AbandonAttempt();
    ShowTip(L"MessageBox2Wnd.xml", check.tipText, kTipCaption);
    // The "install" notification with 0 reaches StartDownload, which re-enables the custom install
    // button.
    m_pm.SendNotify(m_pm.GetRoot(), L"install", 0);
    return false;
  }
  m_rules.SetInstallDir(folder);
  const InstallRequest request = BuildInstallRequest(
      config, m_records, m_oldUninstallEp, {folder, desktopShortcut, quickLaunch}, GetLanguageTag());
  m_downloadInstaller->Configure(request);
  if (config.IsCheckNet) {
    m_netCheck.reset();  // joins an earlier check
    m_netCheck = std::make_unique<NetworkCheck>(m_hWnd);
    // While the check thread runs, OnNetworkVerdict sends the notification later. If the thread
    // did not start, the install goes on as if the network were usable.
    if (m_netCheck->IsRunning()) return true;
  }
  m_pm.SendNotify(m_pm.GetRoot(), L"install", 1, 0, true);
  return true;
}

void CMainWnd::OnNetworkVerdict(int32_t verdict) {
  // The thread has posted its verdict; the reset joins it.
  m_netCheck.reset();
  const bool usable = InstallEventRules::IsNetworkUsable(verdict);
  if (!usable) ShowTip(L"MessageBox2Wnd.xml", kBadNetworkText, kTipCaption);
  m_pm.SendNotify(m_pm.GetRoot(), L"install", usable ? 1 : 0);
}

void CMainWnd::StartDownload(bool networkOk) {
  // The page, the view report and the download follow only an accepted notification; the button
  // comes back in either case.
  if (networkOk) {
    ShowPage(PAGE_PROGRESS);
    ReportView(AbExtra());
    m_downloadInstaller->Start();
  }
  if (m_customeInstallBtn) m_customeInstallBtn->SetEnabled(true);
}

void CMainWnd::Notify(TNotifyUI& msg) {
  if (msg.sType == L"install") {
    // Queued or repeated notifications of one attempt collapse here.
    StartDownload(m_rules.OnInstallNotification(msg.wParam != 0));
  } else if (msg.sType == L"selectchanged") {
    // The agreement checkbox is mirrored into treatyBtn. The custom button follows
    // IsCustomButtonEnabled, and the tip hides once that is allowed.
    if (m_treatyCb && msg.pSender == m_treatyCb) {
      if (m_treatyBtn) m_treatyBtn->Selected(m_treatyCb->IsSelected());
      const bool enabled = IsCustomButtonEnabled(m_treatyCb->IsSelected(), m_serviceCb != nullptr,
                                                 IsChecked(m_serviceCb));
      if (m_customeBtn) m_customeBtn->SetEnabled(enabled);
      if (enabled && m_tipLbl) m_tipLbl->SetVisible(false);
    } else if (m_serviceCb && msg.pSender == m_serviceCb) {
      const bool selected = m_serviceCb->IsSelected();
      if (m_defaultInstallBtn) m_defaultInstallBtn->SetEnabled(selected);
      if (m_customeBtn) m_customeBtn->SetEnabled(selected && IsChecked(m_treatyCb));
    } else if (m_treatyBtn && msg.pSender == m_treatyBtn) {
      // A click on treatyBtn alone is undone, so the checkbox stays the only source of the
      // agreement state.
      const bool selected = IsChecked(m_treatyCb);
      if (m_treatyBtn->IsSelected() != selected) m_treatyBtn->Selected(selected);
    }
  } else if (msg.sType == L"itemselect") {
    if (m_languageCombo && msg.pSender == m_languageCombo)
      OnLanguageChanged(static_cast<int>(msg.wParam));
  } else if (msg.sType == L"tabselect") {
    if (m_mainTabLt && msg.pSender == m_mainTabLt) ApplyPageLook(CurrentPage());
  } else if (msg.sType == L"timer" && msg.pSender == m_pm.GetRoot()) {
    // Both timers run once: each kills itself before acting.
    if (msg.wParam == kTopShowTimer) {
      ::SetForegroundWindow(m_hWnd);
      m_pm.KillTimer(m_pm.GetRoot(), kTopShowTimer);
    } else if (msg.wParam == kFinishCloseTimer) {
      m_pm.KillTimer(m_pm.GetRoot(), kFinishCloseTimer);
      Close(1);
    }
  }
  // Every notification, handled above or not, also reaches the base frame.
  CSkinFrame::Notify(msg);
}

void CMainWnd::ApplyPageLook(int page) {
  DEBUG_LOG_LINE(L"page %d", page);
  // LookOfPage gives the whole look of a page; each part is applied only when the skin has the
  // control for it.
  const PageLook look = LookOfPage(page);
  if (m_winCtn) {
    m_winCtn->SetBkImage(look.background);
    m_winCtn->Invalidate();
  }
  if (m_titleTabLt && look.titlePage >= 0) m_titleTabLt->SelectItem(look.titlePage, false);
  if (look.startProgressAnimation) {
    // The cast skips the animation when the skin puts a plain control under that name.
    if (auto* animation = dynamic_cast<CSequenceLabelUI*>(m_progressAnLb)) animation->Start();
  }
  if (look.stopProgressAnimation) {
    if (auto* animation = dynamic_cast<CSequenceLabelUI*>(m_progressAnLb)) animation->Stop();
  }
  if (look.startFinishedAnimation) {
    if (auto* animation = dynamic_cast<CSequenceLabelUI*>(m_finishedLbl)) animation->Start();
  }
  if (m_titleGrpCtn) m_titleGrpCtn->SetVisible(look.titleButtons);
  if (m_installLogo) m_installLogo->SetVisible(look.installLogo);
  if (m_backBtn) m_backBtn->SetVisible(look.backButton);
  FocusPrimaryButton(look);
}

CControlUI* CMainWnd::PrimaryButton(const PageLook& look) {
  // Null when the page names no primary button, or when the skin lacks that control.
  return look.focusButton.empty() ? nullptr : m_pm.FindControl(look.focusButton);
}

SkinUI::CControlUI* CMainWnd::GetDefaultButton() {
  // The primary button of the page now shown.
  return PrimaryButton(LookOfPage(CurrentPage()));
}

void CMainWnd::FocusPrimaryButton(const PageLook& look) {
  CControlUI* button = PrimaryButton(look);
  // A disabled primary button (an attempt under way) leaves the focus alone.
  if (button != nullptr && button->IsVisible() && button->IsEnabled()) button->SetFocus();
}

void CMainWnd::OnClick(TNotifyUI& msg) {
  CControlUI* sender = msg.pSender;
  // Cached controls are matched by pointer and the rest by name; a click with no sender goes
  // straight to the base frame.
  if (sender == nullptr) return CSkinFrame::OnClick(msg);
  const std::wstring& name = sender->GetName();
  if (sender == m_defaultInstallBtn) {
    ReportClick(AbExtra(), L"立即安装");
    // Without the agreement the install does not start; the tip label shows instead.
    if (IsChecked(m_treatyCb)) {
      StartInstall(m_records.GetDefaultInstallDir(), true, true);
    } else if (m_tipLbl) {
      m_tipLbl->SetVisible(true);
    }
  } else if (sender == m_customeBtn) {
    ReportClick(AbExtra(), L"自定义安装");
    // The default folder is filled in before the custom page first shows.
    EnsureDefaultFolder();
    ShowPage(PAGE_CUSTOM);
    if (m_customeInstallBtn) m_customeInstallBtn->SetFocus();
  } else if (sender == m_customeInstallBtn) {
    ReportClick(AbExtra(), L"自定义安装_立即安装");
    // The folder comes from the edit's text through the records, and the shortcuts from the two
    // checkboxes.
    StartInstall(m_records.GetCustomInstallDir(InstallDirText()), IsChecked(m_createDSCb),
                 IsChecked(m_createQSCb));
  } else if (name == L"chDirBtn") {
    BrowseForFolder();
  } else if (sender == m_backBtn) {
    ShowPage(PAGE_WELCOME);
  } else if (sender == m_treatyBtn) {
    // The skin hides the agreement row and names no address to open.
  } else if (name == L"openProduceBtn") {
    ReportClick(AbExtra(), L"立即体验");
    // The product is launched only when the rules' start-up style is 2, and the window closes in
    // every case.
    if (m_rules.StartupStyle() == 2) LaunchProduct();
    Close(1);
  } else if (name == L"closebtn") {
    // Pages that need no confirmation close at once; the others close only on TIP_OK.
    if (!CloseNeedsConfirmation(CurrentPage()) || ShowTip(L"ExitTipWnd.xml", L"", L"") == TIP_OK)
      Close(1);
  } else {
    CSkinFrame::OnClick(msg);
  }
}

void CMainWnd::BrowseForFolder() {
  BROWSEINFOW info = {};
  info.hwndOwner = m_hWnd;
  info.lpszTitle = L"选择一个文件夹";
  info.ulFlags = BIF_NEWDIALOGSTYLE | BIF_RETURNONLYFSDIRS;
  PIDLIST_ABSOLUTE list = ::SHBrowseForFolderW(&info);
  // A cancelled dialog returns null and changes nothing.
  if (list == nullptr) return;
  wchar_t path[MAX_PATH] = {};
  // The path buffer is MAX_PATH long; the PIDL is freed whether or not a path came out of it.
  if (::SHGetPathFromIDListW(list, path) && m_installDirEdit) {
    DEBUG_LOG_LINE(L"folder chosen: %s", path);
    m_installDirEdit->SetText(path);
  }
  ::CoTaskMemFree(list);
}

LRESULT CMainWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // Download and installation keep the window open.
  if (uMsg == WM_CLOSE && IsCloseSwallowed(CurrentPage())) return 0;
  // The message posted after the first paint; it runs the deferred start-up.
  if (uMsg == WM_FINISH_STARTUP) {
    FinishStartup();
    return 0;
  }
  // Answering a screen reader marshals through COM.
  if (uMsg == WM_GETOBJECT) FinishStartup();
  const LRESULT result = CSkinFrame::HandleMessage(uMsg, wParam, lParam);
  // Posted messages come before queued input: the work runs before the
  // user can act on what the paint shows.
  if (uMsg == WM_PAINT && !m_painted) {
    m_painted = true;
    ::PostMessageW(m_hWnd, WM_FINISH_STARTUP, 0, 0);
  }
  return result;
}

LRESULT CMainWnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  if (uMsg == WM_INSTALLER_EVENT) {
    // Ownership comes back here, so the record is freed at the end of this block.
    std::unique_ptr<InstallerEventRecord> record = TakeInstallerEvent(lParam);
    if (record) OnInstallerEvent(*record);
    handled = TRUE;
    return 0;
  }
  if (uMsg == WM_NETWORK_VERDICT) {
    OnNetworkVerdict(static_cast<int32_t>(wParam));
    handled = TRUE;
    return 0;
  }
  // Acted on only when the rules accept the message. It then still falls through to the base
  // frame.
  if (uMsg == WM_LAUNCHER_START && m_rules.OnLauncherMessage()) {
    // Its report may come before the first paint.
    FinishStartup();
    m_rules.SetAbGroup(m_config.AbGroup);
    Report({L"下载器启动", 0.0f, L""});
  }
  return CSkinFrame::HandleCustomMessage(uMsg, wParam, lParam, handled);
}

void CMainWnd::ShowPercent(int percent) {
  // The trail of shown values, for support (a stalled or failed attempt).
  if (m_installPrg == nullptr || m_installPrg->GetValue() != percent)
    DEBUG_LOG_LINE(L"progress %d%%", percent);
  if (m_progressLb) {
    m_progressLb->SetText(
        FormatProgressText(m_progressLb->GetUserData(), percent, m_rules.IsLongWait()));
  }
  if (m_installPrg) m_installPrg->SetValue(percent);
}

void CMainWnd::OnInstallerEvent(const InstallerEventRecord& record) {
  // The decision is carried out in a fixed order: reports, failure reason, settings, progress and
  // tip. After that comes exactly one of the prompt, the success path, or a page change and close.
  const EventDecision decision = m_rules.OnEvent(record.code, record.value, record.text);
  for (const TaskReport& report : decision.reports) Report(report);
  if (decision.reportDownloadFailure) {
    // For a failure the event's value carries the download's error code.
    const long code = static_cast<long>(record.value);
    Report({L"下载失败原因", 0.0f,
            DownloadFailureReason(m_downloadInstaller->GetPackagePath(), code, record.text,
                                  record.networkVerdict)});
  }
  if (decision.writeSettingsIni) {
    // The settings file gets the folder the rules hold for this attempt.
    m_records.m_installDir = m_rules.InstallDir();
    m_records.WriteSettingsIni();
  }
  if (decision.percent) ShowPercent(*decision.percent);
  if (decision.resetProgress) {
    DEBUG_LOG_LINE(L"progress reset");
    if (m_progressLb) m_progressLb->SetText(kProgressResetText);
    if (m_installPrg) m_installPrg->SetValue(0);
  }
  if (decision.tip) ShowTip(decision.tip->skin, decision.tip->text, decision.tip->caption);
  if (decision.downloadFailurePrompt) {
    // The prompt decides the page and whether to close, so the steps below are skipped.
    OnDownloadFailurePrompt();
    return;
  }
  if (decision.succeeded) {
    OnInstallSucceeded();
    return;
  }
  if (decision.page) ShowPage(*decision.page);
  if (decision.closeWindow) Close(1);
}

void CMainWnd::OnDownloadFailurePrompt() {
  const PromptDecision answer =
      m_rules.DecideAfterDownloadPrompt(ShowTip(L"NetworkTipWnd.xml", L"", L""));
  ShowPage(answer.page);
  if (answer.retry) {
    StartInstall(answer.retry->folder, answer.retry->desktopShortcut, answer.retry->quickLaunch);
  }
  if (answer.closeWindow) Close(1);
}

void CMainWnd::OnInstallSucceeded() {
  DEBUG_LOG_LINE(L"installation finished in %s", m_rules.InstallDir().c_str());
  if (m_installPrg) {
    m_installPrg->SetValue(100);
    // The brighter bar image is used only if the file is present under the resource path.
    const std::wstring brighter = L"res\\mainWnd\\installPrg3.png";
    if (FileExists(CWindowManagerUI::GetResourcePath() + brighter)) {
      m_installPrg->SetForeImage(brighter);
      m_installPrg->Invalidate();
    }
  }
  if (m_softNameLbl) {
    m_softNameLbl->SetText(kProductName);
    m_softNameLbl->SetVisible(true);
  }
  ShowPage(PAGE_FINISHED);
  OnInstallFinished();
}

void CMainWnd::OnInstallFinished() {
  // Records are written before any finish action runs. A zero delay means that timer is not set.
  WriteFinishedRecords(m_records, m_rules);
  const FinishActions finish = m_rules.Finish();
  if (finish.launchProduct) LaunchProduct();
  if (finish.topShowDelay != 0) m_pm.SetTimer(m_pm.GetRoot(), kTopShowTimer, finish.topShowDelay);
  if (finish.finishCloseDelay != 0)
    m_pm.SetTimer(m_pm.GetRoot(), kFinishCloseTimer, finish.finishCloseDelay);
}

void CMainWnd::LaunchProduct() {
  const LaunchPlan plan = m_rules.PlanLaunch();
  // A URL opens maximized first. Messages are then pumped briefly before the product starts in its
  // working folder.
  if (!plan.url.empty()) ShellOpenAsUser(plan.url, L"", SW_SHOWMAXIMIZED);
  if (!plan.productExe.empty()) {
    Utils::PumpMessagesBriefly(m_hWnd);
    ShellOpenAsUser(plan.productExe, plan.workingFolder, SW_SHOWNORMAL);
  }
}

void CMainWnd::InitLanguage() {
  // A skin that lists no languages gets the list's own names.
  if (m_languageCombo->GetCount() == 0) {
    for (int i = 0; i < kLanguageCount; ++i) m_languageCombo->AddItem(LanguageNameAt(i));
  }
  // The start language comes from the command-line index and the user's UI language.
  const int index = StartLanguageIndex(m_config.LanguageIndex, std::nullopt,
                                       static_cast<uint16_t>(::GetUserDefaultUILanguage()));
  // An index the list has leads to OnLanguageChanged through "itemselect".
  if (!m_languageCombo->SelectItem(index)) OnLanguageChanged(index);
}

void CMainWnd::OnLanguageChanged(int index) {
  // ApplyLanguage returns the index that actually applies, which can differ from the one asked
  // for.
  const int effective = ApplyLanguage(index, L"");
  // Texts that refer to the table ("%{id}") are looked up when painted.
  if (CControlUI* root = m_pm.GetRoot()) root->NeedUpdate();
  ::InvalidateRect(m_hWnd, nullptr, FALSE);
  // These labels are refitted because their texts changed with the language.
  for (const wchar_t* name : {L"lbLanguage", L"lbInstallPath", L"backBtn"}) FitLabelWidth(name);
  m_config.LanguageIndex = effective;
  // The listener receives the effective index, not the requested one.
  if (m_onLanguage) m_onLanguage(effective);
  // An index outside the list: the combo shows the language that applies
  // (and the package gets its tag).
  if (m_languageCombo && m_languageCombo->GetCurSel() < 0)
    m_languageCombo->SelectItem(effective, false, false);
  DEBUG_LOG_LINE(L"language: %s (%d)", GetLanguageTag().c_str(), effective);
}

int CMainWnd::ApplyLanguage(int index, const std::wstring& tag) {
  return ApplySkinLanguage(index, tag);
}

int CMainWnd::ReadInstalledLanguage(const std::wstring& folder) {
  const std::wstring tag = ReadInstalledLanguageTag(folder);
  // -1 when the folder holds no language tag. Otherwise the language is applied by tag, and its
  // effective index is returned.
  if (tag.empty()) return -1;
  if (CControlUI* root = m_pm.GetRoot()) root->NeedUpdate();
  return ApplyLanguage(0, tag);
}

std::wstring CMainWnd::GetLanguageTag() const {
  // The tag depends on whether the skin has a language combo and on its selection (-1 when none).
  return PackageLanguageTag(m_languageCombo != nullptr,
                            m_languageCombo ? m_languageCombo->GetCurSel() : -1);
}

void CMainWnd::FitLabelWidth(const wchar_t* name) {
  auto* label = Find<CLabelUI>(m_pm, name);
  if (label == nullptr) return;
  const std::wstring text = label->GetDisplayText();
  // An image button without text keeps its width.
  if (text.empty()) return;
  // The 9999 × 9999 bounds leave the text room to lay out unwrapped.
  const Rect measured = Render::MeasureText(m_pm.GetPaintDC(), &m_pm, Rect{0, 0, 9999, 9999}, text,
                                            label->GetFont(), label->GetTextStyle());
  // Measured in pixels of the window's DPI; the width is kept in 96-DPI
  // units, rounded up so that the text is never cut.
  const int dpi = m_pm.GetDpi();
  // With kBaseDpi at 96 and a DPI of 144, a measured 151 px gives (151 × 96 + 143) / 144 = 101,
  // which is 100.67 rounded up.
  const int width = (measured.Width() * kBaseDpi + dpi - 1) / dpi;
  // The left text padding is added on top of the text width.
  label->SetFixedWidth(width + label->GetTextPadding().left);
}
