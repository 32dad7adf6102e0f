#pragma once
// The main window's decisions at start, at an install start and on its pages,
// without a window. UI thread.

#include <string>

// What the window does at start about an existing installation.
enum class StartupAction {
  ShowWelcome,             // no installation: the welcome page
  RunningMessageAndClose,  // the product runs: the running message, then close
  InstallIntoOld,          // -insnew: install into the old folder at once
  AskAboutExisting,        // "InstalledPathTipWnd.xml"
};
StartupAction DecideStartup(bool hasOldInstall, bool productRunning, bool insNew);

// The answer to "InstalledPathTipWnd.xml".
enum class ExistingAnswer {
  InstallLatest,        // 0 "安装最新版本"
  OpenProductAndClose,  // 1 "打开软件", also closed without a click
  Close,                // 2 its close button
};
ExistingAnswer ForExistingPrompt(int result);

// The running checks of an install start (skipped with -insnew): the
// uninstaller copy or the product running refuse the start with the running
// message; the window closes then, except for a running uninstaller without
// an old installation.
struct RunningRefusal {
  bool refused = false;
  bool closeWindow = false;
};
RunningRefusal DecideRunningRefusal(bool uninstallerRunning, bool productRunning, bool insNew,
                                    bool hasOldInstall);

// A close request is swallowed on the progress page; elsewhere outside the
// finished page the close button asks first ("ExitTipWnd.xml").
bool IsCloseSwallowed(int page);
bool CloseNeedsConfirmation(int page);

// How the window looks on a page of "mainTabLt".
struct PageLook {
  std::wstring background;   // of "winCtn"
  int titlePage = -1;        // of "titleTabLt"; -1 = unchanged
  bool titleButtons = true;  // "titleGrpCtn"
  bool installLogo = false;
  bool backButton = false;
  bool startProgressAnimation = false;
  bool stopProgressAnimation = false;
  bool startFinishedAnimation = false;
  // The page's primary button, which gets the keyboard focus when the page
  // opens (so that Return alone does what its click does); "" for none.
  std::wstring focusButton;
};
PageLook LookOfPage(int page);

// The agreement boxes: "customeBtn" is enabled when "treatyCb" is selected
// and the second box, when the skin has one, too.
bool IsCustomButtonEnabled(bool treatySelected, bool hasServiceBox, bool serviceSelected);
