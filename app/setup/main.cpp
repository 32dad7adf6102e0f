// QuillonSetup.exe: the installer. The entry only wires the process steps
// (app/process_entry.h) to the main window (ui/main_wnd.h).
#include <winsock2.h>
#include <windows.h>

#include <memory>

#include "app/process_entry.h"
#include "ui/framework/window_manager.h"
#include "ui/main_wnd.h"
#include "ui/wnd_shadow.h"

namespace {

class MainWindowUi : public InstallerUi {
 public:
  explicit MainWindowUi(HINSTANCE instance) : m_Instance(instance) {}
  void Prepare() override {
    SkinUI::CWindowManagerUI::SetInstance(m_Instance);
    SkinUI::CWindowManagerUI::SetArchiveFormat7z(true);
    SkinUI::CWndShadow::Initialize(m_Instance);
  }
  void Run() override {
    m_Window = std::make_unique<CMainWnd>();
    if (m_Window->Create(nullptr, L"Quillon", WS_VISIBLE | WS_OVERLAPPEDWINDOW, 0) == nullptr)
      return;
    m_Window->CenterWindow();
    m_Window->ShowModal();
  }

 private:
  HINSTANCE m_Instance;
  // Outlives its window; destroyed with this object, after libcurl's clean-up.
  std::unique_ptr<CMainWnd> m_Window;
};

class SetupSteps : public ProcessSteps {
 public:
  explicit SetupSteps(HINSTANCE instance) : m_Instance(instance) {}
  std::unique_ptr<InstallerUi> MakeUi() override {
    return std::make_unique<MainWindowUi>(m_Instance);
  }

 private:
  HINSTANCE m_Instance;
};

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  SetupSteps steps(instance);
  return RunInstallerProcess(steps);
}
