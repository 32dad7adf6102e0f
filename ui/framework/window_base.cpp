/*
 * Wraps a Win32 window in a C++ object and builds a borderless, skin-drawn window on top of it.
 * CWindowWnd registers a class or superclass, creates or subclasses the window, and routes each
 * message through the static WindowProc or ControlProc to the object's virtual HandleMessage. It
 * finds the object through GWLP_USERDATA or a window property. WindowImplBase::HandleMessage
 * passes each message down a chain: a fixed set of On* handlers, then HandleCustomMessage, then
 * its CWindowManagerUI m_pm, then the saved window procedure. OnCreate must run first: it strips
 * the caption, picks the resource source, builds the control tree from the skin file and attaches
 * it to m_pm. Notify handles the built-in clicks, then hands each notification to the handlers
 * kept by CNotifyPump.
 */
#include "ui/framework/window_base.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "ui/framework/button.h"
#include "ui/framework/control.h"

namespace SkinUI {
namespace {

// The monitor's work area for a window (or the primary one).
RECT WorkAreaOf(HWND hWnd) {
  MONITORINFO info = {};
  info.cbSize = sizeof(info);
  // The fallback, kept when GetMonitorInfoW fails, is the whole primary screen from the origin
  // rather than a work area. cbSize must be set beforehand or the call fails.
  RECT area = {0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
  if (::GetMonitorInfoW(::MonitorFromWindow(hWnd, MONITOR_DEFAULTTONEAREST), &info))
    area = info.rcWork;
  return area;
}

// The default value of s_FatalSkinError shows an error box with no owner, then ends the process
// with exit code 1. Code after the call in OnCreate therefore runs only when a test has replaced
// the handler.
void ShowFatalSkinError() {
  ::MessageBoxW(nullptr, L"加载资源文件失败", L"SkinUI", MB_OK | MB_ICONERROR);
  ::ExitProcess(1);
}

}  // namespace

// ---- CWindowWnd ----

bool CWindowWnd::RegisterWindowClass() {
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  wc.style = GetClassStyle();
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = CWindowManagerUI::GetInstance();
  wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  // With no background brush, the default WM_ERASEBKGND handling erases nothing, and the skin
  // manager paints the whole surface.
  wc.hbrBackground = nullptr;
  wc.lpszClassName = GetWindowClassName();
  ATOM ret = ::RegisterClassExW(&wc);
  // A class that is already registered counts as success, because Create registers again for every
  // new window of the same class.
  return ret != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

bool CWindowWnd::RegisterSuperclass() {
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  // Looks the base class up among the system classes first (null instance), then among this
  // module's own classes.
  if (!::GetClassInfoExW(nullptr, GetSuperClassName(), &wc) &&
      !::GetClassInfoExW(CWindowManagerUI::GetInstance(), GetSuperClassName(), &wc))
    return false;
  // The base class procedure is kept in m_OldWndProc. The new class sends every message through
  // ControlProc first, and HandleMessage passes unhandled messages on to the saved procedure.
  m_OldWndProc = wc.lpfnWndProc;
  wc.lpfnWndProc = ControlProc;
  // Only the procedure, instance and name change; the base class's style, cursor, brush and extra
  // bytes are kept.
  wc.hInstance = CWindowManagerUI::GetInstance();
  wc.lpszClassName = GetWindowClassName();
  ATOM ret = ::RegisterClassExW(&wc);
  return ret != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

HWND CWindowWnd::Create(HWND parent, const wchar_t* name, DWORD style, DWORD exStyle, int x, int y,
                        int cx, int cy, HMENU menu) {
  // Whether a superclass name is given decides which registration runs. Either failure returns
  // null before any window exists.
  if (GetSuperClassName() != nullptr && !RegisterSuperclass()) return nullptr;
  if (GetSuperClassName() == nullptr && !RegisterWindowClass()) return nullptr;
  // The window scales itself: never stretched as a bitmap by the system.
  ScopedPerMonitorDpiAwareness aware;
  // this is passed as the creation parameter, and WindowProc or ControlProc bind the object to the
  // window at WM_NCCREATE, so m_hWnd is already set during creation. Here it takes the final
  // result, which is null if creation failed.
  m_hWnd = ::CreateWindowExW(exStyle, GetWindowClassName(), name, style, x, y, cx, cy, parent, menu,
                             CWindowManagerUI::GetInstance(), this);
  return m_hWnd;
}

HWND CWindowWnd::Subclass(HWND hWnd) {
  // Only an object that has no window yet can subclass, and never a null handle.
  if (hWnd == nullptr || m_hWnd != nullptr) return nullptr;
  // SetWindowLongPtrW returns the previous procedure. A zero return is treated as failure, and the
  // object then stays unbound.
  m_OldWndProc = reinterpret_cast<WNDPROC>(
      ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ControlProc)));
  if (m_OldWndProc == nullptr) return nullptr;
  m_bSubclassed = true;
  m_hWnd = hWnd;
  ::SetWindowLongPtrW(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  return m_hWnd;
}

void CWindowWnd::Unsubclass() {
  if (!m_bSubclassed || m_hWnd == nullptr || !::IsWindow(m_hWnd)) return;
  ::SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_OldWndProc));
  // Once the old procedure is restored, HandleMessage falls back to DefWindowProcW for any message
  // still routed to the object.
  m_OldWndProc = ::DefWindowProcW;
  m_bSubclassed = false;
}

// SW_SHOWNOACTIVATE shows the window without activating it, so focus stays where it was.
void CWindowWnd::ShowWindow(bool show, bool takeFocus) {
  if (m_hWnd == nullptr || !::IsWindow(m_hWnd)) return;
  ::ShowWindow(m_hWnd, show ? (takeFocus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE) : SW_HIDE);
}

UINT CWindowWnd::ShowModal() {
  if (m_hWnd == nullptr || !::IsWindow(m_hWnd)) return 0;
  UINT result = 0;
  HWND owner = ::GetWindow(m_hWnd, GW_OWNER);
  ::ShowWindow(m_hWnd, SW_SHOWNORMAL);
  // The owner is disabled so that input goes only to this window while the loop runs. Every way
  // out of the loop ends at the block below, which enables it again.
  if (owner != nullptr) ::EnableWindow(owner, FALSE);
  MSG msg = {};
  bool quit = false;
  WPARAM quitCode = 0;
  HWND self = m_hWnd;  // the object may be deleted when the window goes
  while (::IsWindow(self)) {
    // GetMessageW returns 0 for WM_QUIT and -1 on error. Messages for every window of the thread
    // are read and dispatched, so other windows keep working during the loop.
    BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      quit = true;
      quitCode = msg.wParam;
      break;
    }
    if (got == -1) break;
    // Only a WM_CLOSE posted to this window's queue, as Close does, sets the result. A WM_CLOSE
    // sent with SendMessage never reaches the queue, so the result stays 0.
    if (msg.hwnd == self && msg.message == WM_CLOSE) {
      result = static_cast<UINT>(msg.wParam);
      // Before the window goes: otherwise the system activates another
      // program's window instead of the owner.
      if (owner != nullptr) {
        ::EnableWindow(owner, TRUE);
        ::SetFocus(owner);
      }
    }
    // CWindowManagerUI::TranslateMessage gets the first look at each message. Only when it returns
    // false is the message translated and dispatched as usual.
    if (!CWindowManagerUI::TranslateMessage(&msg)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }
  // This covers the quit and error exits, where no WM_CLOSE passed through the loop and the owner
  // would otherwise stay disabled.
  if (owner != nullptr) {
    ::EnableWindow(owner, TRUE);
    ::SetFocus(owner);
  }
  // This nested loop consumed WM_QUIT. Posting it again with the same code lets the outer message
  // loop end too.
  if (quit) ::PostQuitMessage(static_cast<int>(quitCode));
  return result;
}

// Close posts WM_CLOSE rather than sending it, so the message goes through ShowModal's loop, which
// records the result.
void CWindowWnd::Close(UINT result) {
  if (m_hWnd == nullptr || !::IsWindow(m_hWnd)) return;
  ::PostMessageW(m_hWnd, WM_CLOSE, static_cast<WPARAM>(result), 0);
}

void CWindowWnd::CenterWindow() {
  if (m_hWnd == nullptr || !::IsWindow(m_hWnd)) return;
  RECT dlg;
  ::GetWindowRect(m_hWnd, &dlg);
  HWND owner = ::GetWindow(m_hWnd, GW_OWNER);
  // The work area used for clamping is that of the owner's monitor when there is an owner,
  // otherwise that of this window's monitor.
  RECT area = WorkAreaOf(owner != nullptr ? owner : m_hWnd);
  RECT center = area;
  // A minimised owner has no useful rectangle, so the work area itself is the centring reference
  // then.
  if (owner != nullptr && !::IsIconic(owner)) ::GetWindowRect(owner, &center);
  int w = dlg.right - dlg.left;
  int h = dlg.bottom - dlg.top;
  // Example: owner spanning x 100..900 and a window 400 wide gives x = 500 - 200 = 300. If x came
  // out as 700 in a work area ending at 1000, then 700 + 400 > 1000 moves it to 600.
  int x = (center.left + center.right) / 2 - w / 2;
  int y = (center.top + center.bottom) / 2 - h / 2;
  // Right and bottom are clamped before left and top, so a window larger than the work area ends
  // up aligned to the work area's top-left corner.
  if (x + w > area.right) x = area.right - w;
  if (y + h > area.bottom) y = area.bottom - h;
  if (x < area.left) x = area.left;
  if (y < area.top) y = area.top;
  ::SetWindowPos(m_hWnd, nullptr, x, y, -1, -1, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CWindowWnd::SetIcon(UINT resourceId) {
  if (m_hWnd == nullptr) return;
  // The large and small icons are loaded separately at the system's metrics for each use, so
  // neither is a scaled copy of the other.
  HINSTANCE instance = CWindowManagerUI::GetInstance();
  // Shared icons from LoadImage(LR_SHARED) are never destroyed by the caller.
  HANDLE big = ::LoadImageW(instance, MAKEINTRESOURCEW(resourceId), IMAGE_ICON,
                            ::GetSystemMetrics(SM_CXICON), ::GetSystemMetrics(SM_CYICON),
                            LR_DEFAULTCOLOR | LR_SHARED);
  if (big != nullptr) ::SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
  HANDLE small = ::LoadImageW(instance, MAKEINTRESOURCEW(resourceId), IMAGE_ICON,
                              ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON),
                              LR_DEFAULTCOLOR | LR_SHARED);
  if (small != nullptr)
    ::SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
}

void CWindowWnd::ResizeClient(int cx, int cy) {
  RECT rc;
  if (!::GetClientRect(m_hWnd, &rc)) return;
  // GetClientRect starts rc at 0,0, so right and bottom are the client sizes, and -1 keeps the
  // current one. AdjustWindowRectEx then grows the rectangle by the frame, caption and menu that
  // the current styles imply, giving the outer size to set.
  if (cx != -1) rc.right = cx;
  if (cy != -1) rc.bottom = cy;
  ::AdjustWindowRectEx(&rc, static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_STYLE)),
                       ::GetMenu(m_hWnd) != nullptr,
                       static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_EXSTYLE)));
  ::SetWindowPos(m_hWnd, nullptr, 0, 0, rc.right - rc.left, rc.bottom - rc.top,
                 SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
}

