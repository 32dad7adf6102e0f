// Real windows under Wine: creation from the skin, the modal loop, key rules,
// hit testing, rounded regions, notifications (queued, collapsed, from a
// worker thread) and control timers.

#include <windows.h>
// After windows.h.
#include <oleacc.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "tests/support/process_memory.h"
#include "ui/framework/container.h"
#include "ui/framework/control.h"
#include "ui/framework/edit.h"
#include "ui/framework/option.h"
#include "ui/framework/progress.h"
#include "ui/framework/sequence_controls.h"
#include "ui/framework/window_base.h"
#include "ui/skin_frame.h"
#include "util/scoped_resource.h"

using namespace SkinUI;

namespace {

// Starts each test from fresh process-wide settings that point at the installer's loose skin
// folder, with this module as the instance. It also initialises the shadow support with the same
// module handle before any frame opens.
void UseInstallerSkin() {
  CWindowManagerUI::ResetResourceSettings();
  CWindowManagerUI::SetInstance(::GetModuleHandleW(nullptr));
  CWindowManagerUI::SetResourcePath(QUILLON_SKIN_DIR);
  CWndShadow::Initialize(::GetModuleHandleW(nullptr));
}

// A skinned frame built from a loose skin file. It records every notification as
// "type:sender:wParam", together with the thread it arrived on, then passes it to
// CSkinFrame::Notify so the frame's own handling, such as the close button, still runs.
class TestFrame : public CSkinFrame {
 public:
  explicit TestFrame(const wchar_t* file)
      : CSkinFrame(SkinFrameDescriptor{UILIB_FILE, 0, L"", file, L"QuillonTestFrame"}) {}
  void Notify(TNotifyUI& msg) override {
    notices.push_back(msg.sType + L":" + (msg.pSender ? msg.pSender->GetName() : L"") + L":" +
                      std::to_wstring(msg.wParam));
    threads.push_back(::GetCurrentThreadId());
    CSkinFrame::Notify(msg);
  }
  HWND Open(HWND owner = nullptr) {
    // Zero width and height are passed here; the window takes its size from the skin, as the 360
    // by 180 check below shows.
    return Create(owner, L"test", WS_OVERLAPPEDWINDOW, 0, 100, 100, 0, 0);
  }
  std::vector<std::wstring> notices;
  std::vector<DWORD> threads;
};

// Runs messages for a while (or until `done`).
void Pump(DWORD ms, const std::function<bool()>& done = nullptr) {
  DWORD start = ::GetTickCount();
  // Unsigned subtraction keeps the elapsed time right even if the tick count wraps.
  while (::GetTickCount() - start < ms) {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // The manager sees each message first; only what it does not take goes through normal
      // translation and dispatch.
      if (!CWindowManagerUI::TranslateMessage(&msg)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
      }
    }
    // done is checked after the queue is drained, so the messages that made it true have already
    // been handled.
    if (done && done()) return;
    ::Sleep(5);
  }
}

// The installer's shadow settings (size 6, position 1,1) put the shadow 12
// pixels larger than the window, at its left - 5, top - 5.
void ExpectShadowAroundTheWindow(HWND window, HWND shadow) {
  // Position 1 minus size 6 gives the -5 offset, and twice the size, 12, is added to the width and
  // the height.
  RECT rw, rs;
  ::GetWindowRect(window, &rw);
  ::GetWindowRect(shadow, &rs);
  EXPECT_EQ(rw.left - 5, rs.left);
  EXPECT_EQ(rw.top - 5, rs.top);
  EXPECT_EQ(rw.right - rw.left + 12, rs.right - rs.left);
  EXPECT_EQ(rw.bottom - rw.top + 12, rs.bottom - rs.top);
}

class WindowBaseTest : public ::testing::Test {
 protected:
  void SetUp() override { UseInstallerSkin(); }
};

