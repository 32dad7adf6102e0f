#pragma once
// CInstaller: runs the downloaded package as a hidden console child with its
// switches and turns the package's console lines into events.
//
// Events (on the runner's worker): 2001, 2002 (0.0), then what the package
// reports (2002, 3000-3009) and exactly one final event once the package has
// ended and its output has been read to the end: the first final line's
// event (2003 with 0.0, or 2004 with 0.0 and its text); without one, a
// package that ended with exit code 0 gives 2003 with 1.0, any other code
// 2004 with that code (read as a signed 32-bit number) and the text
// "安装包异常退出（退出码 N）" (N in hexadecimal from 0x80000000 on).
// Without a package: 2001, 2004 (1.0). A package that cannot be started
// (command line of 1024 characters or more included): 2001, 2002, 2004 (2.0).

#include <string>

#include "download/downloader.h"
#include "install/console_protocol.h"
#include "install/console_runner.h"
#include "install/install_events.h"
#include "util/held_file.h"

class CInstaller {
 public:
  // package: the package path in double quotes, as it starts the command line.
  CInstaller(InstallerEvent callback, const std::wstring& package,
             const std::wstring& installFolder, bool ssc, bool dsc, bool adminact);
  // Stops and joins the worker.
  ~CInstaller();
  CInstaller(const CInstaller&) = delete;
  CInstaller& operator=(const CInstaller&) = delete;

  // Settings read by the next Run; not while a worker runs.
  void SetInstallFolder(const std::wstring& folder) { m_InstallFolder = folder; }
  void SetSsc(bool value) { m_Ssc = value; }
  void SetDsc(bool value) { m_Dsc = value; }
  void SetAdminAct(bool value) { m_AdminAct = value; }
  void SetAuthorizationAct(bool value) { m_AuthorizationAct = value; }
  // A culture name such as zh-CN; empty leaves -inslang out.
  void SetInstallLanguage(const std::wstring& language) { m_InstallLanguage = language; }
  // Switches appended as they are (the configuration's InstCmd); "" for none.
  void SetExtraSwitches(const std::wstring& switches) { m_ExtraSwitches = switches; }

  // The package's command line, the extra switches before the folder.
  std::wstring BuildCommandLine() const;
  const std::wstring& CommandLine() const { return m_CommandLine; }

  // Builds the command line, waits for an earlier worker and starts a new
  // one; returns at once. May be called from any thread but the runner's own
  // worker. Does nothing after Stop. package: the package file as verified,
  // held until CreateProcessW has returned (an empty object: not held).
  void Run(Utils::HeldFile package = Utils::HeldFile());
  // Final; see ConsoleRunner::Stop (the grace period for a running child).
  // Not from the event callback.
  void Stop(DWORD childGraceMs = install::ConsoleRunner::kLeaveChildRunning);

  // Parses decoded output text (whole lines): ordinary events go out at once,
  // a final line is kept for the end of the run. Returns 0, 1 (State=Success)
  // or 1000 (State=Fail, Error=); the last such line decides. Not while a
  // worker runs.
  int Parse(const std::wstring& text);
  int CodePage() const { return m_Protocol.CodePage(); }

 private:
  void Work();

  install::ConsoleRunner m_Runner;
  std::wstring m_Package;
  std::wstring m_InstallFolder;
  std::wstring m_CommandLine;
  bool m_Ssc;
  bool m_Dsc;
  bool m_AdminAct;
  bool m_AuthorizationAct = true;
  std::wstring m_InstallLanguage;
  std::wstring m_ExtraSwitches;
  install::ConsoleProtocol m_Protocol;
  Utils::HeldFile m_HeldPackage;  // handed from Run to the worker
};
