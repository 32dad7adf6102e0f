/*
 * Pure decision functions for the main window. Each maps a few flags or a page number to an action
 * or a look, with no window or system call, and the window code applies the result.
 */
#include "flow/main_window_rules.h"

#include "flow/install_event_rules.h"

StartupAction DecideStartup(bool hasOldInstall, bool productRunning, bool insNew) {
  if (!hasOldInstall) return StartupAction::ShowWelcome;
  // Order matters: without an old installation the welcome page shows even while the product runs,
  // and -insnew wins over a running product.
  if (productRunning && !insNew) return StartupAction::RunningMessageAndClose;
  if (insNew) return StartupAction::InstallIntoOld;
  return StartupAction::AskAboutExisting;
}

ExistingAnswer ForExistingPrompt(int result) {
  if (result == TIP_OK) return ExistingAnswer::InstallLatest;
  if (result == TIP_OTHER) return ExistingAnswer::Close;
  // Any other result, closing the prompt without a click included, opens the product.
  return ExistingAnswer::OpenProductAndClose;
}

RunningRefusal DecideRunningRefusal(bool uninstallerRunning, bool productRunning, bool insNew,
                                    bool hasOldInstall) {
  RunningRefusal refusal;
  if (insNew) return refusal;
  // The uninstaller is checked first, so with both running the window closes only when an old
  // installation exists.
  if (uninstallerRunning) {
    refusal.refused = true;
    refusal.closeWindow = hasOldInstall;
  } else if (productRunning) {
    refusal.refused = true;
    refusal.closeWindow = true;
  }
  return refusal;
}

bool IsCloseSwallowed(int page) { return page == PAGE_PROGRESS; }

bool CloseNeedsConfirmation(int page) { return page != PAGE_FINISHED; }

PageLook LookOfPage(int page) {
  PageLook look;
  switch (page) {
    case PAGE_WELCOME:
      look.background = L"res\\mainWnd\\bg1.png";
      look.titlePage = 1;
      look.focusButton = L"defaultInstallBtn";
      break;
    case PAGE_CUSTOM:
      look.background = L"res\\mainWnd\\bg2.png";
      look.titlePage = 1;
      look.focusButton = L"customeInstallBtn";
      break;
    case PAGE_PROGRESS:
      look.background = L"res\\mainWnd\\bg3.png";
      look.startProgressAnimation = true;
      break;
    case PAGE_FINISHED:
      look.background = L"res\\mainWnd\\bg4.png";
      look.titlePage = 2;
      look.stopProgressAnimation = true;
      look.startFinishedAnimation = true;
      look.focusButton = L"openProduceBtn";
      break;
    default:
      look.background = L"res\\mainWnd\\bg1.png";
      look.titlePage = 0;
      break;
  }
  // These are set after the switch so that every page, the default one included, gets them.
  look.titleButtons = page != PAGE_PROGRESS;
  look.installLogo = page == PAGE_PROGRESS;
  look.backButton = page == PAGE_CUSTOM;
  return look;
}

bool IsCustomButtonEnabled(bool treatySelected, bool hasServiceBox, bool serviceSelected) {
  return treatySelected && (!hasServiceBox || serviceSelected);
}
