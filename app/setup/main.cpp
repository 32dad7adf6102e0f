// QuillonSetup.exe: the installer. The entry only wires the process steps
// (app/process_entry.h) to the main window (ui/main_wnd.h) or, in a silent
// run, to the installation without a window (app/silent_install.h).
#include <winsock2.h>
#include <windows.h>

#include <memory>
#include <vector>

#include "app/installer_config.h"
#include "app/process_entry.h"
#include "app/silent_install.h"
#include "ui/framework/archive_preload.h"
#include "ui/framework/window_manager.h"
#include "ui/framework/wnd_shadow.h"
#include "ui/main_wnd.h"
#include "util/log.h"
#include "util/process_threads.h"

namespace {

class MainWindowUi : public InstallerUi {
 public:
  explicit MainWindowUi(HINSTANCE instance) : m_Instance(instance) {}
  void Prepare() override {
    // The skin's archive decodes beside the rest of the window's start.
    m_ArchivePreload =
        std::make_unique<SkinUI::CArchivePreload>(m_Instance, CMainWnd::kSkinResourceId);
    SkinUI::CWindowManagerUI::SetInstance(m_Instance);
    SkinUI::CWindowManagerUI::SetArchiveFormat7z(true);
    SkinUI::CWndShadow::Initialize(m_Instance);
  }
  void Run() override {
    // The window gets the record as the command line left it; the language
    // the user picks is written back here.
    m_Window = std::make_unique<CMainWnd>(
        GetInstallerConfig(), [](int index) { GetInstallerConfig().LanguageIndex = index; });
    m_Window->SetFinishStartup(m_FinishStartup);
    if (m_Window->Create(nullptr, L"Quillon", WS_VISIBLE | WS_OVERLAPPEDWINDOW, 0) == nullptr)
      return;
    m_Window->CenterWindow();
    m_Window->ShowModal();
  }
  void StopWorkers() override {
    if (m_Window) m_Window->StopWorkers();
  }
  void SetFinishStartup(FinishStartup finishStartup) override {
    m_FinishStartup = std::move(finishStartup);
  }

 private:
  HINSTANCE m_Instance;
  FinishStartup m_FinishStartup;
  // Taken by the window as it opens; stopped and joined at the latest here.
  std::unique_ptr<SkinUI::CArchivePreload> m_ArchivePreload;
  // Outlives its window; destroyed with this object, after libcurl's clean-up.
  std::unique_ptr<CMainWnd> m_Window;
};

class SetupSteps : public ProcessSteps {
 public:
  explicit SetupSteps(HINSTANCE instance) : m_Instance(instance) {}
  // The display level alone decides whether a window may appear.
  std::unique_ptr<InstallerUi> MakeUi() override {
    if (GetInstallerConfig().Display == DisplayLevel::None)
      return std::make_unique<SilentInstall>(GetInstallerConfig());
    return std::make_unique<MainWindowUi>(m_Instance);
  }

 private:
  HINSTANCE m_Instance;
};

// The last lines of the support log: every thread still running besides this
// one, with where it began, and the count of those the program or a library
// started, which must be 0 (every worker joined). Idle threads of the
// system's thread pool are counted apart: no program can end them.
void LogThreadsAtExit() {
  std::vector<Utils::ProcessThread> threads;
  if (!Utils::ListOtherThreads(threads)) {
    DEBUG_LOG_LINE(L"threads still running at exit: -1 (no thread list)");
    return;
  }
  int own = 0;
  int systemPool = 0;
  for (const Utils::ProcessThread& thread : threads) {
    DEBUG_LOG_LINE(L"thread %lu still running%s, started at %s", thread.id,
                   thread.systemPool ? L" (system thread pool)" : L"", thread.start.c_str());
    ++(thread.systemPool ? systemPool : own);
  }
  DEBUG_LOG_LINE(L"threads still running at exit: %d (and of the system thread pool: %d)", own,
                 systemPool);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  SetupSteps steps(instance);
  const int code = RunInstallerProcess(steps);
  LogThreadsAtExit();
  return code;
}
