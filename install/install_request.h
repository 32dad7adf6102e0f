#pragma once
// Everything one installation needs from the window and the configuration,
// as one plain value: the orchestrator reads nothing global. Built by the
// caller (the main window, the probe tool) and handed over before Start.

#include <string>

struct InstallRequest {
  std::wstring url;                 // the package address
  std::wstring oldInstallFolder;    // kept for the caller; not used by the orchestrator
  std::wstring oldUninstallerPath;  // "" (or a missing file): nothing to remove first
  std::wstring installFolder;
  bool desktopShortcut = true;
  bool quickLaunch = true;
  bool adminAct = true;
  bool authorizationAct = true;
  std::wstring installLanguage;  // a culture name such as zh-CN; "" leaves -inslang out

  // From the configuration.
  int downloadType = 1;        // selects the downloader (download/downloader_factory.h)
  bool insNew = false;         // wait while the product runs before removing the old one
  std::wstring extraSwitches;  // InstCmd: appended to the package's command line
  bool curlAvailable = true;   // libcurl could be initialised
};