TEST_F(WindowBaseTest, SkinnedWindowOpensAtItsSkinSizeWithRoundedRegion) {
  TestFrame frame(L"MessageBox1Wnd.xml");
  ASSERT_NE(frame.Open(), nullptr);
  ::ShowWindow(frame, SW_SHOWNOACTIVATE);
  Pump(200);
  RECT rc;
  ::GetWindowRect(frame, &rc);
  EXPECT_EQ(360, rc.right - rc.left);
  EXPECT_EQ(180, rc.bottom - rc.top);
  // The style lost its caption; the whole window is client area.
  EXPECT_EQ(0, ::GetWindowLongW(frame, GWL_STYLE) & WS_CAPTION);
  RECT client;
  ::GetClientRect(frame, &client);
  EXPECT_EQ(360, client.right);
  // "windowinit" once, at the first paint.
  int inits = 0;
  // rfind with position 0 can only match at the start, which makes this a prefix test.
  for (auto& n : frame.notices) inits += n.rfind(L"windowinit:", 0) == 0;
  EXPECT_EQ(1, inits);

  // roundcorner "1,0": a region after every resize, one pixel larger.
  ::SetWindowPos(frame, nullptr, 0, 0, 400, 220, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // GetWindowRgn copies the window's region into this empty one, and returns ERROR when no region
  // is set.
  HRGN region = ::CreateRectRgn(0, 0, 0, 0);
  ASSERT_NE(ERROR, ::GetWindowRgn(frame, region));
  RECT box;
  ::GetRgnBox(region, &box);
  ::DeleteObject(region);
  EXPECT_EQ(400, box.right);
  EXPECT_EQ(220, box.bottom);
  ::DestroyWindow(frame);
}

TEST_F(WindowBaseTest, ModalLoopDisablesOwnerAndReturnsTheCloseResult) {
  TestFrame owner(L"MessageBox1Wnd.xml");
  ASSERT_NE(owner.Open(), nullptr);
  ::ShowWindow(owner, SW_SHOWNOACTIVATE);
  TestFrame dialog(L"MessageBox2Wnd.xml");
  ASSERT_NE(dialog.Open(owner), nullptr);
  bool ownerDisabledDuringLoop = false;
  bool escapeKeptWindow = false;
  // Escape first (swallowed), then a close with result 7.
  std::thread poker([&, hwnd = dialog.GetHWND(), o = owner.GetHWND()] {
    ::Sleep(200);
    ownerDisabledDuringLoop = !::IsWindowEnabled(o);
    ::PostMessageW(hwnd, WM_KEYDOWN, VK_ESCAPE, 0);
    ::Sleep(200);
    escapeKeptWindow = ::IsWindow(hwnd) != FALSE;
    ::PostMessageW(hwnd, WM_CLOSE, 7, 0);
  });
  // ShowModal blocks this thread in its own loop. The poker thread, started just before, posts
  // into that loop after 200 ms delays, so its first check sees the owner while the dialog is
  // modal.
  UINT result = dialog.ShowModal();
  // Joining before the checks makes the thread's writes to the two flags visible here.
  poker.join();
  // The WM_CLOSE wParam, 7, becomes the modal result.
  EXPECT_EQ(7u, result);
  EXPECT_TRUE(ownerDisabledDuringLoop);
  EXPECT_TRUE(escapeKeptWindow);
  EXPECT_TRUE(::IsWindowEnabled(owner));
  EXPECT_FALSE(::IsWindow(dialog.GetHWND()));
  ::DestroyWindow(owner);
}

TEST_F(WindowBaseTest, CloseButtonClickEndsModalLoopWithResultOne) {
  TestFrame dialog(L"MessageBox1Wnd.xml");
  ASSERT_NE(dialog.Open(), nullptr);
  ::ShowWindow(dialog, SW_SHOWNOACTIVATE);
  Pump(100);
  CControlUI* close = dialog.GetManager().FindControl(L"closebtn");
  ASSERT_NE(close, nullptr);
  Rect pos = close->GetPos();
  // The middle of the close button in client coordinates, which is how mouse messages carry them.
  LPARAM at = MAKELPARAM((pos.left + pos.right) / 2, (pos.top + pos.bottom) / 2);
  ::PostMessageW(dialog, WM_LBUTTONDOWN, MK_LBUTTON, at);
  ::PostMessageW(dialog, WM_LBUTTONUP, 0, at);
  // The posted clicks wait in the queue until ShowModal's loop handles them, and the click on the
  // close button ends the loop with 1.
  EXPECT_EQ(1u, dialog.ShowModal());
}

TEST_F(WindowBaseTest, CaptionBandDragsExceptOnButtons) {
  TestFrame frame(L"MainWnd.xml");
  ASSERT_NE(frame.Open(), nullptr);
  ::ShowWindow(frame, SW_SHOWNOACTIVATE);
  Pump(100);
  CWindowManagerUI& pm = frame.GetManager();
  RECT client;
  ::GetClientRect(frame, &client);
  for (const wchar_t* name : {L"minbtn", L"closebtn"}) {
    CControlUI* c = pm.FindControl(name);
    ASSERT_NE(c, nullptr) << name;
    POINT pt = {(c->GetPos().left + c->GetPos().right) / 2,
                (c->GetPos().top + c->GetPos().bottom) / 2};
    // Buttons inside the caption band still answer HTCLIENT, so they keep their clicks.
    EXPECT_EQ(HTCLIENT, HitTestSkinWindow(pm, client, pt, false)) << name;
  }
  // The title row's layouts drag; below the 35-pixel band nothing does.
  EXPECT_EQ(HTCAPTION, HitTestSkinWindow(pm, client, POINT{300, 10}, false));
  EXPECT_EQ(HTCAPTION, HitTestSkinWindow(pm, client, POINT{300, 34}, false));
  EXPECT_EQ(HTCLIENT, HitTestSkinWindow(pm, client, POINT{300, 35}, false));
  // Through the window procedure, in screen coordinates.
  RECT rc;
  ::GetWindowRect(frame, &rc);
  // WM_NCHITTEST carries screen coordinates, hence the offsets from the window rectangle.
  EXPECT_EQ(HTCAPTION,
            ::SendMessageW(frame, WM_NCHITTEST, 0, MAKELPARAM(rc.left + 300, rc.top + 10)));
  ::DestroyWindow(frame);
}

TEST_F(WindowBaseTest, QueuedNotificationsCollapseAndArriveFromAWorker) {
  TestFrame frame(L"MessageBox1Wnd.xml");
  ASSERT_NE(frame.Open(), nullptr);
  Pump(50);
  frame.notices.clear();
  frame.threads.clear();
  CWindowManagerUI& pm = frame.GetManager();
  CControlUI* root = pm.GetRoot();
  // The two queued notifications of one type collapse, so only the later one, with wParam 2, is
  // delivered. The root has no name, hence the empty sender.
  pm.SendNotify(root, L"checknet", 1, 0, true, false);
  pm.SendNotify(root, L"checknet", 2, 0, true, false);
  Pump(100, [&] { return !frame.notices.empty(); });
  // Pumping on after the first arrival gives a second delivery time to show up, so the count of
  // one means something.
  Pump(50);
  ASSERT_EQ(1u, frame.notices.size());
  EXPECT_EQ(L"checknet::2", frame.notices[0]);

  frame.notices.clear();
  frame.threads.clear();
  std::thread worker([&] {
    // With the last argument true, none of the 200 collapse. All of them are delivered on this
    // thread's loop, in order.
    for (int i = 0; i < 200; ++i) pm.SendNotify(root, L"worker", i, 0, true, true);
  });
  // Joining first puts every notification in the queue before any is delivered.
  worker.join();
  Pump(1000, [&] { return frame.notices.size() >= 200; });
  ASSERT_EQ(200u, frame.notices.size());
  for (DWORD t : frame.threads) EXPECT_EQ(::GetCurrentThreadId(), t);
  EXPECT_EQ(L"worker::199", frame.notices.back());
  ::DestroyWindow(frame);
}

TEST_F(WindowBaseTest, ControlTimersFailTwiceRestartAndRepeatIdentifiers) {
  TestFrame frame(L"MessageBox1Wnd.xml");
  ASSERT_NE(frame.Open(), nullptr);
  CWindowManagerUI& pm = frame.GetManager();
  CControlUI* label = pm.FindControl(L"textLbl");
  ASSERT_NE(label, nullptr);
  ASSERT_TRUE(pm.SetTimer(label, 5, 20));
  // A timer that is already running for this control and id cannot be started again.
  EXPECT_FALSE(pm.SetTimer(label, 5, 20));
  UINT id = pm.GetTimerWindowId(label, 5);
  Pump(300, [&] {
    for (auto& n : frame.notices)
      if (n == L"timer:textLbl:5") return true;
    return false;
  });
  bool fired = false;
  for (auto& n : frame.notices) fired |= n == L"timer:textLbl:5";
  EXPECT_TRUE(fired);
  EXPECT_TRUE(pm.KillTimer(label, 5));
  EXPECT_TRUE(pm.SetTimer(label, 5, 20));
  // Restarting after KillTimer gives back the same window timer id.
  EXPECT_EQ(id, pm.GetTimerWindowId(label, 5));
  pm.KillTimer(label, 5);

  // 255 more starts (each stopped again) bring the identifier back round.
  std::vector<UINT> ids;
  // Ids 100 to 355; each is stopped straight after it starts, so only one runs at a time.
  for (UINT n = 100; n < 100 + 256; ++n) {
    ASSERT_TRUE(pm.SetTimer(label, n, 1000));
    ids.push_back(pm.GetTimerWindowId(label, n));
    pm.KillTimer(label, n);
  }
  // ids[0] comes from the first of the 256 starts and ids[255] from the last, so the window ids
  // repeat after 255 starts, and none of them is 0.
  EXPECT_EQ(ids[0], ids[255]);
  for (size_t i = 1; i < 255; ++i) EXPECT_NE(ids[0], ids[i]);
  for (UINT v : ids) EXPECT_NE(0u, v);
  ::DestroyWindow(frame);
}

// The folder edit of the custom page: a native text box while focused.
class EditBoxTest : public WindowBaseTest {
 protected:
  // Opens the main window, selects the custom page (tab 1) and pumps so that layout has given the
  // edit its position. The notices are cleared so that Count sees only the test's own.
  void SetUp() override {
    WindowBaseTest::SetUp();
    ASSERT_NE(frame.Open(), nullptr);
    ::ShowWindow(frame, SW_SHOW);
    auto* tabs = static_cast<CTabLayoutUI*>(frame.GetManager().FindControl(L"mainTabLt"));
    ASSERT_NE(tabs, nullptr);
    tabs->SelectItem(1);
    Pump(150);
    edit = static_cast<CEditUI*>(frame.GetManager().FindControl(L"installDirEdit"));
    ASSERT_NE(edit, nullptr);
    frame.notices.clear();
  }
  void TearDown() override {
    // A test may already have destroyed the window.
    if (frame.GetHWND() != nullptr) ::DestroyWindow(frame);
  }
  void Type(HWND box, const std::wstring& keys) {
    // Sends WM_CHAR straight to the box, with a repeat count of 1 per character; the pump then
    // lets queued notifications arrive.
    for (wchar_t c : keys) ::SendMessageW(box, WM_CHAR, c, 1);
    Pump(20);
  }
  int Count(const std::wstring& prefix) {
    int n = 0;
    for (auto& s : frame.notices) n += s.rfind(prefix, 0) == 0;
    return n;
  }
  // Constructed with the fixture, before SetUp runs; the window opens only in SetUp, after the
  // settings are reset.
  TestFrame frame{L"MainWnd.xml"};
  CEditUI* edit = nullptr;
};

TEST_F(EditBoxTest, ClickOpensTextBoxOverTextRectAndTypedTextFollows) {
  // No native box exists until the edit is clicked.
  EXPECT_EQ(nullptr, edit->GetNativeWindow());
  Rect pos = edit->GetPos();
  LPARAM at = MAKELPARAM(pos.left + 40, (pos.top + pos.bottom) / 2);
  ::SendMessageW(frame, WM_LBUTTONDOWN, MK_LBUTTON, at);
  ::SendMessageW(frame, WM_LBUTTONUP, 0, at);
  HWND box = edit->GetNativeWindow();
  ASSERT_NE(nullptr, box);
  EXPECT_EQ(box, ::GetFocus());
  // Inside the control minus textpadding "10,1,10,1"; single line, scrolling.
  HWND host = ::GetParent(box);
  EXPECT_EQ(frame.GetHWND(), ::GetParent(host));
  RECT rc;
  ::GetWindowRect(host, &rc);
  ::MapWindowPoints(nullptr, frame, reinterpret_cast<POINT*>(&rc), 2);
  EXPECT_EQ(pos.left + 10, rc.left);
  EXPECT_EQ(pos.right - 10, rc.right);
  EXPECT_EQ(pos.top + 1, rc.top);
  EXPECT_EQ(pos.bottom - 1, rc.bottom);
  LONG style = ::GetWindowLongW(box, GWL_STYLE);
  EXPECT_TRUE(style & ES_AUTOHSCROLL);
  EXPECT_FALSE(style & (ES_MULTILINE | ES_PASSWORD | ES_READONLY | ES_NUMBER));
  EXPECT_EQ(reinterpret_cast<HFONT>(::SendMessageW(box, WM_GETFONT, 0, 0)),
            frame.GetManager().GetFont(2));

  Type(box, L"D:\\Quillon");
  EXPECT_EQ(L"D:\\Quillon", edit->GetText());
  // The ten characters of D:\Quillon give one textchanged each.
  EXPECT_EQ(10, Count(L"textchanged:installDirEdit"));
  // Return: "return", and no line break reaches the text.
  ::SendMessageW(box, WM_KEYDOWN, VK_RETURN, 1);
  // The carriage-return character that follows the Return key is not inserted into the text.
  Type(box, L"\r");
  EXPECT_EQ(1, Count(L"return:installDirEdit"));
  EXPECT_EQ(L"D:\\Quillon", edit->GetText());
  // Editing keys work on the box; the control follows.
  ::SendMessageW(box, WM_CHAR, VK_BACK, 1);
  EXPECT_EQ(L"D:\\Quillo", edit->GetText());
  // The program sets a text: the open box shows it.
  edit->SetText(L"C:\\Program Files\\Quillon");
  wchar_t shown[64] = {};
  ::GetWindowTextW(box, shown, 64);
  EXPECT_STREQ(L"C:\\Program Files\\Quillon", shown);

  // Another control takes the focus: the box is gone, the text stays.
  frame.GetManager().SetFocus(frame.GetManager().FindControl(L"createDSCb"));
  Pump(50);
  EXPECT_EQ(nullptr, edit->GetNativeWindow());
  EXPECT_FALSE(::IsWindow(box));
  EXPECT_EQ(L"C:\\Program Files\\Quillon", edit->GetText());
  EXPECT_EQ(1, Count(L"killfocus:installDirEdit"));
}

TEST_F(EditBoxTest, FlagsAndMaxCharApplyToTheBox) {
  struct Case {
    const wchar_t* name;
    bool password, readOnly, numberOnly;
    int maxChar;
    const wchar_t* typed;
    const wchar_t* expected;
  };
  const Case cases[] = {
      {L"max 4", false, false, false, 4, L"abcdef", L"abcd"},
      {L"number only", false, false, true, 10, L"1a2b3", L"123"},
      {L"read-only", false, true, false, 10, L"xyz", L""},
      {L"password", true, false, false, 10, L"secret", L"secret"},
  };
  // Each case sets the flags before SetFocus, so the box is created with them. It drops the focus
  // at the end, so the next case gets a new box.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    edit->SetText(L"");
    edit->SetPasswordMode(c.password);
    edit->SetReadOnly(c.readOnly);
    edit->SetNumberOnly(c.numberOnly);
    edit->SetMaxChar(c.maxChar);
    edit->SetFocus();
    HWND box = edit->GetNativeWindow();
    ASSERT_NE(nullptr, box);
    LONG style = ::GetWindowLongW(box, GWL_STYLE);
    EXPECT_EQ(c.password, (style & ES_PASSWORD) != 0);
    EXPECT_EQ(c.readOnly, (style & ES_READONLY) != 0);
    EXPECT_EQ(c.numberOnly, (style & ES_NUMBER) != 0);
    // EM_GETLIMITTEXT shows the MaxChar limit handed to the box, and typed text is cut to it, as
    // "abcdef" is to "abcd".
    EXPECT_EQ(c.maxChar, static_cast<int>(::SendMessageW(box, EM_GETLIMITTEXT, 0, 0)));
    if (c.password) {
      EXPECT_EQ(L'*', ::SendMessageW(box, EM_GETPASSWORDCHAR, 0, 0));
    }
    // ES_NUMBER drops the letters ("1a2b3" gives "123") and read-only keeps the text empty. A
    // password box keeps the typed text while it shows '*'.
    Type(box, c.typed);
    EXPECT_EQ(c.expected, edit->GetText());
    frame.GetManager().SetFocus(nullptr);
    EXPECT_EQ(nullptr, edit->GetNativeWindow());
  }
}

