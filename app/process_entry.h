#pragma once
// The installer's process entry: prepares the process, makes sure only one
// installer runs, starts telemetry, runs the window and takes everything down
// in a fixed order. Main thread only; the main thread becomes the UI thread.

#include <windows.h>

#include <memory>

// The single-instance mutex: "D1A547DB89C0BC61_" directly followed by the
// instance name.
constexpr wchar_t kInstanceMutexName[] = L"D1A547DB89C0BC61_Installer_Quillon";
// Exit code of a second instance.
constexpr int kExitAlreadyRunning = -1;

// Removes the current folder from the DLL search order and maps the system
// libraries that later code loads by bare name from the system folder.
void HardenDllSearch();

// The process-wide unhandled-exception filter: the task report "崩溃退出" and
// the crash report, which is delivered (or given up after its bounded wait)
// before the filter returns; then the system's default handling.
LONG WINAPI CrashFilter(EXCEPTION_POINTERS* exception);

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
  // Joins every worker thread the window started.
  virtual ~InstallerUi() = default;
  // Readies the window library (instance, archive format, shadow class).
  virtual void Prepare() = 0;
  // Creates the main window and runs its modal loop until it is gone.
  virtual void Run() = 0;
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
  virtual ~ProcessSteps() = default;
  virtual void HardenDllSearch();
  virtual void InstallCrashFilter();
  // libcurl's start (net/curl_common.h); on failure clears CurlAvailable and
  // reports it.
  virtual void InitCurl();
  // A guard that does not own the mutex ends the run with -1.
  virtual std::unique_ptr<SingleInstanceGuard> AcquireInstance();
  // Only when telemetry is on in the configuration file.
  virtual void CreateTracker();
  virtual void ApplyCommandLine();
  // The support log file (-log, else the default file), before any worker.
  virtual void StartSupportLog();
  // COM (single-threaded apartment, with OLE) for the folder browser and the
  // network verdict of the failure report; the result is passed to EndCom.
  virtual HRESULT BeginCom();
  virtual void EndCom(HRESULT began);
  virtual std::unique_ptr<InstallerUi> MakeUi() = 0;
  // Empties the tracker holder when CreateTracker made a tracker, whatever
  // the command line did to the telemetry switch since.
  virtual void ReleaseTracker();
  // Stops the proxy look-up worker and cleans libcurl up.
  virtual void CleanupCurl();

 protected:
  bool m_TrackerCreated = false;
};

// Runs the whole process lifetime: 0 after a normal run, -1 when another
// installer runs (then nothing after the instance check happens).
int RunInstallerProcess(ProcessSteps& steps);
