#pragma once
// CUnInstaller: runs an earlier installation's uninstaller (a copy in the
// temporary folder) as a hidden console child and turns its console lines
// into events.
//
// Events (on the runner's worker, thread name "UnInstaller"): without an
// uninstaller file (or with an empty path) only 5004 (1.0, "可执行卸载文件不存在");
// otherwise 5002 (0.0), the uninstaller's progress (5002), and exactly one
// final event once it has ended and its output has been read to the end: the
// first final line's event (5003 with 0.0, or 5005 with its text), else 5003
// with 1.0. An uninstaller that cannot be started (command line of 1024
// characters or more, a path that cannot be quoted): 5004 (2.0, "").

#include <string>

#include "download/downloader.h"
#include "install/console_protocol.h"
#include "install/console_runner.h"
#include "install/install_events.h"
#include "util/held_file.h"

class CUnInstaller {
 public:
  CUnInstaller(InstallerEvent callback, const std::wstring& uninstallerPath,
               const std::wstring& oldInstallFolder);
  // Stops and joins the worker.
  ~CUnInstaller();
  CUnInstaller(const CUnInstaller&) = delete;
  CUnInstaller& operator=(const CUnInstaller&) = delete;

  // The quoted uninstaller path, its switches (account facts of the active
  // console user and of this process), and last, unquoted, "_?=" with the
  // old install folder, which the uninstaller reads up to the line's end.
  // "" when the path cannot be quoted (it holds a double quote).
  std::wstring BuildCommandLine() const;
  const std::wstring& CommandLine() const { return m_CommandLine; }

  // Starts the worker and returns at once. Does nothing after Stop.
  // uninstaller: the file at the uninstaller path as verified, held until
  // CreateProcessW has returned (an empty object: not held).
  void Run(Utils::HeldFile uninstaller = Utils::HeldFile());
  // Final; see ConsoleRunner::Stop (the grace period for a running child).
  // Not from the event callback.
  void Stop(DWORD childGraceMs = install::ConsoleRunner::kLeaveChildRunning);

 private:
  void Work();

  install::ConsoleRunner m_Runner;
  std::wstring m_CommandLine;
  std::wstring m_UninstallerPath;
  std::wstring m_OldInstallFolder;
  install::ConsoleProtocol m_Protocol;
  Utils::HeldFile m_Held;  // handed from Run to the worker
};
