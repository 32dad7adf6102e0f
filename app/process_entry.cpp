// libcurl's headers need winsock2.h before windows.h.
#include <winsock2.h>

#include "app/process_entry.h"

#include <curl/curl.h>
#include <ole2.h>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <string>

#include "app/console_output.h"
#include "app/installer_config.h"
#include "app/telemetry_links.h"
#include "net/curl_common.h"
#include "telemetry/tracker/installer_reports.h"
#include "telemetry/tracker/tracker_factory.h"
#include "telemetry/tracker/tracker_holder.h"
#include "util/log.h"
#include "util/log_file.h"
#include "util/system_folder_delay_load.h"
#include "util/system_probes.h"
#include "util/stop_token.h"
#include "util/thread.h"

namespace {

// Loaded from the system folder before anything loads them by bare name, in
// this order. The window maps the first ones while it opens; nothing before
// its first paint loads the later ones, which cost the most to map (d3d8
// brings the 3D stack, ieframe the internet stack).
constexpr const wchar_t* kPreloadLibraries[] = {
    L"\\version.dll", L"\\ws2_32.dll",  L"\\sxs.dll",     L"\\dwmapi.dll",        L"\\msimg32.dll",
    L"\\d3d8.dll",    L"\\ieframe.dll", L"\\ws2help.dll", L"\\WindowsCodecs.dll",
};
constexpr size_t kPreloadedForTheWindow = 5;

void PreloadFromSystemFolder(size_t from, size_t to) {
  wchar_t systemDir[MAX_PATH] = {};
  const UINT length = ::GetSystemDirectoryW(systemDir, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return;
  for (size_t i = from; i < to; ++i) {
    // Never freed: the point is that they stay mapped from the system folder.
    ::LoadLibraryW((std::wstring(systemDir, length) + kPreloadLibraries[i]).c_str());
  }
}

// LOAD_LIBRARY_SEARCH_SYSTEM32, spelled out for headers of older systems.
constexpr DWORD kSearchSystem32 = 0x800;

ReportExtra StartupExtra() { return {{L"AB", L"IN"}}; }

}  // namespace

void RestrictDllSearch() {
  LoadDelayLoadedDllsFromSystemFolder();
  using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
  if (HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll")) {
    auto setDefault = reinterpret_cast<SetDefaultDllDirectoriesFn>(
        reinterpret_cast<void*>(::GetProcAddress(kernel, "SetDefaultDllDirectories")));
    if (setDefault) setDefault(kSearchSystem32);
  }
  ::SetDllDirectoryW(L"");
  PreloadFromSystemFolder(0, kPreloadedForTheWindow);
}

void PreloadLaterLibraries() {
  PreloadFromSystemFolder(kPreloadedForTheWindow, std::size(kPreloadLibraries));
}

void HardenDllSearch() {
  RestrictDllSearch();
  PreloadLaterLibraries();
}

// ---- The crash report

// Makes the crash's reports on a thread of its own, started with the filter:
// the crashed thread may hold any lock (the tracker's, the heap's, the
// log's), so the filter itself only wakes this thread and waits for it with
// a deadline. Whatever the reports wait for, they hold up no one but it.
class CrashReporter {
 public:
  CrashReporter()
      : m_Crash(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        m_Done(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    if (!m_Crash || !m_Done || !m_Stop.Event()) return;
    m_Thread = std::make_unique<Utils::Thread>(nullptr, L"crash report", [this](void*) { Run(); });
    if (!m_Thread->Handle() || !m_Thread->Resume()) m_Thread.reset();
  }
  // Stops and joins the thread (which, once a crash woke it, may still be
  // making its reports: the process ends first then).
  ~CrashReporter() {
    m_Stop.RequestStop();
    m_Thread.reset();
  }
  CrashReporter(const CrashReporter&) = delete;
  CrashReporter& operator=(const CrashReporter&) = delete;

  bool Running() const { return m_Thread != nullptr; }

  // On the crashed thread: starts the reports and waits at most timeoutMs
  // for them. Allocates nothing and takes no lock.
  bool ReportWithin(DWORD timeoutMs) {
    ::SetEvent(m_Crash.Get());
    return ::WaitForSingleObject(m_Done.Get(), timeoutMs) == WAIT_OBJECT_0;
  }

 private:
  void Run() {
    const HANDLE waits[2] = {m_Stop.Event(), m_Crash.Get()};
    if (::WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return;
    ReportTask(L"崩溃退出", 0.0f, L"", StartupExtra());
    // Sends at once and returns after delivery or its own bounded wait.
    ReportCrash();
    ::SetEvent(m_Done.Get());
  }

  Utils::ScopedHandle m_Crash;
  Utils::ScopedHandle m_Done;
  Utils::StopToken m_Stop;
  std::unique_ptr<Utils::Thread> m_Thread;
};

namespace {

// Set while a reporter runs; read by the filter without a lock.
std::atomic<CrashReporter*> g_CrashReporter{nullptr};

}  // namespace

LONG WINAPI CrashFilter(EXCEPTION_POINTERS* exception) {
  // One crash is reported; another thread's crash (the reports' own among
  // them) waits for the end of the process that the first one brings.
  static std::atomic<bool> entered{false};
  if (entered.exchange(true)) ::Sleep(INFINITE);
  CrashReporter* reporter = g_CrashReporter.load();
  const bool reportedInTime = reporter == nullptr || reporter->ReportWithin(kCrashReportDeadlineMs);
  // Nobody is at the screen of a silent run: no error box, and the
  // deployment tool reads a fatal error.
  if (GetInstallerConfig().Display == DisplayLevel::None)
    ::TerminateProcess(::GetCurrentProcess(), kExitFatal);
  // Reports that did not end in time wait for something the crashed thread
  // holds, which the system's own handling may wait for too: the process
  // ends here, with the exception's code.
  if (!reportedInTime) {
    const DWORD code = exception != nullptr && exception->ExceptionRecord != nullptr
                           ? exception->ExceptionRecord->ExceptionCode
                           : static_cast<DWORD>(kExitFatal);
    ::TerminateProcess(::GetCurrentProcess(), code);
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

[[noreturn]] void TerminateAsCrash() noexcept {
  // The support log names the exception when it has a text; nothing here may
  // throw (the cause may be an allocation that failed).
  try {
    if (const std::exception_ptr current = std::current_exception())
      std::rethrow_exception(current);
    DEBUG_LOG_LINE(L"terminate without an exception: ending as a crash");
  } catch (const std::exception& error) {
    try {
      DEBUG_LOG_LINE(L"uncaught exception, ending as a crash: %s",
                     Utils::MultiByteToWide(error.what(), CP_ACP).c_str());
    } catch (...) {
    }
  } catch (...) {
    DEBUG_LOG_LINE(L"uncaught exception, ending as a crash");
  }
  ::RaiseException(kTerminateExceptionCode, EXCEPTION_NONCONTINUABLE, 0, nullptr);
  // Not reached: the system ends the process once the filters have run.
  std::abort();
}

// libstdc++'s default terminate handler, which std::terminate calls unless
// the program sets another (and std::set_terminate(nullptr) brings back),
// defined by the program: libstdc++'s own prints the exception's type
// through the demangler and aborts, so the crash filter never saw the end,
// and the two weigh about 45 KB of the installer. Defined here, the library's
// stays out of the link (a second definition would fail it).
namespace __gnu_cxx {
void __verbose_terminate_handler() { TerminateAsCrash(); }
}  // namespace __gnu_cxx

SingleInstanceGuard::SingleInstanceGuard(const wchar_t* name) {
  HANDLE mutex = ::CreateMutexW(nullptr, TRUE, name);
  if (mutex != nullptr && ::GetLastError() == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(mutex);
    mutex = nullptr;
  }
  m_Mutex = mutex;
}

SingleInstanceGuard::~SingleInstanceGuard() {
  if (m_Mutex == nullptr) return;
  ::ReleaseMutex(m_Mutex);
  ::CloseHandle(m_Mutex);
}

void ProcessSteps::HardenDllSearch() { ::RestrictDllSearch(); }

void ProcessSteps::PreloadLibraries() { ::PreloadLaterLibraries(); }

DisplayLevel ProcessSteps::ReadDisplayLevel() {
  m_Display = DisplayLevelOf(::GetCommandLineW());
  GetInstallerConfig().Display = m_Display;
  if (m_Display == DisplayLevel::None) {
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    console_output::AttachParent();
  }
  return m_Display;
}

ProcessSteps::ProcessSteps() = default;

ProcessSteps::~ProcessSteps() { RemoveCrashFilter(); }

void ProcessSteps::InstallCrashFilter() {
  m_CrashReporter = std::make_unique<CrashReporter>();
  if (!m_CrashReporter->Running()) {
    DEBUG_LOG_LINE(L"no crash report thread: a crash is not reported");
    m_CrashReporter.reset();
  }
  g_CrashReporter = m_CrashReporter.get();
  ::SetUnhandledExceptionFilter(CrashFilter);
}

void ProcessSteps::RemoveCrashFilter() {
  if (!m_CrashReporter) return;
  ::SetUnhandledExceptionFilter(nullptr);
  g_CrashReporter = nullptr;
  m_CrashReporter.reset();
}

void ProcessSteps::InitCurl() {
  const CURLcode result = net::StartCurl();
  if (result == CURLE_OK) return;
  DEBUG_LOG_LINE(L"curl_global_init failed: %d", static_cast<int>(result));
  GetInstallerConfig().CurlAvailable = false;
  // No task report "libcurl初始化失败": at its place, before the instance
  // check, no tracker can exist yet, so it never reached the collector.
}

std::unique_ptr<SingleInstanceGuard> ProcessSteps::AcquireInstance() {
  return std::make_unique<SingleInstanceGuard>();
}

void ProcessSteps::CreateTracker(bool startLater) {
  const korvel::telemetry::TrackerOptions options = TrackerOptionsFor(GetInstallerConfig());
  ::CreateTracker(options, startLater);
  m_TrackerCreated = options.enabled;
}

void ProcessSteps::FinishTrackerStart() { korvel::telemetry::FinishTrackerStart(); }

void ProcessSteps::StartSupportLog() { Utils::StartLogFile(GetInstallerConfig().LogPath); }

void ProcessSteps::ApplyCommandLine() {
  ::ApplyCommandLine(GetInstallerConfig(), ::GetCommandLineW());
  // -isenableappsensors=false silences the reports of a tracker made already.
  SetReportsEnabled(GetInstallerConfig().IsEnableAppSensors);
}

HRESULT ProcessSteps::BeginCom() {
  // A single-threaded apartment makes a window of its own (and OLE more:
  // clipboard, drag and drop), which needs a desktop: a silent run joins the
  // multithreaded apartment instead (its thread hosts no COM object).
  m_ComIsOle = m_Display == DisplayLevel::Full;
  return m_ComIsOle ? ::OleInitialize(nullptr) : ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
}

void ProcessSteps::EndCom(HRESULT began) {
  if (FAILED(began)) return;
  if (m_ComIsOle) {
    ::OleUninitialize();
  } else {
    ::CoUninitialize();
  }
}

void ProcessSteps::ReleaseTracker() {
  if (!m_TrackerCreated) return;
  m_TrackerCreated = false;
  korvel::telemetry::SetTrackerHolder(nullptr);
}

void ProcessSteps::CleanupCurl() { net::StopCurl(); }

int RunInstallerProcess(ProcessSteps& steps) {
  steps.HardenDllSearch();
  const DisplayLevel display = steps.ReadDisplayLevel();
  // Nothing paints in a silent run: it starts everything in place.
  const bool startLater = display == DisplayLevel::Full;
  if (!startLater) steps.PreloadLibraries();
  steps.InstallCrashFilter();
  // The filter covers the whole run; its thread is joined at the end.
  struct CrashFilterRemoval {
    ProcessSteps& steps;
    ~CrashFilterRemoval() { steps.RemoveCrashFilter(); }
  } crashFilterRemoval{steps};
  if (!startLater) steps.InitCurl();
  std::unique_ptr<SingleInstanceGuard> instance = steps.AcquireInstance();
  if (!instance || !instance->IsOwned()) {
    if (!startLater) steps.CleanupCurl();
    if (display == DisplayLevel::Full) return kExitAlreadyRunningClicked;
    console_output::Line(L"another installation is in progress: exit code " +
                         DescribeExitCode(kExitAlreadyRunning));
    return kExitAlreadyRunning;
  }
  // Held from here, so that only the configuration file decides whether a
  // tracker exists; with the window its start waits for finishStartup.
  steps.CreateTracker(startLater);
  auto downloadFailureReports = std::make_unique<DownloadFailureReports>();
  steps.ApplyCommandLine();
  steps.StartSupportLog();

  // The preloads come first, before any step that may load those libraries;
  // then libcurl's start, the tracker's and COM, as in a silent run.
  HRESULT com = E_FAIL;
  bool startupFinished = !startLater;
  const InstallerUi::FinishStartup finishStartup = [&steps, &startupFinished, &com] {
    if (!startupFinished) {
      startupFinished = true;
      steps.PreloadLibraries();
      steps.InitCurl();
      steps.FinishTrackerStart();
      com = steps.BeginCom();
    }
    return GetInstallerConfig().CurlAvailable;
  };

  if (!startLater) com = steps.BeginCom();
  std::unique_ptr<InstallerUi> ui = steps.MakeUi();
  int exitCode = kExitSuccess;
  if (ui) {
    ui->Prepare();
    if (startLater) ui->SetFinishStartup(finishStartup);
    ui->Run();
    ui->StopWorkers();
    exitCode = ui->ExitCode();
  }
  // A window closed before its first paint: the tracker still starts and
  // shuts down, and libcurl is cleaned up after a start, as in any run.
  finishStartup();
  downloadFailureReports.reset();
  steps.ReleaseTracker();
  steps.CleanupCurl();
  ui.reset();
  steps.EndCom(com);
  instance.reset();
  return exitCode;
}
