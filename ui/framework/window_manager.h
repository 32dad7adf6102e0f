#pragma once
// CWindowManagerUI: the per-window paint manager (fonts, images, default
// attribute lists, option groups, window attributes, notifications, layout
// and painting of the control tree) and, as static members, the process-wide
// resource settings through which every skin file and image is read.
// Everything here runs on the UI thread, except the asynchronous SendNotify
// (see there). The definitions are in parts: window_manager.cpp (the core),
// window_manager_resources.cpp, window_manager_focus.cpp,
// window_manager_messages.cpp and window_manager_paint.cpp.

#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ui/framework/dpi.h"
#include "ui/framework/gdi_resource.h"
#include "ui/framework/value_syntax.h"

namespace SkinUI {

class CControlUI;
class C7zArchive;
class CWindowAccessible;

struct TNotifyUI {
  std::wstring sType;
  std::wstring sVirtualWnd;
  CControlUI* pSender = nullptr;
  DWORD dwTimestamp = 0;
  POINT ptMouse = {0, 0};
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

class INotifyUI {
 public:
  virtual void Notify(TNotifyUI& msg) = 0;

 protected:
  ~INotifyUI() = default;
};

// Sees every message of the windows it is registered with before their
// manager does; setting `handled` ends the processing of the message.
class IMessageFilterUI {
 public:
  virtual LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& handled) = 0;

 protected:
  ~IMessageFilterUI() = default;
};

// A decoded image as a 32-bit top-down DIB section with premultiplied alpha,
// with pixels for `dpi` (96: the skin's 1x image; the source rectangles and
// corners of an image description are in 1x pixels and scale by dpi / 96).
struct TImageInfo {
  ScopedBitmap hBitmap;
  int nX = 0;
  int nY = 0;
  int dpi = kBaseDpi;
  bool bAlpha = false;
  std::wstring sResType;
  DWORD dwMask = 0;
};

// A skin font: iSize is in 96-DPI pixels, hFont is made for `dpi`.
// hFallback, made when first needed, is the same size and style in a face
// that has CJK glyphs, for text the skin's face cannot show.
struct TFontInfo {
  ScopedFont hFont;
  ScopedFont hFallback;
  bool bFallbackChecked = false;
  bool bCoversCjk = true;  // the face itself has CJK glyphs
  std::wstring sFontName;
  int iSize = 0;
  int dpi = kBaseDpi;
  bool bBold = false;
  bool bUnderline = false;
  bool bItalic = false;
  TEXTMETRICW tm = {};
};

class CWindowManagerUI {
 public:
  CWindowManagerUI();
  ~CWindowManagerUI();
  CWindowManagerUI(const CWindowManagerUI&) = delete;
  CWindowManagerUI& operator=(const CWindowManagerUI&) = delete;

  // ---- Process-wide resource settings (set during start-up) ----
  // Also makes the process per-monitor DPI aware where its manifest did not
  // (EnsureProcessDpiAwareness).
  static void SetInstance(HINSTANCE instance);
  static HINSTANCE GetInstance();
  // Folder of the executable, ending with a separator.
  static std::wstring GetInstancePath();
  static void SetResourceDll(HINSTANCE module);
  static HINSTANCE GetResourceDll();
  // A missing final separator is added as "\".
  static void SetResourcePath(const std::wstring& path);
  static const std::wstring& GetResourcePath();
  // An archive in memory; the bytes must outlive the archive settings. The
  // first call wins: later calls (other bytes included) change nothing.
  static void SetResourceArchive(const uint8_t* bytes, size_t size);
  // The same settings from the archive a CArchivePreload of exactly these
  // bytes decoded (waiting for it); false, changing nothing, when there is
  // no such preload, its decode did not finish, the format is not 7z or an
  // in-memory archive is set already.
  static bool TakePreloadedArchive(const uint8_t* bytes, size_t size);
  // An archive file under the resource path, opened once (keepOpen) or
  // around every lookup.
  static void SetResourceArchive(const std::wstring& name, bool keepOpen);
  static const std::wstring& GetResourceArchive();
  static bool IsResourceArchiveKeptOpen();
  static void SetArchiveFormat7z(bool is7z);
  static bool IsArchiveFormat7z();
  // Whole file from the loose folder or the archive (4 MiB at most). On
  // failure returns false with one of the fixed error texts.
  static bool LoadResourceFile(const std::wstring& name, std::vector<uint8_t>& bytes,
                               std::wstring& error);
  // Back to the state before start-up (closes a kept-open archive); tests.
  static void ResetResourceSettings();