TEST_F(EditBoxTest, BoxLeavesWithTheWindowAndWhenDisabled) {
  edit->SetFocus();
  HWND box = edit->GetNativeWindow();
  ASSERT_NE(nullptr, box);
  // Disabling the edit closes its box at once.
  edit->SetEnabled(false);
  EXPECT_EQ(nullptr, edit->GetNativeWindow());
  EXPECT_FALSE(::IsWindow(box));
  edit->SetEnabled(true);
  edit->SetFocus();
  frame.GetManager().SetFocus(nullptr);
  edit->SetFocus();
  box = edit->GetNativeWindow();
  ASSERT_NE(nullptr, box);
  // Destroying the window with the box open leaves nothing dangling.
  ::DestroyWindow(frame);
  // The box is a descendant of the frame, so destroying the frame destroys it as well.
  EXPECT_FALSE(::IsWindow(box));
  Pump(50);
}

TEST_F(WindowBaseTest, SkinThatCannotBeBuiltIsFatal) {
  // A static counter, so the lambda needs no capture.
  static int fatal = 0;
  // The call returns the previous handler, which is put back at the end.
  auto saved = TestFrame::SetFatalHandlerForTest([] { ++fatal; });
  TestFrame frame(L"NoSuchWindow.xml");
  // A skin file that does not exist makes Open fail and calls the fatal handler exactly once.
  EXPECT_EQ(nullptr, frame.Open());
  EXPECT_EQ(1, fatal);
  TestFrame::SetFatalHandlerForTest(saved);
}

