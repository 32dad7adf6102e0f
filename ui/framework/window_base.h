#pragma once
// The native window wrapper CWindowWnd and the skinned window base
// WindowImplBase: a borderless top-level window whose whole surface is drawn
// by its CWindowManagerUI from a skin file. Every window, its manager and its
// controls belong to the thread that created the window (the UI thread).

#include <windows.h>

#include <functional>
#include <map>
#include <string>

#include "ui/framework/dialog_builder.h"
#include "ui/framework/dpi.h"
#include "ui/framework/window_manager.h"

namespace SkinUI {

class CWindowWnd {
 public:
  CWindowWnd() = default;
  virtual ~CWindowWnd() = default;
  CWindowWnd(const CWindowWnd&) = delete;
  CWindowWnd& operator=(const CWindowWnd&) = delete;

  HWND GetHWND() const { return m_hWnd; }
  operator HWND() const { return m_hWnd; }

  bool RegisterWindowClass();
  bool RegisterSuperclass();

  // Registers the class (or the superclass) and creates the window; the
  // object receives every message from WM_NCCREATE on. Null on failure.
  HWND Create(HWND parent, const wchar_t* name, DWORD style, DWORD exStyle, int x = CW_USEDEFAULT,
              int y = CW_USEDEFAULT, int cx = CW_USEDEFAULT, int cy = CW_USEDEFAULT,
              HMENU menu = nullptr);
  HWND Subclass(HWND hWnd);
  void Unsubclass();

  void ShowWindow(bool show = true, bool takeFocus = true);
  // Shows the window, disables its owner and runs messages until the window
  // is gone. Returns the first parameter of the WM_CLOSE that reached the
  // loop (Close(result)), 0 when the window was closed otherwise. A quit
  // message ends the loop and is posted again.
  UINT ShowModal();
  // Posts WM_CLOSE with the result (nothing without a window).
  void Close(UINT result = IDOK);
  // Over the owner, or in the work area of the nearest monitor; never
  // outside that work area.
  void CenterWindow();
  // Large and small icon from the instance's icon resource.
  void SetIcon(UINT resourceId);
  void ResizeClient(int cx = -1, int cy = -1);

  LRESULT SendMessage(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0);
  LRESULT PostMessage(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0);

 protected:
  virtual const wchar_t* GetWindowClassName() const = 0;
  virtual const wchar_t* GetSuperClassName() const { return nullptr; }
  virtual UINT GetClassStyle() const { return 0; }
  virtual LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam);
  // The window is gone (after WM_NCDESTROY); the object may delete itself.
  virtual void OnFinalMessage(HWND /*hWnd*/) {}

  static LRESULT CALLBACK WindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK ControlProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

  HWND m_hWnd = nullptr;
  WNDPROC m_OldWndProc = ::DefWindowProcW;
  bool m_bSubclassed = false;
};

// Routes notifications to handlers by type (and optionally sender name).
class CNotifyPump {
 public:
  using Handler = void (CNotifyPump::*)(TNotifyUI&);
  virtual ~CNotifyPump() = default;

 protected:
  // True when a handler for the notification ran.
  bool LoopDispatch(TNotifyUI& msg);
  void AddNotifyHandler(const std::wstring& type, const std::wstring& senderName,
                        std::function<void(TNotifyUI&)> handler);

 private:
  std::multimap<std::wstring, std::pair<std::wstring, std::function<void(TNotifyUI&)>>> m_Handlers;
};

