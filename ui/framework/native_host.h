#pragma once
// CNativeHost: a native control (the edit's text box, the combo's drop-down
// list) in a plain child window, the host, over a skinned control's
// rectangle. The host receives the native control's notifications, so the
// skinned window's own procedure needs to know nothing of them. Owned by its
// skinned control; UI thread only.

#include <windows.h>

#include "ui/framework/control.h"

namespace SkinUI {

// The rectangle of a native control: the control's rectangle less its text
// padding (already scaled), never turned inside out.
Rect NativeRectOf(const Rect& item, const Rect& padding);

class CNativeHost {
 public:
  CNativeHost() = default;
  // Destroys the host and the native control in it, when the derived
  // destructor has not (its last messages then go to DefWindowProc).
  virtual ~CNativeHost();
  CNativeHost(const CNativeHost&) = delete;
  CNativeHost& operator=(const CNativeHost&) = delete;

  HWND GetHost() const { return m_hHost; }
  HWND GetNative() const { return m_hNative; }

 protected:
  // Creates the host over rc, hidden, registering `hostClass` (with the
  // mouse cursor `cursor`) on first use, and in it the native control of
  // `nativeClass`, rc's size, at the host's origin. False on failure.
  bool CreateHost(const wchar_t* hostClass, LPCWSTR cursor, HWND parent, const Rect& rc,
                  const wchar_t* nativeClass, const wchar_t* text, DWORD style);
  // Gives the native control `font` unless it has it already; true when it
  // changed.
  bool UseFont(HFONT font);
  // Destroys the host while the derived object is still whole, so that what
  // the native control sends while it goes still reaches HostMessage.
  void DestroyHost();
  // The host's messages. Leaving `handled` false passes the message on to
  // DefWindowProc. The object may be gone when this returns with `handled`
  // set (a listener closed it); the host touches it no more then.
  virtual LRESULT HostMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) = 0;

 private:
  static LRESULT CALLBACK HostProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

  HWND m_hHost = nullptr;
  HWND m_hNative = nullptr;
  HFONT m_hFont = nullptr;  // owned by the window manager
};

}  // namespace SkinUI
