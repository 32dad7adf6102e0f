#pragma once
// Shared by the UI framework tests: the generated test skin, a notification
// recorder and offscreen rendering of inline markup.

#include <cstdint>
#include <string>
#include <vector>

#include "ui/framework/control.h"
#include "ui/framework/offscreen.h"
#include "ui/framework/window_manager.h"

namespace uitest {

// The generated folder (made by tests/ui/make_test_skin.py), with "\".
std::wstring SkinRoot();
// The loose skin folder inside it.
std::wstring SkinDir();
std::vector<uint8_t> ReadBytes(const std::wstring& path);

// Fresh process-wide settings: loose files from the test skin folder.
void UseLooseSkin();

struct Notice {
  std::wstring type;
  std::wstring sender;
  WPARAM wParam;
  LPARAM lParam;
};

class NotifyRecorder : public SkinUI::INotifyUI {
 public:
  void Notify(SkinUI::TNotifyUI& msg) override {
    notices.push_back(
        {msg.sType, msg.pSender ? msg.pSender->GetName() : L"", msg.wParam, msg.lParam});
  }
  std::vector<Notice> notices;
};

// A manager with the markup built into it (loose test skin).
struct Built {
  SkinUI::CWindowManagerUI manager;
  bool ok = false;
  std::wstring error;
  template <typename T = SkinUI::CControlUI>
  T* Find(const wchar_t* name) {
    return static_cast<T*>(manager.FindControl(name));
  }
};
void Build(Built& b, const std::wstring& markup);

// Builds and paints markup at w x h.
SkinUI::OffscreenImage RenderMarkup(const std::wstring& markup, int w, int h);

inline uint32_t Rgb(uint32_t argb) { return argb & 0xFFFFFF; }

}  // namespace uitest