LRESULT CWindowWnd::SendMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return ::SendMessageW(m_hWnd, uMsg, wParam, lParam);
}

LRESULT CWindowWnd::PostMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return ::PostMessageW(m_hWnd, uMsg, wParam, lParam);
}

// This is the end of the chain for unhandled messages: the procedure saved by RegisterSuperclass
// or Subclass, or DefWindowProcW for a plain class.
LRESULT CWindowWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return ::CallWindowProcW(m_OldWndProc, m_hWnd, uMsg, wParam, lParam);
}

LRESULT CALLBACK CWindowWnd::WindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  CWindowWnd* self = nullptr;
  // WM_NCCREATE carries the object pointer given to CreateWindowExW. It is stored in GWLP_USERDATA
  // so that every later message finds the object.
  if (uMsg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<LPCREATESTRUCTW>(lParam);
    self = static_cast<CWindowWnd*>(cs->lpCreateParams);
    if (self != nullptr) {
      self->m_hWnd = hWnd;
      ::SetWindowLongPtrW(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
  } else {
    self = reinterpret_cast<CWindowWnd*>(::GetWindowLongPtrW(hWnd, GWLP_USERDATA));
    // WM_NCDESTROY is the last message. The old procedure runs first, then the link is cut and
    // m_hWnd cleared before OnFinalMessage, which may delete the object, so self is not touched
    // afterwards.
    if (uMsg == WM_NCDESTROY && self != nullptr) {
      LRESULT result = ::CallWindowProcW(self->m_OldWndProc, hWnd, uMsg, wParam, lParam);
      ::SetWindowLongPtrW(hWnd, GWLP_USERDATA, 0);
      if (self->m_bSubclassed) self->Unsubclass();
      self->m_hWnd = nullptr;
      self->OnFinalMessage(hWnd);
      return result;
    }
  }
  // Messages that arrive before WM_NCCREATE (WM_GETMINMAXINFO among them)
  // have no object yet.
  if (self == nullptr) return ::DefWindowProcW(hWnd, uMsg, wParam, lParam);
  return self->HandleMessage(uMsg, wParam, lParam);
}

LRESULT CALLBACK CWindowWnd::ControlProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  CWindowWnd* self = nullptr;
  if (uMsg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<LPCREATESTRUCTW>(lParam);
    self = static_cast<CWindowWnd*>(cs->lpCreateParams);
    // In this procedure the object is bound through the WndX property. GWLP_USERDATA is only
    // consulted as a fallback, for windows bound by Subclass.
    if (self != nullptr) {
      ::SetPropW(hWnd, L"WndX", self);
      self->m_hWnd = hWnd;
    }
  } else {
    self = static_cast<CWindowWnd*>(::GetPropW(hWnd, L"WndX"));
    if (self == nullptr)
      self = reinterpret_cast<CWindowWnd*>(::GetWindowLongPtrW(hWnd, GWLP_USERDATA));
    // Same teardown order as WindowProc, except that the property is removed instead of the user
    // data being cleared.
    if (uMsg == WM_NCDESTROY && self != nullptr) {
      LRESULT result = ::CallWindowProcW(self->m_OldWndProc, hWnd, uMsg, wParam, lParam);
      if (self->m_bSubclassed) self->Unsubclass();
      ::RemovePropW(hWnd, L"WndX");
      self->m_hWnd = nullptr;
      self->OnFinalMessage(hWnd);
      return result;
    }
  }
  if (self == nullptr) return ::DefWindowProcW(hWnd, uMsg, wParam, lParam);
  return self->HandleMessage(uMsg, wParam, lParam);
}

