// The combo box in a real window under Wine: the native drop-down list over
// the control, its items and selection, the keyboard, visibility with a tab
// page, Escape with the list open, and nothing left after the window.

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/framework/combo.h"
#include "ui/framework/container.h"
#include "ui/skin_frame.h"

using namespace SkinUI;

namespace {

const wchar_t kMarkup[] =
    LR"(<Window size="300,200">
  <Font id="0" name="Tahoma" size="13" default="true" />
  <TabLayout name="tabs">
    <VerticalLayout inset="20,30,0,0">
      <Combo name="choice" width="140" height="26" textpadding="2,1,2,1">
        <ListLabelElement text="English" />
        <ListLabelElement text="Deutsch" />
        <ListLabelElement text="日本語" />
      </Combo>
    </VerticalLayout>
    <Control />
  </TabLayout>
</Window>)";

class ComboFrame : public CSkinFrame {
 public:
  ComboFrame()
      : CSkinFrame(SkinFrameDescriptor{UILIB_FILE, 0, L"", kMarkup, L"QuillonComboFrame"}) {}
  void Notify(TNotifyUI& msg) override {
    if (msg.sType == L"itemselect" || msg.sType == L"dropdown")
      notices.push_back(msg.sType + L":" + std::to_wstring(msg.wParam) + L":" +
                        std::to_wstring(static_cast<long>(msg.lParam)));
    CSkinFrame::Notify(msg);
  }
  std::vector<std::wstring> notices;
};

void Pump(DWORD ms) {
  DWORD start = ::GetTickCount();
  while (::GetTickCount() - start < ms) {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (!CWindowManagerUI::TranslateMessage(&msg)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
      }
    }
    ::Sleep(5);
  }
}

class ComboWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CWindowManagerUI::ResetResourceSettings();
    CWindowManagerUI::SetInstance(::GetModuleHandleW(nullptr));
    CWndShadow::Initialize(::GetModuleHandleW(nullptr));
    ASSERT_NE(frame.Create(nullptr, L"combo", WS_OVERLAPPEDWINDOW, 0, 100, 100, 0, 0), nullptr);
    ::ShowWindow(frame, SW_SHOW);
    Pump(150);
    combo = dynamic_cast<CComboUI*>(frame.GetManager().FindControl(L"choice"));
    ASSERT_NE(combo, nullptr);
    box = combo->GetNativeWindow();
    ASSERT_NE(box, nullptr);
  }
  void TearDown() override {
    if (::IsWindow(frame.GetHWND())) ::DestroyWindow(frame);
  }
  ComboFrame frame;
  CComboUI* combo = nullptr;
  HWND box = nullptr;
};