class WindowImplBase : public CWindowWnd,
                       public CNotifyPump,
                       public INotifyUI,
                       public IMessageFilterUI,
                       public IDialogBuilderCallback {
 public:
  WindowImplBase() = default;
  ~WindowImplBase() override = default;

  // Called once the control tree is attached (in WM_CREATE).
  virtual void InitWindow() {}
  // The built-in clicks: "closebtn" closes with result 1; "minbtn",
  // "maxbtn", "restorebtn" minimise, maximise and restore.
  virtual void OnClick(TNotifyUI& msg);
  void Notify(TNotifyUI& msg) override;
  CControlUI* CreateControl(const wchar_t* /*className*/) override { return nullptr; }
  LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& handled) override;
  // A native child window with the keyboard focus asks for this key itself
  // (WM_GETDLGCODE): an open drop-down list wants Escape and Return.
  bool FocusedChildWantsKey(UINT uMsg, WPARAM wParam, LPARAM lParam) const;

  CWindowManagerUI& GetManager() { return m_pm; }

  // Replaces what a skin that cannot be built does (the fatal box and exit
  // code 1); returns the handler before. Tests only.
  using FatalHandler = void (*)();
  static FatalHandler SetFatalHandlerForTest(FatalHandler handler) {
    FatalHandler old = s_FatalSkinError;
    s_FatalSkinError = handler;
    return old;
  }

  // Resource kinds of GetResourceType.
  enum { UILIB_FILE = 1, UILIB_ZIP = 2, UILIB_RESOURCE = 3, UILIB_ZIPRESOURCE = 4 };

 protected:
  virtual std::wstring GetSkinFolder() { return L""; }
  virtual std::wstring GetSkinFile() = 0;
  // Return: handled. Escape closes the window with result 1.
  virtual LRESULT ResponseDefaultKeyEvent(WPARAM wParam);
  // The button that Return presses unless a push button has the focus (as a
  // dialog's default button); null for none.
  virtual CControlUI* GetDefaultButton() { return nullptr; }
  // Return: presses the default button when it is shown and enabled and no
  // push button has the keyboard focus (a held key presses it once). False
  // when it leaves the key to the focused control.
  bool PressDefaultButton(LPARAM keyData);
  virtual int GetResourceType() const { return UILIB_FILE; }
  virtual std::wstring GetZipFileName() const { return L""; }
  virtual UINT GetResourceID() const { return 0; }

  virtual LRESULT OnClose(UINT, WPARAM, LPARAM, BOOL& handled);
  virtual LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled);
  virtual LRESULT OnNcActivate(UINT, WPARAM, LPARAM, BOOL& handled);
  virtual LRESULT OnNcCalcSize(UINT, WPARAM, LPARAM, BOOL& handled);
  virtual LRESULT OnNcPaint(UINT, WPARAM, LPARAM, BOOL& handled);
  virtual LRESULT OnNcHitTest(UINT, WPARAM, LPARAM, BOOL& handled);
  virtual LRESULT OnGetMinMaxInfo(UINT, WPARAM, LPARAM, BOOL& handled);
  virtual LRESULT OnMouseWheel(UINT, WPARAM, LPARAM, BOOL& handled);
  virtual LRESULT OnMouseHover(UINT, WPARAM, LPARAM, BOOL& handled);
  virtual LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL& handled);
  virtual LRESULT OnChar(UINT, WPARAM, LPARAM, BOOL& handled);
  virtual LRESULT OnSysCommand(UINT, WPARAM, LPARAM, BOOL& handled);
  virtual LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL& handled);
  virtual LRESULT OnKeyDown(UINT, WPARAM, LPARAM, BOOL& handled);
  virtual LRESULT OnKillFocus(UINT, WPARAM, LPARAM, BOOL& handled);
  virtual LRESULT OnSetFocus(UINT, WPARAM, LPARAM, BOOL& handled);
  virtual LRESULT OnLButtonDown(UINT, WPARAM, LPARAM, BOOL& handled);
  virtual LRESULT OnLButtonUp(UINT, WPARAM, LPARAM, BOOL& handled);
  virtual LRESULT OnMouseMove(UINT, WPARAM, LPARAM, BOOL& handled);
  // The window moved to a monitor of another DPI, or the scale changed: the
  // manager takes the new DPI and the window its size there, at the place
  // the system suggests (lParam).
  virtual LRESULT OnDpiChanged(UINT, WPARAM, LPARAM, BOOL& handled);
  virtual LRESULT HandleCustomMessage(UINT, WPARAM, LPARAM, BOOL& handled);
  virtual LONG GetStyle();

  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  UINT GetClassStyle() const override { return CS_DBLCLKS; }

  // What a window whose skin cannot be built does: the fatal box, then the
  // end of the process with exit code 1. Tests replace it.
  static void (*s_FatalSkinError)();

  CWindowManagerUI m_pm;
};

// The rounded region of a window of that size (window rectangle at the
// origin, one pixel larger to the right and bottom); null for no rounding.
HRGN CreateRoundCornerRegion(int width, int height, Size corner);

// The hit-test code for a point in client coordinates (no window needed):
// resize borders (unless maximised), then the caption band, where a control
// of class Button, Option or Text, or no control at all, stays HTCLIENT.
LRESULT HitTestSkinWindow(const CWindowManagerUI& pm, const RECT& client, POINT pt, bool maximised);

}  // namespace SkinUI