// ---- CNotifyPump ----

void CNotifyPump::AddNotifyHandler(const std::wstring& type, const std::wstring& senderName,
                                   std::function<void(TNotifyUI&)> handler) {
  // The multimap keeps every handler added for a type, duplicates included, in order of insertion.
  m_Handlers.emplace(type, std::make_pair(senderName, std::move(handler)));
}

bool CNotifyPump::LoopDispatch(TNotifyUI& msg) {
  auto range = m_Handlers.equal_range(msg.sType);
  // Handlers for the type are tried in insertion order, and only the first match runs. An empty
  // sender name matches any sender. Example: after adding ("click", "") and then ("click", "ok"),
  // a click on "ok" runs only the first handler.
  for (auto it = range.first; it != range.second; ++it) {
    const std::wstring& name = it->second.first;
    if (!name.empty() && (msg.pSender == nullptr || msg.pSender->GetName() != name)) continue;
    it->second.second(msg);
    return true;
  }
  return false;
}

// ---- WindowImplBase ----

void (*WindowImplBase::s_FatalSkinError)() = ShowFatalSkinError;

HRGN CreateRoundCornerRegion(int width, int height, Size corner) {
  // Zero in both directions means no rounding. The null region makes OnSize leave the window's
  // region alone.
  if (corner.cx == 0 && corner.cy == 0) return nullptr;
  return ::CreateRoundRectRgn(0, 0, width + 1, height + 1, corner.cx, corner.cy);
}

