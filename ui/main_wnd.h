#pragma once
// CMainWnd: the installer's only top-level window and the controller of the
// run: four pages (welcome, custom, progress, finished), the start checks,
// the orchestrator's events and the final actions. The rules it follows live
// in InstallEventRules and flow/main_window_rules.h; this class carries them
// out on the controls. UI thread only; workers reach it only through posted
// messages (flow/installer_messages.h).

#include <functional>
#include <memory>
#include <string>

#include "flow/install_event_rules.h"
#include "flow/installer_messages.h"
#include "install/download_installer.h"
#include "install/install_records.h"
#include "telemetry/tracker/installer_reports.h"
#include "ui/skin_frame.h"
#include "util/installer_config.h"

namespace SkinUI {
class CTabLayoutUI;
class CComboUI;
class CProgressUI;
class CCheckBoxUI;
class COptionUI;
}  // namespace SkinUI

struct PageLook;

class CMainWnd : public SkinUI::CSkinFrame {
 public:
  // How long a package or uninstaller still running when the window object
  // goes may take before it is ended.
  static constexpr DWORD kChildGraceMs = 3000;
  // The "ZIPRES" resource that holds the skin archive.
  static constexpr UINT kSkinResourceId = 147;

  // Called on the UI thread with each language index the window applies.
  using LanguageListener = std::function<void(int index)>;

  // The window keeps its own copy of the configuration; app/ hears of the
  // language the user picks through onLanguage (may be null).
  explicit CMainWnd(const InstallerConfig& config, LanguageListener onLanguage = nullptr);
  // Stops and joins the network check, the orchestrator, its downloader and
  // runners (StopWorkers).
  ~CMainWnd() override;
  // Stops and joins every worker, ending a child still running after
  // kChildGraceMs. Idempotent; the window need not exist any more.
  void StopWorkers();

  void InitWindow() override;
  void Notify(SkinUI::TNotifyUI& msg) override;
  void OnClick(SkinUI::TNotifyUI& msg) override;
  SkinUI::CControlUI* CreateControl(const wchar_t* className) override;

  // The start-up work the first paint does not wait for (app/: libcurl,
  // the tracker, COM): run once, right after the first paint or before
  // anything needs it (an installation, a screen reader, the prompts about
  // an existing installation), whichever comes first; returns whether libcurl
  // is available. Set before Create.
  void SetFinishStartup(std::function<bool()> finishStartup) {
    m_finishStartup = std::move(finishStartup);
  }

  // The common install start (buttons, the existing-installation prompt, a
  // retry). False when refused; a refusal changes no state.
  bool StartInstall(const std::wstring& folder, bool desktopShortcut, bool quickLaunch);

 protected:
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& handled) override;
  // The current page's primary button (the one it opens with focused).
  SkinUI::CControlUI* GetDefaultButton() override;

 private:
  // Runs the pending start-up work, if any (SetFinishStartup), after
  // EnsureDefaultFolder.
  void FinishStartup();
  // The default install folder into the custom page's folder box (unless
  // -dir filled it) and the account facts into m_records, once. Its account
  // probes load several network DLLs, so it waits for the first paint, or
  // for whatever needs it earlier: the custom page, an installation.
  void EnsureDefaultFolder();
  void StartDownload(bool networkOk);
  void OnNetworkVerdict(int32_t verdict);
  void OnInstallerEvent(const InstallerEventRecord& record);
  void OnInstallSucceeded();
  void OnInstallFinished();
  void LaunchProduct();
  void OnDownloadFailurePrompt();
  void ApplyPageLook(int page);
  // The page's primary button; null when it has none.
  SkinUI::CControlUI* PrimaryButton(const PageLook& look);
  void FocusPrimaryButton(const PageLook& look);
  void ShowPage(int page);
  int CurrentPage() const;
  void ShowPercent(int percent);
  int ShowTip(const std::wstring& skin, const std::wstring& text, const std::wstring& caption);
  std::wstring InstallDirText() const;
  void BrowseForFolder();
  bool IsChecked(SkinUI::CControlUI* box) const;
  ReportExtra AbExtra() const;
  void Report(const TaskReport& report);

  // Languages, only with a skin that has "languageCombo" (flow/languages.h).
  void InitLanguage();
  // Applies the language, re-lays out and repaints the window, refits the
  // labels and writes LanguageIndex back.
  void OnLanguageChanged(int index);
  // The effective index (texts from the skin's "language.json").
  int ApplyLanguage(int index, const std::wstring& tag);
  // The applied language of an existing installation's "config.ini"; -1
  // without that file (the choice stays).
  int ReadInstalledLanguage(const std::wstring& folder);
  // The package's install language: "" without "languageCombo".
  std::wstring GetLanguageTag() const;
  // A label's fixed width to its current text (a control without text is
  // left as it is).
  void FitLabelWidth(const wchar_t* name);

  // The configuration app/ handed over; LanguageIndex follows the choice.
  InstallerConfig m_config;
  LanguageListener m_onLanguage;
  std::function<bool()> m_finishStartup;
  bool m_painted = false;
  bool m_defaultFolderKnown = false;
  InstallEventRules m_rules;
  CInstallRecords m_records;
  std::unique_ptr<CDownloadInstaller> m_downloadInstaller;
  std::unique_ptr<NetworkCheck> m_netCheck;
  std::wstring m_oldInstallDir;
  std::wstring m_oldUninstallEp;
  bool m_hasOldInstall = false;
  SkinUI::CComboUI* m_languageCombo = nullptr;

  SkinUI::CControlUI* m_winCtn = nullptr;
  SkinUI::CTabLayoutUI* m_titleTabLt = nullptr;
  SkinUI::CTabLayoutUI* m_mainTabLt = nullptr;
  SkinUI::CControlUI* m_defaultInstallBtn = nullptr;
  SkinUI::CControlUI* m_customeBtn = nullptr;
  SkinUI::COptionUI* m_treatyCb = nullptr;
  SkinUI::COptionUI* m_treatyBtn = nullptr;
  SkinUI::COptionUI* m_serviceCb = nullptr;
  SkinUI::CControlUI* m_tipLbl = nullptr;
  SkinUI::CControlUI* m_backBtn = nullptr;
  SkinUI::CControlUI* m_installDirEdit = nullptr;
  SkinUI::COptionUI* m_createDSCb = nullptr;
  SkinUI::COptionUI* m_createQSCb = nullptr;
  SkinUI::CControlUI* m_customeInstallBtn = nullptr;
  SkinUI::CControlUI* m_progressAnLb = nullptr;
  SkinUI::CControlUI* m_progressLb = nullptr;
  SkinUI::CProgressUI* m_installPrg = nullptr;
  SkinUI::CControlUI* m_titleGrpCtn = nullptr;
  SkinUI::CControlUI* m_softNameLbl = nullptr;
  SkinUI::CControlUI* m_installLogo = nullptr;
  SkinUI::CControlUI* m_finishedLbl = nullptr;
};