  // Texts of MultiLanguage elements, process-wide, for "%{id}" tokens.
  static void AddMultiLanguageString(int id, const std::wstring& text);
  static bool GetMultiLanguageString(int id, std::wstring& text);
  static void RemoveAllMultiLanguageStrings();
  // Shared fonts, images and default attribute lists (all windows).
  static void RemoveAllShared();

  // ---- Window ----
  // Called by the window base from WM_CREATE; registers the manager for the
  // thread's message translation (TranslateMessage) until it is destroyed.
  void Init(HWND hWnd);
  HWND GetPaintWindow() const { return m_hWnd; }
  // A DC for measuring text (the window's, or a memory DC without window).
  HDC GetPaintDC() const { return m_hDcPaint; }

  // ---- Display scale ----
  // The DPI the tree is laid out and painted at: the window's (Init), the
  // process-wide override when one is set, else 96. Lengths of the skin stay
  // in 96-DPI units; layout and paint scale them with GetScale().
  int GetDpi() const { return m_nDpi; }
  DpiScale GetScale() const { return DpiScale{m_nDpi}; }
  // A new DPI (WM_DPICHANGED, tests): fonts are made again for it, images
  // are taken at it, and the tree is laid out again at the next paint. The
  // fonts of the old DPI stay alive until the manager goes, so that a native
  // child still holding one never draws with a deleted font.
  void SetDpi(int dpi);
  // Forces every manager created or initialised later to this DPI (0: each
  // follows its window). For tools that show a skin at a chosen scale.
  static void SetDpiOverride(int dpi);
  static int GetDpiOverride();

  // ---- Window attributes ----
  void SetWindowAttribute(const std::wstring& name, const std::wstring& value);
  // Null when the skin did not set it.
  const wchar_t* GetWindowCustomAttribute(const std::wstring& name) const;
  Size GetInitSize() const { return m_szInitWindowSize; }
  void SetInitSize(int cx, int cy);
  Rect GetCaptionRect() const { return m_rcCaption; }
  Rect GetSizeBox() const { return m_rcSizeBox; }
  Size GetRoundCorner() const { return m_szRoundCorner; }
  Size GetMinInfo() const { return m_szMinWindow; }
  Size GetMaxInfo() const { return m_szMaxWindow; }
  bool IsShowUpdateRect() const { return m_bShowUpdateRect; }
  bool IsNoActivate() const { return m_bNoActivate; }
  int GetOpacity() const { return m_nOpacity; }
  DWORD GetDefaultDisabledColor() const { return m_dwDefaultDisabledColor; }
  DWORD GetDefaultFontColor() const { return m_dwDefaultFontColor; }
  DWORD GetDefaultLinkFontColor() const { return m_dwDefaultLinkFontColor; }
  DWORD GetDefaultLinkHoverFontColor() const { return m_dwDefaultLinkHoverFontColor; }
  DWORD GetDefaultSelectedBkColor() const { return m_dwDefaultSelectedBkColor; }