LRESULT HitTestSkinWindow(const CWindowManagerUI& pm, const RECT& client, POINT pt,
                          bool maximised) {
  const DpiScale scale = pm.GetScale();
  if (!maximised) {
    // The skin's size box is scaled to the manager's DPI before use, so the resize borders keep
    // their size relative to the skin.
    Rect box = scale(pm.GetSizeBox());
    // Corners are tested inside the top and bottom bands. Example with a scaled box of 4 and a
    // client of 0..800 by 0..600: (2,2) is HTTOPLEFT, (400,2) is HTTOP and (798,300) is HTRIGHT.
    if (pt.y < client.top + box.top) {
      if (pt.x < client.left + box.left) return HTTOPLEFT;
      if (pt.x > client.right - box.right) return HTTOPRIGHT;
      return HTTOP;
    }
    if (pt.y > client.bottom - box.bottom) {
      if (pt.x < client.left + box.left) return HTBOTTOMLEFT;
      if (pt.x > client.right - box.right) return HTBOTTOMRIGHT;
      return HTBOTTOM;
    }
    if (pt.x < client.left + box.left) return HTLEFT;
    if (pt.x > client.right - box.right) return HTRIGHT;
  }
  // The caption's left and right are insets from the client's sides. Its top and bottom are used
  // directly as client coordinates.
  Rect caption = scale(pm.GetCaptionRect());
  if (pt.x >= client.left + caption.left && pt.x < client.right - caption.right &&
      pt.y >= caption.top && pt.y < caption.bottom) {
    CControlUI* control = pm.FindControl(pt);
    if (control != nullptr) {
      std::wstring cls = control->GetClass();
      // Class names carry the "UI" suffix; compare the base names.
      if (cls.size() > 2 && EqualsNoCase(cls.substr(cls.size() - 2), L"UI"))
        cls.resize(cls.size() - 2);
      // Example: a LabelUI under the point becomes Label, matches none of the three names and
      // returns HTCAPTION, so dragging there moves the window.
      if (!EqualsNoCase(cls, L"Button") && !EqualsNoCase(cls, L"Option") &&
          !EqualsNoCase(cls, L"Text"))
        return HTCAPTION;
    }
  }
  return HTCLIENT;
}

