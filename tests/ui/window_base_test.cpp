// Real windows under Wine: creation from the skin, the modal loop, key rules,
// hit testing, rounded regions, notifications (queued, collapsed, from a
// worker thread) and control timers.

#include <windows.h>
#include <psapi.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "ui/framework/container.h"
#include "ui/framework/control.h"
#include "ui/framework/window_base.h"
#include "ui/sequence_controls.h"
#include "ui/skin_frame.h"

using namespace SkinUI;

namespace {

void UseInstallerSkin() {
  CWindowManagerUI::ResetResourceSettings();
  CWindowManagerUI::SetInstance(::GetModuleHandleW(nullptr));
  CWindowManagerUI::SetResourcePath(QUILLON_SKIN_DIR);
  CWndShadow::Initialize(::GetModuleHandleW(nullptr));
}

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
    return Create(owner, L"test", WS_OVERLAPPEDWINDOW, 0, 100, 100, 0, 0);
  }
  std::vector<std::wstring> notices;
  std::vector<DWORD> threads;
};

// Runs messages for a while (or until `done`).
void Pump(DWORD ms, const std::function<bool()>& done = nullptr) {
  DWORD start = ::GetTickCount();
  while (::GetTickCount() - start < ms) {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (!CWindowManagerUI::TranslateMessage(&msg)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
      }
    }
    if (done && done()) return;
    ::Sleep(5);
  }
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
  for (auto& n : frame.notices) inits += n.rfind(L"windowinit:", 0) == 0;
  EXPECT_EQ(1, inits);

  // roundcorner "1,0": a region after every resize, one pixel larger.
  ::SetWindowPos(frame, nullptr, 0, 0, 400, 220, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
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
  UINT result = dialog.ShowModal();
  poker.join();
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
  LPARAM at = MAKELPARAM((pos.left + pos.right) / 2, (pos.top + pos.bottom) / 2);
  ::PostMessageW(dialog, WM_LBUTTONDOWN, MK_LBUTTON, at);
  ::PostMessageW(dialog, WM_LBUTTONUP, 0, at);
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
    EXPECT_EQ(HTCLIENT, HitTestSkinWindow(pm, client, pt, false)) << name;
  }
  // The title row's layouts drag; below the 35-pixel band nothing does.
  EXPECT_EQ(HTCAPTION, HitTestSkinWindow(pm, client, POINT{300, 10}, false));
  EXPECT_EQ(HTCAPTION, HitTestSkinWindow(pm, client, POINT{300, 34}, false));
  EXPECT_EQ(HTCLIENT, HitTestSkinWindow(pm, client, POINT{300, 35}, false));
  // Through the window procedure, in screen coordinates.
  RECT rc;
  ::GetWindowRect(frame, &rc);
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
  pm.SendNotify(root, L"checknet", 1, 0, true, false);
  pm.SendNotify(root, L"checknet", 2, 0, true, false);
  Pump(100, [&] { return !frame.notices.empty(); });
  Pump(50);
  ASSERT_EQ(1u, frame.notices.size());
  EXPECT_EQ(L"checknet::2", frame.notices[0]);

  frame.notices.clear();
  frame.threads.clear();
  std::thread worker([&] {
    for (int i = 0; i < 200; ++i) pm.SendNotify(root, L"worker", i, 0, true, true);
  });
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
  EXPECT_EQ(id, pm.GetTimerWindowId(label, 5));
  pm.KillTimer(label, 5);

  // 255 more starts (each stopped again) bring the identifier back round.
  std::vector<UINT> ids;
  for (UINT n = 100; n < 100 + 256; ++n) {
    ASSERT_TRUE(pm.SetTimer(label, n, 1000));
    ids.push_back(pm.GetTimerWindowId(label, n));
    pm.KillTimer(label, n);
  }
  EXPECT_EQ(ids[0], ids[255]);
  for (size_t i = 1; i < 255; ++i) EXPECT_NE(ids[0], ids[i]);
  for (UINT v : ids) EXPECT_NE(0u, v);
  ::DestroyWindow(frame);
}

TEST_F(WindowBaseTest, SkinThatCannotBeBuiltIsFatal) {
  static int fatal = 0;
  auto saved = TestFrame::SetFatalHandlerForTest([] { ++fatal; });
  TestFrame frame(L"NoSuchWindow.xml");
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
  LONG_PTR saved = ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
  MINMAXINFO info = {};
  ::SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, saved);
  ::DestroyWindow(hwnd);
  EXPECT_FALSE(::IsWindow(hwnd));
}

}  // namespace

