#pragma once
// The plain child window that carries a native control (the edit's text box,
// the combo's drop-down list) over a control's rectangle and receives its
// notifications. UI thread only.

#include <windows.h>

#include "ui/framework/control.h"

namespace SkinUI {

// Creates the host (registering its class on first use) over rc, hidden;
// `owner` is what NativeHostOwner returns in `proc`. Null on failure.
HWND CreateNativeHost(const wchar_t* className, WNDPROC proc, LPCWSTR cursor, HWND parent,
                      const Rect& rc, void* owner);

// The owner given to CreateNativeHost, for the host's window procedure (it
// is stored when WM_NCCREATE arrives); null before that.
void* NativeHostOwner(HWND host, UINT message, LPARAM lParam);

}  // namespace SkinUI