LRESULT WindowImplBase::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  // The base handlers start from TRUE and clear it to pass a message on. OnNcCalcSize, OnNcPaint,
  // OnNcHitTest and OnDpiChanged never clear it, so those messages always end the chain.
  BOOL handled = TRUE;
  switch (uMsg) {
    case WM_CREATE:
      result = OnCreate(uMsg, wParam, lParam, handled);
      break;
    case WM_CLOSE:
      result = OnClose(uMsg, wParam, lParam, handled);
      break;
    case WM_DESTROY:
      result = OnDestroy(uMsg, wParam, lParam, handled);
      break;
    case WM_NCACTIVATE:
      result = OnNcActivate(uMsg, wParam, lParam, handled);
      break;
    case WM_NCCALCSIZE:
      result = OnNcCalcSize(uMsg, wParam, lParam, handled);
      break;
    case WM_NCPAINT:
      result = OnNcPaint(uMsg, wParam, lParam, handled);
      break;
    case WM_NCHITTEST:
      result = OnNcHitTest(uMsg, wParam, lParam, handled);
      break;
    case WM_GETMINMAXINFO:
      result = OnGetMinMaxInfo(uMsg, wParam, lParam, handled);
      break;
    case WM_MOUSEWHEEL:
      result = OnMouseWheel(uMsg, wParam, lParam, handled);
      break;
    case WM_SIZE:
      result = OnSize(uMsg, wParam, lParam, handled);
      break;
    case WM_CHAR:
      result = OnChar(uMsg, wParam, lParam, handled);
      break;
    case WM_SYSCOMMAND:
      result = OnSysCommand(uMsg, wParam, lParam, handled);
      break;
    case WM_KEYDOWN:
      result = OnKeyDown(uMsg, wParam, lParam, handled);
      break;
    case WM_KILLFOCUS:
      result = OnKillFocus(uMsg, wParam, lParam, handled);
      break;
    case WM_SETFOCUS:
      result = OnSetFocus(uMsg, wParam, lParam, handled);
      break;
    case WM_LBUTTONUP:
      result = OnLButtonUp(uMsg, wParam, lParam, handled);
      break;
    case WM_LBUTTONDOWN:
      result = OnLButtonDown(uMsg, wParam, lParam, handled);
      break;
    case WM_MOUSEMOVE:
      result = OnMouseMove(uMsg, wParam, lParam, handled);
      break;
    case WM_MOUSEHOVER:
      result = OnMouseHover(uMsg, wParam, lParam, handled);
      break;
    case WM_DPICHANGED:
      result = OnDpiChanged(uMsg, wParam, lParam, handled);
      break;
    default:
      handled = FALSE;
      break;
  }
  // The first stage that claims the message supplies the result. handled is reset to TRUE so that
  // HandleCustomMessage must clear it explicitly to pass a message on.
  if (handled) return result;
  handled = TRUE;
  result = HandleCustomMessage(uMsg, wParam, lParam, handled);
  if (handled) return result;
  // The manager reports through its return value and writes result itself.
  if (m_pm.MessageHandler(uMsg, wParam, lParam, result)) return result;
  return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

