/*
 * Puts a native Windows control inside a host child window that forwards its messages to the
 * owning object. CreateHost registers the host class once, creates the host with the object as
 * creation parameter, and creates the native control inside it with id 1. HostProc stores that
 * pointer at WM_NCCREATE and sends later messages to the derived HostMessage, until WM_NCDESTROY
 * clears the pointer and both handles. The destructor detaches the pointer before destroying the
 * host, so no message reaches the half-destroyed object.
 */
#include "ui/framework/native_host.h"

#include "ui/framework/window_manager.h"

namespace SkinUI {

namespace {

bool RegisterHostClass(const wchar_t* className, WNDPROC proc, LPCWSTR cursor) {
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  HINSTANCE instance = CWindowManagerUI::GetInstance();
  // A class registered by an earlier host counts as success.
  if (::GetClassInfoExW(instance, className, &wc)) return true;
  wc.lpfnWndProc = proc;
  wc.hInstance = instance;
  wc.hCursor = ::LoadCursorW(nullptr, cursor);
  wc.lpszClassName = className;
  // A registration that raced with another one also counts as success.
  return ::RegisterClassExW(&wc) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

Rect NativeRectOf(const Rect& item, const Rect& padding) {
  Rect rc = item;
  rc.left += padding.left;
  rc.top += padding.top;
  rc.right -= padding.right;
  rc.bottom -= padding.bottom;
  // Clamped so that padding never inverts the rectangle: width 6 with padding 4 and 4 gives right
  // equal to left.
  if (rc.right < rc.left) rc.right = rc.left;
  if (rc.bottom < rc.top) rc.bottom = rc.top;
  return rc;
}

CNativeHost::~CNativeHost() {
  if (m_hHost == nullptr) return;
  // The derived part is gone: nothing may reach HostMessage any more.
  ::SetWindowLongPtrW(m_hHost, GWLP_USERDATA, 0);
  ::DestroyWindow(m_hHost);
}

void CNativeHost::DestroyHost() {
  if (m_hHost != nullptr) ::DestroyWindow(m_hHost);
}

bool CNativeHost::CreateHost(const wchar_t* hostClass, LPCWSTR cursor, HWND parent,
                             const Rect& rc, const wchar_t* nativeClass, const wchar_t* text,
                             DWORD style) {
  if (parent == nullptr || !RegisterHostClass(hostClass, HostProc, cursor)) return false;
  // Passing `this` lets HostProc attach the object at WM_NCCREATE, before it forwards any other
  // message; without WS_VISIBLE the host starts hidden.
  m_hHost = ::CreateWindowExW(0, hostClass, L"", WS_CHILD | WS_CLIPCHILDREN, rc.left, rc.top,
                              rc.Width(), rc.Height(), parent, nullptr,
                              CWindowManagerUI::GetInstance(), this);
  if (m_hHost == nullptr) return false;
  m_hNative = ::CreateWindowExW(0, nativeClass, text, style, 0, 0, rc.Width(), rc.Height(),
                                m_hHost, reinterpret_cast<HMENU>(1),
                                CWindowManagerUI::GetInstance(), nullptr);
  // If the native control fails, the host stays created and m_hHost remains set.
  return m_hNative != nullptr;
}

bool CNativeHost::UseFont(HFONT font) {
  // Returns false, and sends nothing, when there is no native control or the font is unchanged.
  if (m_hNative == nullptr || font == m_hFont) return false;
  m_hFont = font;
  ::SendMessageW(m_hNative, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return true;
}

LRESULT CALLBACK CNativeHost::HostProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
    ::SetWindowLongPtrW(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  auto* self = reinterpret_cast<CNativeHost*>(::GetWindowLongPtrW(hWnd, GWLP_USERDATA));
  if (self == nullptr) return ::DefWindowProcW(hWnd, uMsg, wParam, lParam);
  // Past this point the handles are dead; clearing them makes the destructor and DestroyHost do
  // nothing.
  if (uMsg == WM_NCDESTROY) {
    ::SetWindowLongPtrW(hWnd, GWLP_USERDATA, 0);
    self->m_hHost = nullptr;
    self->m_hNative = nullptr;
    return ::DefWindowProcW(hWnd, uMsg, wParam, lParam);
  }
  bool handled = false;
  const LRESULT result = self->HostMessage(uMsg, wParam, lParam, handled);
  return handled ? result : ::DefWindowProcW(hWnd, uMsg, wParam, lParam);
}

}  // namespace SkinUI
