#pragma once
// The installer's process entry: prepares the process, makes sure only one
// installer runs, starts telemetry, runs the window and takes everything down
// in a fixed order. Main thread only; the main thread becomes the UI thread.

#include <windows.h>

#include <functional>
#include <memory>

#include "app/exit_codes.h"
#include "util/installer_config.h"

// The single-instance mutex: "D1A547DB89C0BC61_" directly followed by the
// instance name.
constexpr wchar_t kInstanceMutexName[] = L"D1A547DB89C0BC61_Installer_Quillon";
// Exit codes: app/exit_codes.h.

// Removes the current folder from the DLL search order and maps the system
// libraries that later code loads by bare name from the system folder:
// RestrictDllSearch, then PreloadLaterLibraries.
void HardenDllSearch();
// The search rules (delay-loaded DLLs from the system folder only, the
// system folder as the default search path, no current folder) and the
// preloaded libraries that opening a window maps anyway.
void RestrictDllSearch();
// The rest of the preloaded libraries, which only later steps use. Before
// anything of those steps runs.
void PreloadLaterLibraries();

// The process-wide unhandled-exception filter: the task report "崩溃退出" and
// the crash report, made on the crash report thread that InstallCrashFilter
// starts and awaited for at most kCrashReportDeadlineMs (the crashed thread
// may hold a lock that the reports need: the filter itself allocates nothing
// and takes no lock). Then, in a silent run, the end of the process with
// kExitFatal (no error box); with the window, the system's default handling,
// or, when the reports did not end in time, the end of the process with the
// exception's code. A crash of another thread meanwhile waits for that end.
LONG WINAPI CrashFilter(EXCEPTION_POINTERS* exception);
// The crash report's own bounded wait (5 s) and the task report before it.
constexpr DWORD kCrashReportDeadlineMs = 6000;
class CrashReporter;

// The exception code of a process that std::terminate ends.
constexpr DWORD kTerminateExceptionCode = 0xE0515445;
// The process's terminate handler (a C++ exception that nothing catches, one
// that leaves a noexcept function or a thread, any call of std::terminate):
// logs the exception's text, then raises kTerminateExceptionCode as a
// non-continuable exception, so that the end goes through the
// unhandled-exception filter (CrashFilter once installed) and is reported as
// a crash. Never returns.
[[noreturn]] void TerminateAsCrash() noexcept;

// Holds the named single-instance mutex, owned, for its lifetime.
class SingleInstanceGuard {
 public:
  explicit SingleInstanceGuard(const wchar_t* name = kInstanceMutexName);
  ~SingleInstanceGuard();
  SingleInstanceGuard(const SingleInstanceGuard&) = delete;
  SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

  // False when another process (or another guard) already holds the name.
  bool IsOwned() const { return m_Mutex != nullptr; }

 private:
  HANDLE m_Mutex = nullptr;
};

// The window of the run: made after the tracker and the command line, and
// destroyed (with every worker it owns) after libcurl's clean-up.
class InstallerUi {
 public:
  // The start-up work a window's first paint does not wait for: the rest of
  // the preloaded libraries, libcurl's start, the tracker's start and COM
  // (ProcessSteps::BeginCom), on the calling thread, once. Returns
  // CurlAvailable as it leaves it.
  using FinishStartup = std::function<bool()>;

  // Joins every worker thread the window started.
  virtual ~InstallerUi() = default;
  // Called before Run in a run with the window. The window calls it on the
  // UI thread right after its first paint, or earlier before anything that
  // needs libcurl or COM (an installation started while it opens, a screen
  // reader's first question, the shell); what it has not
  // done when Run returns, the entry does then. Ignored by default.
  virtual void SetFinishStartup(FinishStartup) {}
  // Readies the window library (instance, archive format, shadow class).
  virtual void Prepare() = 0;
  // Creates the main window and runs its modal loop until it is gone (or,
  // without a display, runs the installation).
  virtual void Run() = 0;
  // The process's exit code once Run has returned (app/exit_codes.h).
  virtual int ExitCode() const { return kExitSuccess; }
  // Stops and joins every worker the window started (network check,
  // downloads, package and uninstaller runs), ending a hung child after a
  // grace period. Called before the tracker and libcurl are taken down, so
  // that no transfer outlives curl_global_cleanup; the object itself goes
  // after them.
  virtual void StopWorkers() {}
};

// The steps of the entry, one call each, in the order RunInstallerProcess
// makes them. The Windows steps are the defaults; tests replace some.
class ProcessSteps {
 public:
  ProcessSteps();
  // RemoveCrashFilter.
  virtual ~ProcessSteps();
  // RestrictDllSearch.
  virtual void HardenDllSearch();
  // PreloadLaterLibraries.
  virtual void PreloadLibraries();
  // The display level of the command line (DisplayLevelOf), stored in the
  // configuration before anything may show: a silent run also switches the
  // system's error boxes off and attaches to the parent's console.
  virtual DisplayLevel ReadDisplayLevel();
  // CrashFilter and its crash report thread, until RemoveCrashFilter (which
  // the entry calls at its end, whatever path it takes).
  virtual void InstallCrashFilter();
  // The system's default handling again; joins the crash report thread.
  virtual void RemoveCrashFilter();
  // libcurl's start (net/curl_common.h); on failure clears CurlAvailable.
  virtual void InitCurl();
  // A guard that does not own the mutex ends the run: -1, or 1618
  // (kExitAlreadyRunning) in a silent run.
  virtual std::unique_ptr<SingleInstanceGuard> AcquireInstance();
  // Only when telemetry is on in the configuration file. With startLater
  // the tracker is held at once but its start waits for FinishTrackerStart
  // or its first event.
  virtual void CreateTracker(bool startLater);
  virtual void FinishTrackerStart();
  virtual void ApplyCommandLine();
  // The support log file (-log, else the default file), before any worker.
  virtual void StartSupportLog();
  // COM for the network verdict of the failure report: with the window, a
  // single-threaded apartment with OLE (the folder browser); in a silent
  // run the multithreaded apartment, which makes no window. The result is
  // passed to EndCom.
  virtual HRESULT BeginCom();
  virtual void EndCom(HRESULT began);
  virtual std::unique_ptr<InstallerUi> MakeUi() = 0;
  // Empties the tracker holder when CreateTracker made a tracker, whatever
  // the command line did to the telemetry switch since.
  virtual void ReleaseTracker();
  // Stops the proxy look-up worker and cleans libcurl up.
  virtual void CleanupCurl();

 protected:
  std::unique_ptr<CrashReporter> m_CrashReporter;
  bool m_TrackerCreated = false;
  DisplayLevel m_Display = DisplayLevel::Full;
  bool m_ComIsOle = false;
};

// Runs the whole process lifetime: the window's (or the silent run's) exit
// code, or -1 (silent: 1618) when another installer runs (then nothing after
// the instance check happens). A silent run starts everything in the order
// of the steps above; a run with the window leaves the later preloads,
// libcurl's start, the tracker's start and COM to InstallerUi::FinishStartup, so
// that its first paint waits only for what it shows. Every one of them keeps
// its place relative to the others and to everything the user or the
// collector sees: no report, download or installation comes before them.
int RunInstallerProcess(ProcessSteps& steps);