  // ---- Fonts ----
  // A font made from the system's GUI font with this face and height; null on
  // failure. A shared id that is already registered keeps the first font.
  HFONT AddFont(int id, const std::wstring& face, int size, bool bold, bool underline, bool italic,
                bool shared = false);
  // The font of the id, or the default font when none is registered; made
  // for the manager's DPI.
  HFONT GetFont(int id);
  const TFontInfo* GetFontInfo(int id);
  // The font of the id that can show `text`: the skin's face, or its CJK
  // fallback when the face lacks a glyph of the text.
  HFONT GetFontForText(int id, const std::wstring& text);
  // The font for a native child (edit, combo) of the id: the fallback when
  // the skin's face has no CJK glyphs, since what the user types is unknown.
  HFONT GetFontForNative(int id);
  void SetDefaultFont(const std::wstring& face, int size, bool bold, bool underline, bool italic,
                      bool shared = false);
  const TFontInfo* GetDefaultFontInfo();

  // ---- Images (cached under their name and DPI; shared ones for all
  // windows). Each is taken at the manager's DPI (see image_scale.h).
  const TImageInfo* GetImage(const std::wstring& name);
  // Loads on first use; null when the image cannot be loaded.
  const TImageInfo* GetImageEx(const std::wstring& name, const std::wstring& type = L"",
                               DWORD mask = 0, bool useMask = false);
  const TImageInfo* AddImage(const std::wstring& name, const std::wstring& type, DWORD mask,
                             bool useMask, bool shared = false);
  // Loads without caching (the caller owns the result): the 1x image, or
  // the image for `dpi` (its variant, or the nearest larger one resampled).
  static std::unique_ptr<TImageInfo> LoadImage(const std::wstring& name, const std::wstring& type,
                                               DWORD mask, bool useMask, int dpi = kBaseDpi);

  // ---- Default attribute lists ----
  void AddDefaultAttributeList(const std::wstring& controlName, const std::wstring& list,
                               bool shared = false);
  // Null when none is registered (element names compared ignoring case).
  const wchar_t* GetDefaultAttributeList(const std::wstring& controlName) const;

  // ---- The control tree ----
  // Takes ownership of the tree; attaches every control, registers names and
  // option groups and schedules a layout.
  bool AttachDialog(CControlUI* root);
  CControlUI* GetRoot() const { return m_pRoot.get(); }
  // First control of that name.
  CControlUI* FindControl(const std::wstring& name) const;
  CControlUI* FindControl(POINT pt) const;
  bool InitControls(CControlUI* control, CControlUI* parent = nullptr);
  void ReapObjects(CControlUI* control);
  bool AddOptionGroup(const std::wstring& group, CControlUI* control);
  const std::vector<CControlUI*>* GetOptionGroup(const std::wstring& group) const;
  void RemoveOptionGroup(const std::wstring& group, CControlUI* control);

  CControlUI* GetFocus() const { return m_pFocus; }
  // Gives the control the focus (null: no control). takeNativeFocus: the
  // window takes the system's keyboard focus too (a control of a hidden
  // window is only remembered; the window takes it when shown); false when
  // the control's native window already has it.
  void SetFocus(CControlUI* control, bool takeNativeFocus = true);

  // ---- Keyboard focus cycle (UI thread) ----
  // Tab (forward) or Shift+Tab: the next control that takes keyboard input,
  // in markup order, wrapping around (ui/framework/focus_order.h). False
  // when no control may take the focus.
  bool MoveFocus(bool forward);
  // The control the keyboard works on: the one whose native window has the
  // system focus, else the focused control; null for none.
  CControlUI* GetKeyboardControl() const;

  // ---- Assistive technology (MSAA, UI thread) ----
  // The controls with an accessible role, in markup order; a control's
  // child id is its position here plus one (stable while the tree keeps its
  // shape). Items inside such a control (a combo's entries) are not listed.
  std::vector<CControlUI*> GetAccessibleControls() const;
  long GetAccessibleId(CControlUI* control) const;
  // Null for an id that names no control.
  CControlUI* GetAccessibleControl(long id) const;
  // Carries out the control's default action from the message loop (a
  // screen reader's call returns first).
  bool PostAccessibleAction(long id);
  // NotifyWinEvent for the control (OBJID_CLIENT, its child id).
  void NotifyAccessibleEvent(DWORD event, CControlUI* control);
  void Invalidate(const Rect& rc);
  void NeedUpdate() { m_bUpdateNeeded = true; }
  bool IsUpdateNeeded() const { return m_bUpdateNeeded; }