namespace {

size_t PrivateBytes() {
  PROCESS_MEMORY_COUNTERS_EX counters = {};
  counters.cb = sizeof(counters);
  ::GetProcessMemoryInfo(::GetCurrentProcess(),
                         reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof(counters));
  return counters.PrivateUsage;
}

TEST_F(WindowBaseTest, ShadowFollowsTheWindowAndActivationsLeaveGdiAndMemoryFlat) {
  TestFrame frame(L"MainWnd.xml");
  ASSERT_NE(frame.Open(), nullptr);
  ::ShowWindow(frame, SW_SHOWNOACTIVATE);
  Pump(200);
  HWND shadow = frame.GetShadow().GetShadowWindow();
  ASSERT_NE(shadow, nullptr);
  EXPECT_TRUE(::IsWindowVisible(shadow));
  // size 6, position 1,1: 12 pixels larger, at left - 5, top - 5.
  RECT rw, rs;
  ::GetWindowRect(frame, &rw);
  ::GetWindowRect(shadow, &rs);
  EXPECT_EQ(rw.left - 5, rs.left);
  EXPECT_EQ(rw.top - 5, rs.top);
  EXPECT_EQ(612, rs.right - rs.left);
  EXPECT_EQ(412, rs.bottom - rs.top);
  EXPECT_EQ(WS_EX_LAYERED | WS_EX_TRANSPARENT,
            ::GetWindowLongW(shadow, GWL_EXSTYLE) & (WS_EX_LAYERED | WS_EX_TRANSPARENT));
  // Out-of-range settings are refused and change nothing.
  EXPECT_FALSE(frame.GetShadow().SetSize(21));
  EXPECT_FALSE(frame.GetShadow().SetSize(-1));
  EXPECT_FALSE(frame.GetShadow().SetPosition(0, -21));
  EXPECT_FALSE(frame.GetShadow().SetSharpness(21));
  EXPECT_EQ(6, frame.GetShadow().GetSettings().size());

  ::SendMessageW(frame, WM_ACTIVATE, WA_ACTIVE, 0);
  DWORD gdiFirst = ::GetGuiResources(::GetCurrentProcess(), GR_GDIOBJECTS);
  size_t memFirst = PrivateBytes();
  for (int i = 0; i < 2000; ++i)
    ::SendMessageW(frame, WM_ACTIVATE, i % 2 ? WA_ACTIVE : WA_INACTIVE, 0);
  DWORD gdiAfter = ::GetGuiResources(::GetCurrentProcess(), GR_GDIOBJECTS);
  size_t memAfter = PrivateBytes();
  EXPECT_LE(gdiAfter, gdiFirst + 5);
  // Each leaked update would keep a 1 MB bitmap: 2 GB for 2,000.
  EXPECT_LT(memAfter, memFirst + 16u * 1024 * 1024) << memFirst << " -> " << memAfter;

  // Minimising hides the shadow; restoring shows it again.
  ::ShowWindow(frame, SW_MINIMIZE);
  EXPECT_FALSE(::IsWindowVisible(shadow));
  ::ShowWindow(frame, SW_RESTORE);
  EXPECT_TRUE(::IsWindowVisible(shadow));
  ::DestroyWindow(frame);
  EXPECT_FALSE(::IsWindow(shadow));
}

TEST_F(WindowBaseTest, SequenceLabelAnimatesOnTimer2100AndStopsWithoutLoop) {
  TestFrame frame(L"MessageBox1Wnd.xml");
  ASSERT_NE(frame.Open(), nullptr);
  CWindowManagerUI& pm = frame.GetManager();
  // Built through the window's CreateControl, as the skin's element is.
  CControlUI* c = frame.CreateControl(L"SequenceLabel");
  ASSERT_NE(c, nullptr);
  auto* label = static_cast<CSequenceLabelUI*>(c->GetInterface(L"SequenceLabel"));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(L"SequenceLabel", label->GetClass());
  label->SetAttribute(L"sequencebkimage", L"res\\mainWnd\\installBtnAnimate\\%.3d.png");
  label->SetAttribute(L"sequencecount", L"3");
  label->SetAttribute(L"sequencespan", L"10");
  label->SetAttribute(L"sequenceloop", L"false");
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

}  // namespace