TEST(WindowProcedure, MessagesBeforeTheObjectGoToTheDefaultProcedure) {
  // WM_GETMINMAXINFO and WM_NCCALCSIZE reach a window before WM_NCCREATE
  // on some systems; here they are sent straight to a window that has no
  // object, which must behave like a plain window.
  UseInstallerSkin();
  TestFrame frame(L"MessageBox1Wnd.xml");
  ASSERT_NE(frame.Open(), nullptr);
  HWND hwnd = frame.GetHWND();
  // Zeroing GWLP_USERDATA separates the window from its object for one message. The saved value is
  // put back before DestroyWindow, so destruction sees the object again.
  LONG_PTR saved = ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
  MINMAXINFO info = {};
  ::SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, saved);
  ::DestroyWindow(hwnd);
  EXPECT_FALSE(::IsWindow(hwnd));
}

TEST_F(WindowBaseTest, ShadowFollowsTheWindowAndActivationsLeaveGdiAndMemoryFlat) {
  TestFrame frame(L"MainWnd.xml");
  ASSERT_NE(frame.Open(), nullptr);
  ::ShowWindow(frame, SW_SHOWNOACTIVATE);
  Pump(200);
  HWND shadow = frame.GetShadow().GetShadowWindow();
  ASSERT_NE(shadow, nullptr);
  EXPECT_TRUE(::IsWindowVisible(shadow));
  ExpectShadowAroundTheWindow(frame, shadow);
  RECT rs;
  ::GetWindowRect(shadow, &rs);
  // MainWnd is 600 by 400, so the shadow is 612 by 412.
  EXPECT_EQ(612, rs.right - rs.left);
  EXPECT_EQ(412, rs.bottom - rs.top);
  // Layered and click-through, so the shadow never takes the mouse.
  EXPECT_EQ(WS_EX_LAYERED | WS_EX_TRANSPARENT,
            ::GetWindowLongW(shadow, GWL_EXSTYLE) & (WS_EX_LAYERED | WS_EX_TRANSPARENT));
  // Out-of-range settings are refused and change nothing.
  EXPECT_FALSE(frame.GetShadow().SetSize(21));
  EXPECT_FALSE(frame.GetShadow().SetSize(-1));
  EXPECT_FALSE(frame.GetShadow().SetPosition(0, -21));
  EXPECT_FALSE(frame.GetShadow().SetSharpness(21));
  EXPECT_EQ(6, frame.GetShadow().GetSettings().size());

  ::SendMessageW(frame, WM_ACTIVATE, WA_ACTIVE, 0);
  // One activation comes before the baseline, so allocations that are made once are not counted as
  // growth.
  DWORD gdiFirst = ::GetGuiResources(::GetCurrentProcess(), GR_GDIOBJECTS);
  size_t memFirst = quillon_test::PrivateBytes();
  ASSERT_GT(memFirst, 0u);
  for (int i = 0; i < 2000; ++i)
    ::SendMessageW(frame, WM_ACTIVATE, i % 2 ? WA_ACTIVE : WA_INACTIVE, 0);
  DWORD gdiAfter = ::GetGuiResources(::GetCurrentProcess(), GR_GDIOBJECTS);
  size_t memAfter = quillon_test::PrivateBytes();
  EXPECT_LE(gdiAfter, gdiFirst + 5);
  // Each leaked update would keep a 1 MB bitmap: 2 GB for 2,000.
  EXPECT_LT(memAfter, memFirst + 16u * 1024 * 1024) << memFirst << " -> " << memAfter;

  // Minimising hides the shadow; restoring shows it again.
  ::ShowWindow(frame, SW_MINIMIZE);
  EXPECT_FALSE(::IsWindowVisible(shadow));
  ::ShowWindow(frame, SW_RESTORE);
  EXPECT_TRUE(::IsWindowVisible(shadow));
  ::DestroyWindow(frame);
  // The shadow window goes with the frame.
  EXPECT_FALSE(::IsWindow(shadow));
}

