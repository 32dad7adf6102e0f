// installer_entry_child.exe MODE COLLECTOR_URL DATA_DIR EVENT_PREFIX
// Runs the installer's process entry with its real steps; only the window is
// a stand-in, and the tracker sends to the given collector:
//   hold   signals "<prefix>_ready", then waits (at most 60 s) for "<prefix>_release"
//   crash      writes through a null pointer inside the window's modal run
//              (under the instance name "<prefix>_instance")
//   throw      lets a C++ exception leave the window's modal run (likewise)
//   terminate  lets a C++ exception reach a noexcept function there (likewise)
//   crash-locked  writes through a null pointer there while holding the
//              tracker holder's lock (likewise)
// A sixth argument (such as /S) is passed on in the command line.
//   quit   returns at once
#include <winsock2.h>
#include <windows.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "app/installer_config.h"
#include "app/telemetry_links.h"
#include "app/process_entry.h"
#include "telemetry/tracker/installer_reports.h"
#include "telemetry/tracker/tracker_factory.h"
#include "telemetry/tracker/tracker_holder.h"
#include "util/scoped_resource.h"
#include "util/system_probes.h"

namespace {

void ThrowFromTheWindow() { throw std::runtime_error("thrown by the window"); }

// Stands for a destructor or a callback that must not throw.
void CallWithoutExceptions() noexcept { ThrowFromTheWindow(); }

bool IsCrashMode(const std::wstring& mode) {
  return mode == L"crash" || mode == L"throw" || mode == L"terminate" || mode == L"crash-locked";
}

class StandInUi : public InstallerUi {
 public:
  StandInUi(std::wstring mode, std::wstring prefix)
      : m_Mode(std::move(mode)), m_Prefix(std::move(prefix)) {}
  void Prepare() override {}
  void SetFinishStartup(FinishStartup finishStartup) override {
    m_FinishStartup = std::move(finishStartup);
  }
  void Run() override {
    // As the window does right after its first paint.
    if (m_FinishStartup) m_FinishStartup();
    ReportView({{L"AB", L"IN"}});
    if (m_Mode == L"hold") {
      Utils::ScopedHandle ready(
          ::OpenEventW(EVENT_MODIFY_STATE, FALSE, (m_Prefix + L"_ready").c_str()));
      Utils::ScopedHandle release(
          ::OpenEventW(SYNCHRONIZE, FALSE, (m_Prefix + L"_release").c_str()));
      if (ready) ::SetEvent(ready.Get());
      if (release) ::WaitForSingleObject(release.Get(), 60000);
    } else if (m_Mode == L"crash") {
      volatile int* nowhere = nullptr;
      *nowhere = 1;
    } else if (m_Mode == L"crash-locked") {
      korvel::telemetry::RunHoldingTrackerLockForTesting([] {
        volatile int* nowhere = nullptr;
        *nowhere = 1;
      });
    } else if (m_Mode == L"throw") {
      ThrowFromTheWindow();
    } else if (m_Mode == L"terminate") {
      CallWithoutExceptions();
    }
  }

 private:
  std::wstring m_Mode;
  std::wstring m_Prefix;
  FinishStartup m_FinishStartup;
};

class ChildSteps : public ProcessSteps {
 public:
  ChildSteps(std::wstring mode, std::wstring collector, std::wstring dataDir, std::wstring prefix)
      : m_Mode(std::move(mode)),
        m_Collector(std::move(collector)),
        m_DataDir(std::move(dataDir)),
        m_Prefix(std::move(prefix)) {}
  void CreateTracker(bool startLater) override {
    const korvel::telemetry::TrackerOptions options = TrackerOptionsFor(GetInstallerConfig());
    if (!options.enabled) return;
    korvel::telemetry::TrackerConfig config = korvel::telemetry::InstallerTrackerConfig(options);
    config.serverUrl = Utils::WideToMultiByte(m_Collector, CP_UTF8);
    config.dataFolder = m_DataDir;
    korvel::telemetry::CreateTrackerWith(config, startLater);
    m_TrackerCreated = true;
  }
  // A crash runs under a name of its own, so that a test running beside it
  // is not refused.
  std::unique_ptr<SingleInstanceGuard> AcquireInstance() override {
    if (!IsCrashMode(m_Mode)) return ProcessSteps::AcquireInstance();
    return std::make_unique<SingleInstanceGuard>((m_Prefix + L"_instance").c_str());
  }
  std::unique_ptr<InstallerUi> MakeUi() override {
    return std::make_unique<StandInUi>(m_Mode, m_Prefix);
  }

 private:
  std::wstring m_Mode, m_Collector, m_DataDir, m_Prefix;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 5 && argc != 6) return 2;
  // No crash dialog or debugger start after the filter has run.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  LoadConfiguration(GetInstallerConfig());
  ChildSteps steps(argv[1], argv[2], argv[3], argv[4]);
  return RunInstallerProcess(steps);
}
