// ComboShow.exe: a skinned window with one combo box ("choice": English,
// Deutsch, 日本語, Italiano), for driving the combo with real X input. Prints
// "dropdown" and "itemselect NEW OLD" as they happen; closes after the
// number of seconds given as its argument (default 30).

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ui/framework/combo.h"
#include "ui/skin_frame.h"

namespace {

const wchar_t kMarkup[] =
    LR"(<Window size="320,220">
  <VerticalLayout bkcolor="#FFF0F4FA" inset="40,40,0,0">
    <Combo name="choice" width="160" height="26">
      <ListLabelElement text="English" />
      <ListLabelElement text="Deutsch" />
      <ListLabelElement text="日本語" />
      <ListLabelElement text="Italiano" />
    </Combo>
  </VerticalLayout>
</Window>)";

class ComboShow : public SkinUI::CSkinFrame {
 public:
  explicit ComboShow(int seconds)
      : CSkinFrame(SkinUI::SkinFrameDescriptor{UILIB_FILE, 0, L"", kMarkup, L"QuillonComboShow"}),
        m_Seconds(seconds) {}
  void InitWindow() override {
    CSkinFrame::InitWindow();
    ::SetTimer(m_hWnd, kCloseTimer, UINT(m_Seconds * 1000), nullptr);
  }
  void Notify(SkinUI::TNotifyUI& msg) override {
    if (msg.sType == L"dropdown") std::printf("dropdown\n");
    if (msg.sType == L"itemselect")
      std::printf("itemselect %d %d\n", static_cast<int>(msg.wParam), static_cast<int>(msg.lParam));
    std::fflush(stdout);
    CSkinFrame::Notify(msg);
  }

 protected:
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& handled) override {
    if (uMsg == WM_TIMER && wParam == kCloseTimer) {
      ::KillTimer(m_hWnd, kCloseTimer);
      Close(0);
      handled = TRUE;
      return 0;
    }
    return CSkinFrame::HandleCustomMessage(uMsg, wParam, lParam, handled);
  }

 private:
  static constexpr UINT_PTR kCloseTimer = 0x7F01;
  int m_Seconds;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const int seconds = argc > 1 ? _wtoi(argv[1]) : 30;
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  SkinUI::CWindowManagerUI::SetInstance(instance);
  SkinUI::CWndShadow::Initialize(instance);
  ComboShow frame(seconds > 0 ? seconds : 30);
  if (frame.Create(nullptr, L"ComboShow", WS_OVERLAPPEDWINDOW, 0) == nullptr) return 2;
  frame.CenterWindow();
  std::printf("result=%u\n", frame.ShowModal());
  return 0;
}