// A shown window paints before its shadow appears: between the show and the
// first paint the shadow stays hidden, even through an activation; the paint
// shows it in place. Hidden again before painting, it does not show.
TEST_F(WindowBaseTest, ShadowAppearsWithTheWindowsFirstPaint) {
  for (const bool hideFirst : {false, true}) {
    TestFrame frame(L"MainWnd.xml");
    ASSERT_NE(frame.Open(), nullptr);
    HWND shadow = frame.GetShadow().GetShadowWindow();
    ASSERT_NE(shadow, nullptr);
    ::ShowWindow(frame, SW_SHOWNOACTIVATE);
    ::SendMessageW(frame, WM_ACTIVATE, WA_ACTIVE, 0);
    EXPECT_FALSE(::IsWindowVisible(shadow));
    // The paint below is forced now, by UpdateWindow and then RedrawWindow with RDW_UPDATENOW,
    // without waiting for the message loop. With hideFirst the frame is hidden just before it.
    if (hideFirst) ::ShowWindow(frame, SW_HIDE);
    ::UpdateWindow(frame);
    ::RedrawWindow(frame, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    EXPECT_EQ(!hideFirst, ::IsWindowVisible(shadow) != FALSE) << hideFirst;
    if (!hideFirst) ExpectShadowAroundTheWindow(frame, shadow);
    ::DestroyWindow(frame);
  }
}

TEST_F(WindowBaseTest, SequenceLabelAnimatesOnTimer2100AndStopsWithoutLoop) {
  TestFrame frame(L"MessageBox1Wnd.xml");
  ASSERT_NE(frame.Open(), nullptr);
  CWindowManagerUI& pm = frame.GetManager();
  // Built through the window's CreateControl, as the skin's element is.
  CControlUI* c = frame.CreateControl(L"SequenceLabel");
  ASSERT_NE(c, nullptr);
  // GetInterface, asked by class name, gives the SequenceLabel object behind the generic control.
  auto* label = static_cast<CSequenceLabelUI*>(c->GetInterface(L"SequenceLabel"));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(L"SequenceLabel", label->GetClass());
  // %.3d turns frame numbers 0, 1 and 2 into 000, 001 and 002.
  label->SetAttribute(L"sequencebkimage", L"res\\mainWnd\\installBtnAnimate\\%.3d.png");
  label->SetAttribute(L"sequencecount", L"3");
  label->SetAttribute(L"sequencespan", L"10");
  label->SetAttribute(L"sequenceloop", L"false");
  // Added to the root so the label is in the manager's tree before its timer starts.
  static_cast<CContainerUI*>(pm.GetRoot())->Add(label);
  ASSERT_TRUE(label->Start());
  EXPECT_NE(0u, pm.GetTimerWindowId(label, 2100));
  EXPECT_FALSE(pm.SetTimer(label, 2100, 10));  // runs
  Pump(600);
  // 0 1 2, then the timer stops with the last frame shown.
  EXPECT_EQ(L"res\\mainWnd\\installBtnAnimate\\002.png", label->GetBkImage());
  EXPECT_TRUE(pm.SetTimer(label, 2100, 10));  // was stopped
  pm.KillTimer(label, 2100);
  ::DestroyWindow(frame);
}

// ---- Keyboard ----

// Shift held for this thread's key state (posted keys carry none).
class ScopedShift {
 public:
  // Posted key messages leave the thread's key state alone, so the high bit of VK_SHIFT, which
  // marks a key as down, is set by hand. The destructor restores the saved state.
  ScopedShift() {
    ::GetKeyboardState(m_saved);
    BYTE keys[256];
    std::copy(m_saved, m_saved + 256, keys);
    keys[VK_SHIFT] = 0x80;
    ::SetKeyboardState(keys);
  }
  ~ScopedShift() { ::SetKeyboardState(m_saved); }

 private:
  BYTE m_saved[256];
};

TEST_F(EditBoxTest, TabLeavesTheTextBoxAndShiftTabComesBackIntoIt) {
  CWindowManagerUI& pm = frame.GetManager();
  pm.SetFocus(edit);
  HWND box = edit->GetNativeWindow();
  ASSERT_NE(nullptr, box);
  ASSERT_EQ(box, ::GetFocus());
  // Tab typed into the native box: the next control in markup order.
  ::PostMessageW(box, WM_KEYDOWN, VK_TAB, 1);
  // The pump stops as soon as the manager's focus leaves the edit.
  Pump(100, [&] { return pm.GetFocus() != edit; });
  ASSERT_NE(nullptr, pm.GetFocus());
  EXPECT_EQ(L"chDirBtn", pm.GetFocus()->GetName());
  Pump(50);
  // Leaving the edit closes its box, and keyboard focus goes back to the frame window.
  EXPECT_EQ(nullptr, edit->GetNativeWindow());
  EXPECT_EQ(frame.GetHWND(), ::GetFocus());
  {
    // Shift is held only inside this block, so the later checks run with the saved key state.
    ScopedShift shift;
    ::PostMessageW(frame, WM_KEYDOWN, VK_TAB, 1);
    Pump(100, [&] { return pm.GetFocus() == edit; });
  }
  EXPECT_EQ(edit, pm.GetFocus());
  ASSERT_NE(nullptr, edit->GetNativeWindow());
  EXPECT_EQ(edit->GetNativeWindow(), ::GetFocus());
  // No Tab character reached the text.
  EXPECT_EQ(std::wstring::npos, edit->GetText().find(L'\t'));
}

TEST_F(EditBoxTest, SpaceTogglesTheFocusedCheckBoxAndReturnLeavesIt) {
  CWindowManagerUI& pm = frame.GetManager();
  auto* box = static_cast<COptionUI*>(pm.FindControl(L"createDSCb"));
  ASSERT_NE(nullptr, box);
  pm.SetFocus(box);
  // The check box starts selected in the skin.
  ASSERT_TRUE(box->IsSelected());
  ::PostMessageW(frame, WM_KEYDOWN, VK_SPACE, 1);
  Pump(50);
  EXPECT_FALSE(box->IsSelected());
  // A held key repeats its key-down (bit 30): still one toggle per press.
  ::PostMessageW(frame, WM_KEYDOWN, VK_SPACE, 1 | (1 << 30));
  ::PostMessageW(frame, WM_KEYDOWN, VK_RETURN, 1);
  Pump(50);
  // Neither the repeated Space nor Return changed it, so it is still off.
  EXPECT_FALSE(box->IsSelected());
  // Return presses a focused button.
  pm.SetFocus(pm.FindControl(L"customeInstallBtn"));
  ::PostMessageW(frame, WM_KEYDOWN, VK_RETURN, 1);
  Pump(50);
  // Return on a focused button yields exactly one click notice.
  EXPECT_EQ(1, Count(L"click:customeInstallBtn"));
}

// ---- Screen readers ----

struct AccessibleChild {
  long id;
  long role;
  std::wstring name;
};

// Asks for the name of child id. A null BSTR becomes an empty string, and SysFreeString accepts
// null.
std::wstring NameOf(IAccessible* acc, long id) {
  VARIANT child;
  ::VariantInit(&child);
  child.vt = VT_I4;
  child.lVal = id;
  BSTR name = nullptr;
  acc->get_accName(child, &name);
  std::wstring out = name ? name : L"";
  ::SysFreeString(name);
  return out;
}

// Calls any IAccessible getter that returns a VARIANT, such as role or state. It gives -1 when the
// result is not a VT_I4, as after a failed call that leaves it empty.
long LongOf(HRESULT (STDMETHODCALLTYPE IAccessible::*get)(VARIANT, VARIANT*), IAccessible* acc,
            long id) {
  VARIANT child, out;
  ::VariantInit(&child);
  ::VariantInit(&out);
  child.vt = VT_I4;
  child.lVal = id;
  (acc->*get)(child, &out);
  return out.vt == VT_I4 ? out.lVal : -1;
}

std::vector<AccessibleChild> ChildrenOf(IAccessible* acc) {
  long count = 0;
  EXPECT_EQ(S_OK, acc->get_accChildCount(&count));
  // At least one element, so data() points to storage even when there are no children.
  std::vector<VARIANT> items(static_cast<size_t>(std::max(1L, count)));
  long got = 0;
  EXPECT_EQ(S_OK, ::AccessibleChildren(acc, 0, count, items.data(), &got));
  std::vector<AccessibleChild> out;
  for (long i = 0; i < got; ++i) {
    // Each child must come back as a VT_I4 id rather than an IDispatch, since the ids are used
    // with the parent object.
    EXPECT_EQ(VT_I4, items[size_t(i)].vt);
    const long id = items[size_t(i)].lVal;
    out.push_back({id, LongOf(&IAccessible::get_accRole, acc, id), NameOf(acc, id)});
  }
  return out;
}

// Screen-reader events of this process, as "event:child".
std::vector<std::wstring> g_events;
// An out-of-context hook calls this on the thread that installed it while that thread handles
// messages, so the events arrive during Pump. Only events about the client object are kept.
void CALLBACK OnWinEvent(HWINEVENTHOOK, DWORD event, HWND, LONG object, LONG child, DWORD, DWORD) {
  if (object != OBJID_CLIENT) return;
  const wchar_t* name = event == EVENT_OBJECT_FOCUS           ? L"focus"
                        : event == EVENT_OBJECT_NAMECHANGE  ? L"name"
                        : event == EVENT_OBJECT_VALUECHANGE ? L"value"
                        : event == EVENT_OBJECT_STATECHANGE ? L"state"
                                                            : nullptr;
  if (name) g_events.push_back(std::wstring(name) + L":" + std::to_wstring(child));
}

TEST_F(WindowBaseTest, ScreenReaderReadsRolesNamesStatesAndActsUntilTheWindowGoes) {
  Utils::ScopedComInit com;
  TestFrame frame(L"MainWnd.xml");
  ASSERT_NE(frame.Open(), nullptr);
  ::ShowWindow(frame, SW_SHOW);
  Pump(150);
  CWindowManagerUI& pm = frame.GetManager();
  // The range from EVENT_OBJECT_FOCUS to EVENT_OBJECT_VALUECHANGE includes all four events that
  // OnWinEvent names.
  HWINEVENTHOOK hook = ::SetWinEventHook(EVENT_OBJECT_FOCUS, EVENT_OBJECT_VALUECHANGE, nullptr,
                                         OnWinEvent, ::GetCurrentProcessId(), 0,
                                         WINEVENT_OUTOFCONTEXT);
  g_events.clear();

  // WM_GETOBJECT returns a reference to the client object encoded as an LRESULT, and
  // ObjectFromLresult turns it back into the IAccessible pointer.
  const LRESULT answer = ::SendMessageW(frame, WM_GETOBJECT, 0, OBJID_CLIENT);
  ASSERT_GT(answer, 0);
  IAccessible* acc = nullptr;
  ASSERT_EQ(S_OK, ::ObjectFromLresult(answer, __uuidof(IAccessible), 0, reinterpret_cast<void**>(&acc)));
  // Only IDispatch's type information is missing.
  UINT typeInfos = 1;
  EXPECT_EQ(S_OK, acc->GetTypeInfoCount(&typeInfos));
  EXPECT_EQ(0u, typeInfos);
  ITypeInfo* info = nullptr;
  EXPECT_EQ(E_NOTIMPL, acc->GetTypeInfo(0, 0, &info));
  IEnumVARIANT* en = nullptr;
  ASSERT_EQ(S_OK, acc->QueryInterface(__uuidof(IEnumVARIANT), reinterpret_cast<void**>(&en)));
  IAccessible* back = nullptr;
  ASSERT_EQ(S_OK, en->QueryInterface(__uuidof(IAccessible), reinterpret_cast<void**>(&back)));
  // Querying back from IEnumVARIANT gives the same IAccessible pointer, so both interfaces sit on
  // one object.
  EXPECT_EQ(acc, back);
  back->Release();
  en->Release();

  // The welcome page: the title buttons, then the page's, in markup order.
  std::vector<AccessibleChild> shown = ChildrenOf(acc);
  std::vector<std::wstring> names;
  for (const auto& c : shown) {
    names.push_back(c.name);
    EXPECT_EQ(ROLE_SYSTEM_PUSHBUTTON, c.role) << c.name;
  }
  EXPECT_EQ((std::vector<std::wstring>{L"最小化", L"关闭", L"立即安装", L"自定义安装"}), names);
  EXPECT_EQ(ROLE_SYSTEM_CLIENT, LongOf(&IAccessible::get_accRole, acc, CHILDID_SELF));

  CControlUI* install = pm.FindControl(L"defaultInstallBtn");
  const long installId = pm.GetAccessibleId(install);
  // The manager's accessible id for a control matches the id that enumeration reports for it.
  ASSERT_EQ(shown[2].id, installId);
  pm.SetFocus(install);
  Pump(50);
  EXPECT_EQ(STATE_SYSTEM_FOCUSABLE | STATE_SYSTEM_FOCUSED,
            LongOf(&IAccessible::get_accState, acc, installId));
  VARIANT focus;
  ::VariantInit(&focus);
  ASSERT_EQ(S_OK, acc->get_accFocus(&focus));
  // get_accFocus reports the id of the focused child.
  EXPECT_EQ(installId, focus.lVal);
  // Where it is on the screen.
  long left = 0, top = 0, width = 0, height = 0;
  VARIANT child;
  ::VariantInit(&child);
  child.vt = VT_I4;
  child.lVal = installId;
  // accLocation reports screen coordinates, so the control's client rectangle is mapped to the
  // screen before the comparison.
  ASSERT_EQ(S_OK, acc->accLocation(&left, &top, &width, &height, child));
  RECT rc = ToRECT(install->GetPos());
  ::MapWindowPoints(frame, nullptr, reinterpret_cast<POINT*>(&rc), 2);
  EXPECT_EQ(rc.left, left);
  EXPECT_EQ(rc.top, top);
  // The button is 200 by 46 pixels.
  EXPECT_EQ(200, width);
  EXPECT_EQ(46, height);
  VARIANT hit;
  ::VariantInit(&hit);
  ASSERT_EQ(S_OK, acc->accHitTest(left + 5, top + 5, &hit));
  EXPECT_EQ(installId, hit.lVal);

  // The default action runs from the message loop, as a click.
  child.lVal = shown[3].id;
  frame.notices.clear();
  // The action is only queued: the call returns S_OK with no notice yet, and the click arrives
  // once the loop runs.
  EXPECT_EQ(S_OK, acc->accDoDefaultAction(child));
  EXPECT_TRUE(frame.notices.empty());
  Pump(100, [&] { return !frame.notices.empty(); });
  EXPECT_NE(std::find(frame.notices.begin(), frame.notices.end(), L"click:customeBtn:0"),
            frame.notices.end());
  // Disabled: unavailable, and no action.
  install->SetEnabled(false);
  EXPECT_EQ(STATE_SYSTEM_UNAVAILABLE | STATE_SYSTEM_FOCUSED,
            LongOf(&IAccessible::get_accState, acc, installId));
  child.lVal = installId;
  EXPECT_EQ(E_FAIL, acc->accDoDefaultAction(child));
  // Hidden controls keep their ids, are not enumerated and say so.
  const long backId = pm.GetAccessibleId(pm.FindControl(L"backBtn"));
  ASSERT_NE(0, backId);
  // The mask isolates the invisible bit, since other state bits may be set too.
  EXPECT_EQ(STATE_SYSTEM_INVISIBLE, LongOf(&IAccessible::get_accState, acc, backId) &
                                        STATE_SYSTEM_INVISIBLE);
  EXPECT_EQ(L"返回", NameOf(acc, backId));

  // The progress page: the bar's value is its percentage.
  static_cast<CTabLayoutUI*>(pm.FindControl(L"mainTabLt"))->SelectItem(2);
  auto* bar = static_cast<CProgressUI*>(pm.FindControl(L"installPrg"));
  bar->SetValue(42);
  const long barId = pm.GetAccessibleId(bar);
  // Selecting the progress page changes which controls are shown, so the children are read again.
  shown = ChildrenOf(acc);
  bool barShown = false;
  for (const auto& c : shown) barShown |= c.id == barId && c.role == ROLE_SYSTEM_PROGRESSBAR;
  EXPECT_TRUE(barShown);
  child.lVal = barId;
  BSTR value = nullptr;
  ASSERT_EQ(S_OK, acc->get_accValue(child, &value));
  EXPECT_STREQ(L"42%", value);
  ::SysFreeString(value);
  // The new label text is expected to raise a name event for that label, which is checked below.
  pm.FindControl(L"progressLb")->SetText(L"正在安装中:42%");
  Pump(100);
  // The events are checked only when the hook could be installed; the pump above gave them time to
  // arrive.
  if (hook != nullptr) {
    const long textId = pm.GetAccessibleId(pm.FindControl(L"progressLb"));
    for (const std::wstring& e : {L"focus:" + std::to_wstring(installId),
                                  L"value:" + std::to_wstring(barId),
                                  L"name:" + std::to_wstring(textId)})
      EXPECT_NE(std::find(g_events.begin(), g_events.end(), e), g_events.end()) << e;
    ::UnhookWinEvent(hook);
  }

  // The window goes: the object stays alive for its holder but answers no more.
  ::DestroyWindow(frame);
  long count = 5;
  // Every call now fails with CO_E_OBJNOTCONNECTED, whatever its argument.
  EXPECT_EQ(CO_E_OBJNOTCONNECTED, acc->get_accChildCount(&count));
  child.lVal = CHILDID_SELF;
  BSTR name = nullptr;
  EXPECT_EQ(CO_E_OBJNOTCONNECTED, acc->get_accName(child, &name));
  EXPECT_EQ(CO_E_OBJNOTCONNECTED, acc->accDoDefaultAction(child));
  acc->Release();
}

}  // namespace

