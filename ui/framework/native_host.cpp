#include "ui/framework/native_host.h"

#include "ui/framework/window_manager.h"

namespace SkinUI {

namespace {

bool RegisterHostClass(const wchar_t* className, WNDPROC proc, LPCWSTR cursor) {
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  HINSTANCE instance = CWindowManagerUI::GetInstance();
  if (::GetClassInfoExW(instance, className, &wc)) return true;
  wc.lpfnWndProc = proc;
  wc.hInstance = instance;
  wc.hCursor = ::LoadCursorW(nullptr, cursor);
  wc.lpszClassName = className;
  return ::RegisterClassExW(&wc) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

HWND CreateNativeHost(const wchar_t* className, WNDPROC proc, LPCWSTR cursor, HWND parent,
                      const Rect& rc, void* owner) {
  if (parent == nullptr || !RegisterHostClass(className, proc, cursor)) return nullptr;
  return ::CreateWindowExW(0, className, L"", WS_CHILD | WS_CLIPCHILDREN, rc.left, rc.top,
                           rc.Width(), rc.Height(), parent, nullptr,
                           CWindowManagerUI::GetInstance(), owner);
}

void* NativeHostOwner(HWND host, UINT message, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
    ::SetWindowLongPtrW(host, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  return reinterpret_cast<void*>(::GetWindowLongPtrW(host, GWLP_USERDATA));
}

}  // namespace SkinUI
