#pragma once
// CDownloadInstaller: the main window's decision to install, as a sequence of
// work: remove an existing installation through its uninstaller (a copy in the
// staging folder, run only when it carries the publisher's signature),
// download the package into the staging folder (install/staging_folder.h)
// with the downloader that the request's download type selects, run the
// package, and delete the package file once the package has ended. What runs
// is held from its check until its process has been created (see
// util/held_file.h): the package from its verification, the uninstaller copy
// from its signature check. A Stop keeps what the
// download has fetched for the next run (see download/resume_record.h); the
// end of the package's run and a failed download remove it.
//
// Every event of the three workers goes first to the window callback,
// unchanged, on the worker's thread (the window marshals to its UI thread),
// then the orchestrator acts on it: 5003 starts the download, 1003 the
// package, 1005 the download again; after 1004, 2003, 2004, 5004 or 5005
// nothing more starts.
//
// An old uninstaller whose signature is refused is not run: 1006 (DL_CODE_MD5)
// with the value 5004 and kUninstallerRefusedText goes to the window (the
// support log and the telemetry's failure reason), and the download starts
// as after a successful removal; the package installs over the old version.
// No staging folder at all: 1004 (DL_CODE_FAIL) with the value 6.0 and
// kNoStagingFolderText, and nothing starts.

#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "download/downloader.h"
#include "install/install_events.h"
#include "install/install_request.h"
#include "install/installer.h"
#include "install/uninstaller.h"
#include "util/stop_token.h"

namespace Utils {
class Thread;
}

// The texts of the two events above.
extern const wchar_t kUninstallerRefusedText[];
extern const wchar_t kNoStagingFolderText[];

class CDownloadInstaller {
 public:
  // The main window constructs it early with a default request and supplies
  // the real one through Configure.
  explicit CDownloadInstaller(InstallerEvent windowCallback, InstallRequest request = {});
  // Stops and joins every worker before any object they call is deleted.
  ~CDownloadInstaller();
  CDownloadInstaller(const CDownloadInstaller&) = delete;
  CDownloadInstaller& operator=(const CDownloadInstaller&) = delete;

  // Replaces the request of the next Start. Not while workers run.
  void Configure(const InstallRequest& request);
  const InstallRequest& Request() const { return m_Request; }

  // On the UI thread: starts the first worker and returns at once; it never
  // waits. With an old installation to remove, the first worker copies its
  // uninstaller and runs it, with insNew only once no process named
  // "Tessaro.exe" runs. A second call (after a failure) stops and joins the
  // workers of the first and starts over with new ones from the current
  // request.
  void Start();
  // Stops and joins every worker; no event follows. Start may follow. Not
  // from an event callback. A package or uninstaller that is running is left
  // to finish, or, with a grace period, ended when it has not finished
  // within it (the window's end: nothing may outlive the installer).
  void Stop(DWORD childGraceMs = install::ConsoleRunner::kLeaveChildRunning);

  // The staging folder followed by "\__Package_Quillon.exe": the one place
  // of the package file, its side files and its resume record. Before the
  // first Start, where the folder is expected; from Start on, the folder the
  // run uses.
  std::wstring GetPackagePath() const;
  // Where the old installation's uninstaller is copied and run from: the
  // staging folder followed by "\Quillon_un_asa.exe" (the name by which a
  // running uninstaller is recognised).
  std::wstring GetUninstallerCopyPath() const;
  // The staging folder (see GetPackagePath).
  std::wstring GetStagingFolder() const;

  // The id of a running process whose executable name is name (compared
  // without regard to case, as Windows compares file names), 0 when none (or
  // the process list cannot be read).
  static DWORD FindProcessId(const std::wstring& name);

  // Tests: the downloader of the current run (null before Start).
  CDownloader* DownloaderForTesting();

 private:
  void OnDownloadEvent(int code, double value, const wchar_t* text);
  void OnUninstallEvent(int code, double value, const wchar_t* text);
  void OnInstallEvent(int code, double value, const wchar_t* text);
  void Forward(int code, double value, const wchar_t* text);
  // Stops, joins and deletes the workers of the current run.
  void StopWorkers(DWORD childGraceMs = install::ConsoleRunner::kLeaveChildRunning);
  // Null once stopping has begun.
  CDownloader* Downloader();
  CInstaller* Installer();
  // On the preparation worker: with insNew, waits while the product runs;
  // then copies the old uninstaller to the temporary folder and runs the
  // copy. Returns at once when stop is requested.
  void PrepareAndUninstall();
  // Deletes the package of the current run, what is kept of its download
  // and the staging folder when that is then empty.
  void DeleteRunPackage();

  InstallerEvent m_WindowCallback;
  InstallRequest m_Request;

  // Requested first by StopWorkers, reset by Start once every worker of the
  // earlier run has been joined: ends the wait for the product, and makes
  // the workers' calls into the next worker do nothing.
  Utils::StopToken m_Stop;
  // Guards the pointers; never held while a worker is called.
  std::mutex m_Lock;
  std::unique_ptr<Utils::Thread> m_Preparation;  // Start and Stop only
  std::unique_ptr<CDownloader> m_Downloader;
  std::unique_ptr<CInstaller> m_Installer;
  std::unique_ptr<CUnInstaller> m_Uninstaller;
  std::wstring m_Staging;        // UI thread: Configure, Start
  std::wstring m_PackagePath;    // of the current run
  std::wstring m_UninstallCopy;  // of the current run, "" when none was made
  // The package has been handed to the installer and has not ended with a
  // final event: a stop deletes it once the installer is joined.
  std::atomic<bool> m_PackageHandedOver{false};
};