// A window moved to a 200 % monitor (WM_DPICHANGED with the system's
// suggested rectangle): it takes that rectangle, lays its tree out at twice
// the size, and the native text box, its font, the region and the shadow
// follow.
TEST_F(EditBoxTest, DpiChangeRelaysTheWindowOutWithTheTextBoxAndShadow) {
  CWindowManagerUI& pm = frame.GetManager();
  // The test starts at 96 DPI, so the expected values below are simple doubles.
  ASSERT_EQ(96, pm.GetDpi());
  const Rect before = edit->GetPos();
  LPARAM at = MAKELPARAM(before.left + 40, (before.top + before.bottom) / 2);
  ::SendMessageW(frame, WM_LBUTTONDOWN, MK_LBUTTON, at);
  ::SendMessageW(frame, WM_LBUTTONUP, 0, at);
  HWND box = edit->GetNativeWindow();
  ASSERT_NE(nullptr, box);
  TEXTMETRICW tm96 = {};
  {
    HDC dc = ::GetDC(box);
    HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(box, WM_GETFONT, 0, 0)));
    ::GetTextMetricsW(dc, &tm96);
    ::SelectObject(dc, old);
    ::ReleaseDC(box, dc);
  }

  RECT window;
  ::GetWindowRect(frame, &window);
  // The suggested rectangle is moved 10 left and 20 up and sized 1200 by 800, so the checks can
  // tell whether it was taken as given.
  RECT suggested = {window.left - 10, window.top - 20, window.left - 10 + 1200,
                    window.top - 20 + 800};
  ::SendMessageW(frame, WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&suggested));
  ::UpdateWindow(frame);
  Pump(100);

  EXPECT_EQ(192, pm.GetDpi());
  RECT now;
  ::GetWindowRect(frame, &now);
  EXPECT_EQ(suggested.left, now.left);
  EXPECT_EQ(suggested.top, now.top);
  EXPECT_EQ(1200, now.right - now.left);
  EXPECT_EQ(800, now.bottom - now.top);
  const Rect after = edit->GetPos();
  // Layout at 192 DPI doubles each length, and 2 pixels of slack allow for rounding.
  EXPECT_NEAR(2 * before.left, after.left, 2);
  EXPECT_NEAR(2 * before.top, after.top, 2);
  EXPECT_NEAR(2 * before.Width(), after.Width(), 2);
  EXPECT_NEAR(2 * before.Height(), after.Height(), 2);
  // The text box: over the control minus textpadding "10,1,10,1" at 200 %,
  // with the font of the new DPI.
  ASSERT_EQ(box, edit->GetNativeWindow());
  RECT host;
  ::GetWindowRect(::GetParent(box), &host);
  ::MapWindowPoints(nullptr, frame, reinterpret_cast<POINT*>(&host), 2);
  // The padding values of 10 and 1 become 20 and 2 at 200 %.
  EXPECT_EQ(after.left + 20, host.left);
  EXPECT_EQ(after.right - 20, host.right);
  EXPECT_EQ(after.top + 2, host.top);
  HFONT font = reinterpret_cast<HFONT>(::SendMessageW(box, WM_GETFONT, 0, 0));
  EXPECT_EQ(pm.GetFontForNative(2), font);
  TEXTMETRICW tm192 = {};
  {
    HDC dc = ::GetDC(box);
    HGDIOBJ old = ::SelectObject(dc, font);
    ::GetTextMetricsW(dc, &tm192);
    ::SelectObject(dc, old);
    ::ReleaseDC(box, dc);
  }
  // The native font's height roughly doubles too, within 2 pixels.
  EXPECT_NEAR(2 * tm96.tmHeight, tm192.tmHeight, 2);
  // roundcorner "1,0" and the shadow's 96-DPI lengths, doubled.
  HRGN region = ::CreateRectRgn(0, 0, 0, 0);
  ASSERT_NE(ERROR, ::GetWindowRgn(frame, region));
  RECT rbox;
  ::GetRgnBox(region, &rbox);
  ::DeleteObject(region);
  EXPECT_EQ(1200, rbox.right);
  // The scaled settings double size 6 to 12, while the stored 96-DPI settings keep 6.
  EXPECT_EQ(12, frame.GetShadow().GetScaledSettings().size());
  EXPECT_EQ(6, frame.GetShadow().GetSettings().size());
  // The caption band (35) is 70 pixels high now.
  RECT client;
  ::GetClientRect(frame, &client);
  // Row 69 is the last row in the band, and row 70 is the first one below it.
  EXPECT_EQ(HTCAPTION, HitTestSkinWindow(pm, client, POINT{600, 69}, false));
  EXPECT_EQ(HTCLIENT, HitTestSkinWindow(pm, client, POINT{600, 70}, false));
}