LRESULT WindowImplBase::OnCreate(UINT, WPARAM, LPARAM, BOOL& handled) {
  LONG style = ::GetWindowLongW(m_hWnd, GWL_STYLE);
  // Removing WS_CAPTION and forcing a frame change makes the system recompute the non-client area.
  // OnNcCalcSize leaves it empty, so the skin covers the whole window.
  style &= ~WS_CAPTION;
  ::SetWindowLongW(m_hWnd, GWL_STYLE, style | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
  RECT rc;
  ::GetClientRect(m_hWnd, &rc);
  ::SetWindowPos(m_hWnd, nullptr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
                 SWP_FRAMECHANGED | SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);

  // The manager is bound to the window before the builder creates controls for it. Registering
  // this object as a pre-message filter lets its MessageHandler take Return and Escape.
  m_pm.Init(m_hWnd);
  m_pm.AddPreMessageFilter(this);

  // A resource path set earlier is kept. Only when none is set does it become the instance's path
  // followed by the skin folder.
  if (CWindowManagerUI::GetResourcePath().empty())
    CWindowManagerUI::SetResourcePath(CWindowManagerUI::GetInstancePath() + GetSkinFolder());

  switch (GetResourceType()) {
    case UILIB_ZIP:
      CWindowManagerUI::SetResourceArchive(GetZipFileName(), true);
      break;
    case UILIB_ZIPRESOURCE: {
      HINSTANCE module = CWindowManagerUI::GetResourceDll();
      HRSRC info = ::FindResourceW(module, MAKEINTRESOURCEW(GetResourceID()), L"ZIPRES");
      if (info == nullptr) return 0;
      HGLOBAL loaded = ::LoadResource(module, info);
      if (loaded == nullptr) return 0;
      DWORD size = ::SizeofResource(module, info);
      const void* data = ::LockResource(loaded);
      if (size == 0 || data == nullptr) return 0;
      // Decoded on a worker since the start-up began (CArchivePreload).
      if (CWindowManagerUI::TakePreloadedArchive(static_cast<const uint8_t*>(data), size)) break;
      // When the current archive name is membuffer, an in-memory archive is already in place and
      // no second copy is made.
      if (CWindowManagerUI::GetResourceArchive() != L"membuffer") {
        // The archive reads from this copy for as long as the process runs.
        auto* bytes = new std::vector<uint8_t>(static_cast<const uint8_t*>(data),
                                               static_cast<const uint8_t*>(data) + size);
        CWindowManagerUI::SetResourceArchive(bytes->data(), bytes->size());
      }
      break;
    }
    default:
      break;
  }

  CDialogBuilder builder;
  CControlUI* root = nullptr;
  std::wstring file = GetSkinFile();
  // For UILIB_RESOURCE the skin file name is a decimal resource id, such as "101", read with
  // _wtoi. A non-numeric name yields 0.
  if (GetResourceType() == UILIB_RESOURCE)
    root = builder.Create(MAKEINTRESOURCEW(_wtoi(file.c_str())), L"xml", this, &m_pm);
  else
    root = builder.Create(file.c_str(), nullptr, this, &m_pm);
  if (root == nullptr) {
    // Without a control tree the window has nothing to draw, so the fatal handler runs; by default
    // it does not return.
    s_FatalSkinError();
    return -1;  // only when a test replaced the fatal handler
  }
  // InitWindow runs last, after the tree is attached and notifications reach this object, so it
  // can look up controls through m_pm.
  m_pm.AttachDialog(root);
  m_pm.AddNotifier(this);
  InitWindow();
  handled = TRUE;
  return 0;
}

LRESULT WindowImplBase::OnClose(UINT, WPARAM, LPARAM, BOOL& handled) {
  // WM_CLOSE passes on to the default procedure, which destroys the window, unless
  // HandleCustomMessage or the manager claims it first.
  handled = FALSE;
  return 0;
}
LRESULT WindowImplBase::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LRESULT WindowImplBase::OnNcActivate(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  if (::IsIconic(m_hWnd)) handled = FALSE;
  // Only a minimised window passes the message on. Otherwise the system never draws the frame. The
  // return value matters only when wParam is FALSE, where TRUE lets deactivation proceed.
  return wParam == 0 ? TRUE : FALSE;
}

LRESULT WindowImplBase::OnNcCalcSize(UINT, WPARAM, LPARAM lParam, BOOL&) {
  auto* params = reinterpret_cast<LPNCCALCSIZE_PARAMS>(lParam);
  // Maximised, the client rectangle keeps its top-left and takes the work area's size. Example: a
  // 1920x1040 work area sets right to left + 1920 and bottom to top + 1040.
  if (::IsZoomed(m_hWnd) && params != nullptr) {
    RECT area = WorkAreaOf(m_hWnd);
    params->rgrc[0].right = params->rgrc[0].left + (area.right - area.left);
    params->rgrc[0].bottom = params->rgrc[0].top + (area.bottom - area.top);
    return WVR_REDRAW;
  }
  // Returning 0 with the rectangle unchanged makes the whole window rectangle the client area, so
  // there is no system frame or caption.
  return 0;
}

// Answered here without drawing, so the system paints no non-client area.
LRESULT WindowImplBase::OnNcPaint(UINT, WPARAM, LPARAM, BOOL&) { return 0; }

LRESULT WindowImplBase::OnNcHitTest(UINT, WPARAM, LPARAM lParam, BOOL&) {
  // The signed 16-bit casts keep negative screen coordinates, which occur on monitors left of or
  // above the primary one.
  POINT pt = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
  ::ScreenToClient(m_hWnd, &pt);
  RECT client;
  ::GetClientRect(m_hWnd, &client);
  return HitTestSkinWindow(m_pm, client, pt, ::IsZoomed(m_hWnd) != FALSE);
}

LRESULT WindowImplBase::OnGetMinMaxInfo(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  auto* info = reinterpret_cast<LPMINMAXINFO>(lParam);
  MONITORINFO monitor = {};
  monitor.cbSize = sizeof(monitor);
  if (::GetMonitorInfoW(::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &monitor)) {
    // ptMaxPosition is relative to the monitor's origin, so the work area is shifted by it.
    // Example: a monitor at x 1920 with a work area of 1920..3840 gives ptMaxPosition.x 0 and a
    // width of 1920.
    RECT work = monitor.rcWork;
    ::OffsetRect(&work, -monitor.rcMonitor.left, -monitor.rcMonitor.top);
    info->ptMaxPosition.x = work.left;
    info->ptMaxPosition.y = work.top;
    info->ptMaxTrackSize.x = work.right - work.left;
    info->ptMaxTrackSize.y = work.bottom - work.top;
  }
  // The skin's minimum size is scaled to the current DPI before it limits resizing.
  Size minSize = m_pm.GetScale()(m_pm.GetMinInfo());
  info->ptMinTrackSize.x = minSize.cx;
  info->ptMinTrackSize.y = minSize.cy;
  // handled is cleared, so the rest of the chain still sees the message with these fields already
  // filled.
  handled = FALSE;
  return 0;
}

LRESULT WindowImplBase::OnMouseWheel(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = FALSE;
  return 0;
}
LRESULT WindowImplBase::OnMouseHover(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LRESULT WindowImplBase::OnDpiChanged(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
  // A tool that shows the skin at a chosen scale keeps it.
  if (CWindowManagerUI::GetDpiOverride() != 0) return 0;
  // HIWORD of wParam is the new vertical DPI; the system reports both axes equal.
  m_pm.SetDpi(HIWORD(wParam));
  // The rectangle the system suggests: the window's size at the new DPI,
  // placed so that it stays where the user put it.
  const auto* suggested = reinterpret_cast<const RECT*>(lParam);
  if (suggested != nullptr)
    ::SetWindowPos(m_hWnd, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
  // Marking the root for update makes the controls lay out again at the new scale before the
  // repaint requested next.
  if (CControlUI* root = m_pm.GetRoot()) root->NeedUpdate();
  ::InvalidateRect(m_hWnd, nullptr, FALSE);
  return 0;
}

LRESULT WindowImplBase::OnSize(UINT, WPARAM, LPARAM, BOOL& handled) {
  // The corner size is scaled to DPI. The region depends on the window's dimensions, so it is
  // rebuilt on every size change.
  Size corner = m_pm.GetScale()(m_pm.GetRoundCorner());
  // Skipped while minimised, where the window rectangle is not the window's normal size.
  if (!::IsIconic(m_hWnd) && (corner.cx != 0 || corner.cy != 0)) {
    RECT rc;
    ::GetWindowRect(m_hWnd, &rc);
    HRGN region = CreateRoundCornerRegion(rc.right - rc.left, rc.bottom - rc.top, corner);
    // The window owns the region once SetWindowRgn succeeds.
    if (region != nullptr && !::SetWindowRgn(m_hWnd, region, TRUE)) ::DeleteObject(region);
  }
  handled = FALSE;
  return 0;
}

LRESULT WindowImplBase::OnChar(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LRESULT WindowImplBase::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  // The system uses the low four bits of wParam internally, so they are masked off before
  // comparing.
  if ((wParam & 0xFFF0) == SC_CLOSE) {
    handled = TRUE;
    // SC_CLOSE becomes a sent WM_CLOSE, so it goes through OnClose and the same chain as any other
    // close.
    SendMessage(WM_CLOSE);
    return 0;
  }
  // The zoom state is read before and after the default handling, so the max and restore buttons
  // swap visibility only when the command actually changed it.
  bool zoomed = ::IsZoomed(m_hWnd) != FALSE;
  LRESULT result = CWindowWnd::HandleMessage(uMsg, wParam, lParam);
  // m_hWnd is checked again because the default handling may have destroyed the window.
  if (m_hWnd != nullptr && zoomed != (::IsZoomed(m_hWnd) != FALSE)) {
    CControlUI* maxBtn = m_pm.FindControl(L"maxbtn");
    CControlUI* restoreBtn = m_pm.FindControl(L"restorebtn");
    if (maxBtn != nullptr && restoreBtn != nullptr) {
      bool nowZoomed = ::IsZoomed(m_hWnd) != FALSE;
      maxBtn->SetVisible(!nowZoomed);
      restoreBtn->SetVisible(nowZoomed);
    }
  }
  return result;
}

LRESULT WindowImplBase::OnKeyDown(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = FALSE;
  return 0;
}
LRESULT WindowImplBase::OnKillFocus(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = FALSE;
  return 0;
}
LRESULT WindowImplBase::OnSetFocus(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = FALSE;
  return 0;
}
LRESULT WindowImplBase::OnLButtonDown(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = FALSE;
  return 0;
}
LRESULT WindowImplBase::OnLButtonUp(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = FALSE;
  return 0;
}
LRESULT WindowImplBase::OnMouseMove(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = FALSE;
  return 0;
}
LRESULT WindowImplBase::HandleCustomMessage(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LONG WindowImplBase::GetStyle() {
  LONG style = ::GetWindowLongW(m_hWnd, GWL_STYLE);
  return style & ~WS_CAPTION;
}

LRESULT WindowImplBase::ResponseDefaultKeyEvent(WPARAM wParam) {
  // Return is passed on here, since PressDefaultButton already had its turn in MessageHandler.
  // Escape closes with result 1 through a posted WM_CLOSE.
  if (wParam == VK_RETURN) return FALSE;
  if (wParam == VK_ESCAPE) {
    Close(1);
    return TRUE;
  }
  return FALSE;
}

bool WindowImplBase::FocusedChildWantsKey(UINT uMsg, WPARAM wParam, LPARAM lParam) const {
  HWND focus = ::GetFocus();
  // Only a native child window counts. When the skin window itself has the focus, the key is
  // handled here instead.
  if (focus == nullptr || focus == m_hWnd || !::IsChild(m_hWnd, focus)) return false;
  MSG msg = {focus, uMsg, wParam, lParam, 0, {0, 0}};
  // WM_GETDLGCODE receives the key message in lParam, so the child can answer for this particular
  // key.
  const LRESULT code = ::SendMessageW(focus, WM_GETDLGCODE, wParam, reinterpret_cast<LPARAM>(&msg));
  return (code & (DLGC_WANTMESSAGE | DLGC_WANTALLKEYS)) != 0;
}

bool WindowImplBase::PressDefaultButton(LPARAM keyData) {
  // dynamic_cast yields null for a focused control that is not a CButtonUI, and such a control
  // never keeps the key from the default button.
  auto* focused = dynamic_cast<CButtonUI*>(m_pm.GetKeyboardControl());
  if (focused != nullptr && focused->IsVisible() && focused->IsEnabled() &&
      focused->PressesOnReturn())
    return false;  // the focused button presses itself
  CControlUI* button = GetDefaultButton();
  if (button == nullptr || !button->IsVisible() || !button->IsEnabled()) return false;
  // A held key repeats its key-down: one press, one click.
  if ((keyData & (1 << 30)) == 0) button->Activate();
  // The key counts as handled on auto-repeat too (bit 30 set), so the repeats are consumed without
  // reaching Escape handling or ResponseDefaultKeyEvent.
  return true;
}

LRESULT WindowImplBase::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& handled) {
  // Only key-downs of Return and Escape are examined. Every other message returns FALSE with
  // handled untouched.
  if (uMsg == WM_KEYDOWN && (wParam == VK_RETURN || wParam == VK_ESCAPE)) {
    // Escape closes an open drop-down list, not the window.
    if (FocusedChildWantsKey(uMsg, wParam, lParam)) return FALSE;
    if (wParam == VK_RETURN && PressDefaultButton(lParam)) {
      handled = true;
      return TRUE;
    }
    if (ResponseDefaultKeyEvent(wParam)) {
      handled = true;
      return TRUE;
    }
  }
  return FALSE;
}

void WindowImplBase::Notify(TNotifyUI& msg) {
  // The built-in click handling runs before the registered handlers. Minimise, maximise and
  // restore have therefore already taken effect when a click handler runs, while a close has only
  // been posted.
  if (msg.sType == L"click") OnClick(msg);
  LoopDispatch(msg);
}

void WindowImplBase::OnClick(TNotifyUI& msg) {
  if (msg.pSender == nullptr) return;
  const std::wstring& name = msg.pSender->GetName();
  if (name == L"closebtn") {
    Close(1);
  } else if (name == L"minbtn") {
    // These go through WM_SYSCOMMAND, so OnSysCommand swaps the visibility of maxbtn and
    // restorebtn afterwards.
    SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
  } else if (name == L"maxbtn") {
    SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  } else if (name == L"restorebtn") {
    SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
  }
}

}  // namespace SkinUI