  // ---- Notifications ----
  void AddNotifier(INotifyUI* notifier);
  void RemoveNotifier(INotifyUI* notifier);
  // Synchronous: every listener in registration order. Asynchronous: queued
  // (a queued record of the same sender and type is updated instead unless
  // enableRepeat) and delivered by DeliverQueuedNotifications on the UI
  // thread; the asynchronous path may be used from any thread.
  void SendNotify(CControlUI* sender, const wchar_t* type, WPARAM wParam = 0, LPARAM lParam = 0,
                  bool async = false, bool enableRepeat = true);
  void DeliverQueuedNotifications();
  POINT GetMousePos() const { return m_ptLastMousePos; }

  // ---- Message routing (UI thread) ----
  void AddPreMessageFilter(IMessageFilterUI* filter);
  void RemovePreMessageFilter(IMessageFilterUI* filter);
  // Pre-message filters, in registration order.
  bool PreMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& result);
  // The manager's own handling (painting, mouse, keyboard, timers, queued
  // notifications); true when the message needs no further processing.
  bool MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& result);
  // For message loops: offers a message to the pre-message filters of the
  // window it is for, and of its parents, among the managers of this
  // thread. True when a filter consumed it (do not dispatch it).
  static bool TranslateMessage(const MSG* msg);

  // ---- Control timers (UI thread) ----
  // A control's timer `number`; false when that timer already runs or the
  // system timer cannot be started. A stopped timer restarts with its old
  // window timer identifier. New identifiers run 1 to 255 and repeat.
  bool SetTimer(CControlUI* control, UINT number, UINT elapse);
  bool KillTimer(CControlUI* control, UINT number);
  // Every timer of the control (a control being destroyed).
  void KillTimer(CControlUI* control);
  void RemoveAllTimers();
  // The window timer identifier of a control's timer, 0 without one; tests.
  UINT GetTimerWindowId(CControlUI* control, UINT number) const;

  // ---- Layout and painting ----
  // Places the root over the rectangle (client area) and lays the tree out.
  void LayoutRoot(const Rect& client);
  // Paints the part of the tree inside rcPaint; lays out first when needed.
  void PaintRoot(HDC dc, const Rect& client, const Rect& rcPaint);
  // Where the focus ring of a control is drawn (around its rectangle).
  Rect GetFocusRingRect(const CControlUI* control) const;

 private:
  struct SharedState;
  static SharedState& Shared();
  void MeasureFont(TFontInfo& info);
  // The info for the manager's DPI: `info` itself when made for it, else a
  // copy made for it (kept in m_mScaledFonts under `key`).
  TFontInfo* AtDpi(TFontInfo* info, int key);
  using ImageKey = std::pair<std::wstring, int>;  // name, DPI
  // A length in 96-DPI units in pixels at the window's DPI.
  int ScaleFromDefaultDpi(int units) const;
  // Answers WM_PAINT: paints the tree off-screen, then onto the window.
  void PaintWindow();
  void PaintFocusRing(HDC dc, const Rect& rcPaint);
  void InvalidateFocusRing(const CControlUI* control);
  // Answers WM_GETOBJECT for the client area; false: leave it to the system.
  bool AnswerGetObject(WPARAM wParam, LPARAM lParam, LRESULT& result);
  void DisconnectAccessible();

  HWND m_hWnd = nullptr;
  HDC m_hDcPaint = nullptr;
  int m_nDpi = kBaseDpi;
  ScopedMemoryDc m_hDcMeasure;  // without a window: text measurement

  std::unique_ptr<CControlUI> m_pRoot;
  CControlUI* m_pFocus = nullptr;
  bool m_bUpdateNeeded = false;
  bool m_bFirstLayout = true;
  POINT m_ptLastMousePos = {-1, -1};
  Rect m_rcLayout;

  Size m_szInitWindowSize;
  Rect m_rcCaption;
  Rect m_rcSizeBox;
  Size m_szRoundCorner;
  Size m_szMinWindow;
  Size m_szMaxWindow;
  bool m_bShowUpdateRect = false;
  bool m_bNoActivate = false;
  int m_nOpacity = 255;
  int m_nLayeredOpacity = 255;
  std::wstring m_sLayeredImage;
  DWORD m_dwDefaultDisabledColor = 0xFFA7A6AA;
  DWORD m_dwDefaultFontColor = 0xFF000000;
  DWORD m_dwDefaultLinkFontColor = 0xFF0000FF;
  DWORD m_dwDefaultLinkHoverFontColor = 0xFFD3215F;
  DWORD m_dwDefaultSelectedBkColor = 0xFFBAE4FF;
  std::map<std::wstring, std::wstring> m_mWindowCustomAttrs;

  std::map<int, std::unique_ptr<TFontInfo>> m_mFonts;
  std::unique_ptr<TFontInfo> m_pDefaultFont;
  // Shared fonts (and the shared default, key INT_MIN) made for this
  // manager's DPI when it differs from theirs.
  std::map<int, std::unique_ptr<TFontInfo>> m_mScaledFonts;
  std::vector<ScopedFont> m_RetiredFonts;  // fonts of an earlier DPI
  std::map<ImageKey, std::unique_ptr<TImageInfo>> m_mImages;
  std::vector<std::pair<std::wstring, std::wstring>> m_DefaultAttrs;
  std::map<std::wstring, std::vector<CControlUI*>> m_mOptionGroups;
  std::vector<INotifyUI*> m_Notifiers;

  // Handed to screen readers on WM_GETOBJECT; one reference held here,
  // disconnected when the window goes.
  CWindowAccessible* m_pAccessible = nullptr;

  std::vector<IMessageFilterUI*> m_PreMessageFilters;
  CControlUI* m_pEventHover = nullptr;  // under the mouse
  CControlUI* m_pEventClick = nullptr;  // received the button-down
  bool m_bMouseTracking = false;
  bool m_bMouseCapture = false;

  struct TimerInfo {
    CControlUI* control;
    UINT number;
    UINT windowId;
    bool stopped;
  };
  std::vector<TimerInfo> m_Timers;
  UINT m_uTimerId = 0;  // the last window timer identifier handed out

  std::mutex m_AsyncLock;  // guards m_AsyncNotify and m_bAsyncPosted
  std::vector<TNotifyUI> m_AsyncNotify;
  bool m_bAsyncPosted = false;
};

// The posted message that delivers queued notifications.
constexpr UINT WMU_ASYNC_NOTIFY = WM_APP + 1;
// The posted message that carries out a control's default action for a
// screen reader (wParam: the child id).
constexpr UINT WMU_ACCESSIBLE_ACTION = WM_APP + 2;
// Reserved window timer identifier (layered-window refresh); control timers
// never use it.
constexpr UINT LAYEREDUPDATE_TIMERID = 0x2000;

// Markup, attribute, control and class names compare without case, by the
// user's locale.
bool EqualsNoCase(const wchar_t* a, const wchar_t* b);
inline bool EqualsNoCase(const std::wstring& a, const wchar_t* b) {
  return EqualsNoCase(a.c_str(), b);
}

// 0xAARRGGBB to a GDI colour (alpha dropped).
inline COLORREF ToColorRef(DWORD argb) {
  return RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
}
inline RECT ToRECT(const Rect& r) { return RECT{r.left, r.top, r.right, r.bottom}; }
inline Rect FromRECT(const RECT& r) { return Rect{r.left, r.top, r.right, r.bottom}; }

}  // namespace SkinUI