TEST_F(ComboWindowTest, NativeDropDownListOverTheControlFollowsTheItemsAndTheSelection) {
  wchar_t cls[32] = {};
  ::GetClassNameW(box, cls, 32);
  EXPECT_EQ(0, _wcsicmp(cls, L"ComboBox"));
  EXPECT_EQ(CBS_DROPDOWNLIST, ::GetWindowLongW(box, GWL_STYLE) & 3);
  // Over the control minus textpadding "2,1,2,1", closed at its height.
  const Rect pos = combo->GetPos();
  EXPECT_EQ(20, pos.left);
  EXPECT_EQ(30, pos.top);
  HWND host = ::GetParent(box);
  EXPECT_EQ(frame.GetHWND(), ::GetParent(host));
  RECT rc;
  ::GetWindowRect(box, &rc);
  ::MapWindowPoints(nullptr, frame, reinterpret_cast<POINT*>(&rc), 2);
  EXPECT_EQ(pos.left + 2, rc.left);
  EXPECT_EQ(pos.right - 2, rc.right);
  EXPECT_EQ(pos.top + 1, rc.top);
  EXPECT_EQ(pos.bottom - 1, rc.bottom);
  // The skin's Tahoma has no CJK glyphs ("日本語" below): the box takes the
  // skin font's CJK fallback, of the same height.
  const HFONT boxFont = reinterpret_cast<HFONT>(::SendMessageW(box, WM_GETFONT, 0, 0));
  EXPECT_EQ(boxFont, frame.GetManager().GetFontForNative(-1));
  LOGFONTW skinFont = {}, shown = {};
  ASSERT_NE(0, ::GetObjectW(frame.GetManager().GetFont(-1), sizeof skinFont, &skinFont));
  ASSERT_NE(0, ::GetObjectW(boxFont, sizeof shown, &shown));
  EXPECT_EQ(skinFont.lfHeight, shown.lfHeight);

  ASSERT_EQ(3, ::SendMessageW(box, CB_GETCOUNT, 0, 0));
  wchar_t text[32] = {};
  ::SendMessageW(box, CB_GETLBTEXT, 2, reinterpret_cast<LPARAM>(text));
  EXPECT_STREQ(L"日本語", text);
  EXPECT_EQ(CB_ERR, ::SendMessageW(box, CB_GETCURSEL, 0, 0));

  // The program selects: the box shows it.
  combo->SelectItem(1);
  EXPECT_EQ(1, ::SendMessageW(box, CB_GETCURSEL, 0, 0));
  // The keyboard on the closed box chooses at once.
  ::SetFocus(box);
  ::SendMessageW(box, WM_KEYDOWN, VK_DOWN, 0);
  Pump(30);
  EXPECT_EQ(2, combo->GetCurSel());
  EXPECT_EQ(L"日本語", combo->GetText());
  // Items added from code reach the box.
  combo->AddItem(L"Italiano");
  EXPECT_EQ(4, ::SendMessageW(box, CB_GETCOUNT, 0, 0));
  EXPECT_EQ(2, ::SendMessageW(box, CB_GETCURSEL, 0, 0));
  const std::vector<std::wstring> expected = {L"itemselect:1:-1", L"itemselect:2:1"};
  EXPECT_EQ(expected, frame.notices);

  // An item "%{id}" shows the table's text of the time the window is laid
  // out (a language applied later reaches the open list too).
  CWindowManagerUI::AddMultiLanguageString(302, L"Français");
  EXPECT_EQ(4, combo->AddItem(L"%{302}"));
  ::SendMessageW(box, CB_GETLBTEXT, 4, reinterpret_cast<LPARAM>(text));
  EXPECT_STREQ(L"Français", text);
  CWindowManagerUI::AddMultiLanguageString(302, L"Französisch");
  frame.GetManager().GetRoot()->NeedUpdate();
  ::InvalidateRect(frame, nullptr, FALSE);
  Pump(50);
  ::SendMessageW(box, CB_GETLBTEXT, 4, reinterpret_cast<LPARAM>(text));
  EXPECT_STREQ(L"Französisch", text);
  EXPECT_EQ(2, ::SendMessageW(box, CB_GETCURSEL, 0, 0));
}

TEST_F(ComboWindowTest, HiddenWithItsPageAndDisabledWithTheControl) {
  HWND host = ::GetParent(box);
  EXPECT_TRUE(::IsWindowVisible(host));
  auto* tabs = static_cast<CTabLayoutUI*>(frame.GetManager().FindControl(L"tabs"));
  ASSERT_NE(tabs, nullptr);
  tabs->SelectItem(1);
  Pump(30);
  EXPECT_FALSE(::IsWindowVisible(host));
  tabs->SelectItem(0);
  Pump(30);
  EXPECT_TRUE(::IsWindowVisible(host));
  combo->SetEnabled(false);
  EXPECT_FALSE(::IsWindowEnabled(box));
  combo->SetEnabled(true);
  EXPECT_TRUE(::IsWindowEnabled(box));
  // Gone with the window.
  ::DestroyWindow(frame);
  EXPECT_FALSE(::IsWindow(box));
  EXPECT_FALSE(::IsWindow(host));
  Pump(30);
}

// The skinned windows swallow Escape, but not while a drop-down list of
// theirs is open: the list takes the key (and closes).
TEST_F(ComboWindowTest, EscapeWithTheListOpenIsLeftToTheList) {
  ::SetFocus(box);
  ::SendMessageW(box, CB_SHOWDROPDOWN, TRUE, 0);
  Pump(30);
  ASSERT_TRUE(::SendMessageW(box, CB_GETDROPPEDSTATE, 0, 0));
  MSG escape = {box, WM_KEYDOWN, VK_ESCAPE, 0, 0, {0, 0}};
  EXPECT_FALSE(CWindowManagerUI::TranslateMessage(&escape));
  ::SendMessageW(box, CB_SHOWDROPDOWN, FALSE, 0);
  Pump(30);
  EXPECT_TRUE(::IsWindow(frame.GetHWND()));
  for (const std::wstring& n : frame.notices) EXPECT_NE(0u, n.rfind(L"itemselect", 0)) << n;
  // Closed: Escape is the window's again (and does nothing).
  EXPECT_TRUE(CWindowManagerUI::TranslateMessage(&escape));
  Pump(50);
  EXPECT_TRUE(::IsWindow(frame.GetHWND()));
}

}  // namespace
