#pragma once
// CControlUI: the base of every skin control. Owned by its parent container
// (the root by the window manager); all calls on the UI thread.

#include <windows.h>

#include <map>
#include <string>

#include "ui/framework/value_syntax.h"
#include "ui/framework/window_manager.h"

namespace SkinUI {

// Control events, delivered by the window base (next layer) or by tests.
enum {
  UIEVENT_MOUSEMOVE = 1,
  UIEVENT_MOUSELEAVE,
  UIEVENT_MOUSEENTER,
  UIEVENT_MOUSEHOVER,
  UIEVENT_KEYDOWN,
  UIEVENT_KEYUP,
  UIEVENT_CHAR,
  UIEVENT_BUTTONDOWN,
  UIEVENT_BUTTONUP,
  UIEVENT_DBLCLICK,
  UIEVENT_CONTEXTMENU,
  UIEVENT_SCROLLWHEEL,
  UIEVENT_KILLFOCUS,
  UIEVENT_SETFOCUS,
  UIEVENT_TIMER,
  UIEVENT_SETCURSOR,
};

struct TEventUI {
  int Type = 0;
  CControlUI* pSender = nullptr;
  DWORD dwTimestamp = 0;
  POINT ptMouse = {0, 0};
  wchar_t chKey = 0;
  WORD wKeyState = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

// Control states (bit flags).
enum {
  UISTATE_FOCUSED = 0x01,
  UISTATE_SELECTED = 0x02,
  UISTATE_DISABLED = 0x04,
  UISTATE_HOT = 0x08,
  UISTATE_PUSHED = 0x10,
  UISTATE_READONLY = 0x20,
  UISTATE_CAPTURED = 0x40,
};

// The state flags with the focused and disabled bits brought up to date.
inline UINT WithFocusAndEnabled(UINT state, bool focused, bool enabled) {
  state = focused ? (state | UISTATE_FOCUSED) : (state & ~UINT(UISTATE_FOCUSED));
  return enabled ? (state & ~UINT(UISTATE_DISABLED)) : (state | UISTATE_DISABLED);
}

// One image attribute: its text and, parsed once, its description. A failed
// load marks it so that it draws nothing from then on.
struct TDrawInfo {
  std::wstring sDrawString;
  bool bParsed = false;
  bool bFailed = false;
  ImageDescription desc;
  void Set(const std::wstring& text) {
    if (text == sDrawString) return;
    sDrawString = text;
    bParsed = false;
    bFailed = false;
  }
  bool IsEmpty() const { return sDrawString.empty(); }
};

class CContainerUI;

class CControlUI {
 public:
  CControlUI();
  virtual ~CControlUI();
  CControlUI(const CControlUI&) = delete;
  CControlUI& operator=(const CControlUI&) = delete;

  virtual std::wstring GetClass() const { return L"ControlUI"; }
  // Null when the control does not offer the named interface.
  virtual void* GetInterface(const std::wstring& name);

  // ---- Identity and text ----
  const std::wstring& GetName() const { return m_sName; }
  void SetName(const std::wstring& name) { m_sName = name; }
  virtual std::wstring GetText() const { return m_sText; }
  virtual void SetText(const std::wstring& text);
  const std::wstring& GetToolTip() const { return m_sToolTip; }
  const std::wstring& GetUserData() const { return m_sUserData; }
  int GetTag() const { return m_iTag; }
  wchar_t GetShortcut() const { return m_chShortcut; }
  bool IsContextMenuUsed() const { return m_bMenuUsed; }
  const std::wstring& GetVirtualWnd() const { return m_sVirtualWnd; }

  // ---- Tree ----
  CWindowManagerUI* GetManager() const { return m_pManager; }
  CControlUI* GetParent() const { return m_pParent; }
  virtual void SetManager(CWindowManagerUI* manager, CControlUI* parent, bool init = true);
  // Drawn over the control, not a child; owned by it.
  void SetCover(CControlUI* cover);
  CControlUI* GetCover() const { return m_pCover; }
  // Visits this control and, in containers, the tree; returns the first
  // control for which the callback is true. By name: the tree in document
  // order. Hit testing (hitTest): visible controls only, topmost first
  // (children before their parent, later siblings first).
  virtual CControlUI* FindControl(bool (*proc)(CControlUI*, void*), void* data, bool hitTest);
  virtual void Init();  // once attached to a window
  virtual void DoInit() {}

  // ---- Position and size ----
  const Rect& GetPos() const { return m_rcItem; }
  virtual void SetPos(const Rect& rc, bool needInvalidate = true);
  int GetWidth() const { return m_rcItem.Width(); }
  int GetHeight() const { return m_rcItem.Height(); }
  const Rect& GetPadding() const { return m_rcPadding; }
  void SetPadding(const Rect& rc) {
    m_rcPadding = rc;
    NeedParentUpdate();
  }
  // The fixed position (pos attribute) relative to the parent.
  const Rect& GetFixedXY() const { return m_rcPos; }
  int GetFixedWidth() const { return m_cxyFixed.cx; }
  int GetFixedHeight() const { return m_cxyFixed.cy; }
  void SetFixedWidth(int cx);
  void SetFixedHeight(int cy);
  int GetMinWidth() const { return m_cxyMin.cx; }
  int GetMaxWidth() const { return m_cxyMax.cx; }
  int GetMinHeight() const { return m_cxyMin.cy; }
  int GetMaxHeight() const { return m_cxyMax.cy; }
  void SetMinWidth(int v);
  void SetMaxWidth(int v);
  void SetMinHeight(int v);
  void SetMaxHeight(int v);
  bool IsFloat() const { return m_bFloat; }
  void SetFloat(bool value);
  // The size the layout should give the control, in pixels; 0 = adjustable.
  virtual Size EstimateSize(Size available);
  // The window's scale for the lengths above (96-DPI units, as the skin
  // gives them); identity without a manager.
  DpiScale GetDpiScale() const { return m_pManager != nullptr ? m_pManager->GetScale() : DpiScale{}; }

  // ---- State ----
  virtual bool IsVisible() const { return m_bVisible && m_bInternVisible; }
  virtual void SetVisible(bool visible = true);
  // Visibility imposed by the parent (tab pages, hidden containers).
  virtual void SetInternVisible(bool visible = true);
  virtual bool IsEnabled() const { return m_bEnabled; }
  virtual void SetEnabled(bool enabled = true);
  bool IsMouseEnabled() const { return m_bMouseEnabled; }
  bool IsKeyboardEnabled() const { return m_bKeyboardEnabled; }
  bool IsFocused() const { return m_bFocused; }
  virtual void SetFocus();
  void SetFocused(bool focused) { m_bFocused = focused; }
  virtual bool Activate();

  // ---- Colours and images ----
  DWORD GetBkColor() const { return m_dwBackColor; }
  void SetBkColor(DWORD c) {
    m_dwBackColor = c;
    Invalidate();
  }
  DWORD GetBkColor2() const { return m_dwBackColor2; }
  DWORD GetBkColor3() const { return m_dwBackColor3; }
  std::wstring GetBkImage() const { return m_diBk.sDrawString; }
  void SetBkImage(const std::wstring& image);
  DWORD GetBorderColor() const { return m_dwBorderColor; }
  const Rect& GetBorderSize() const { return m_rcBorderSize; }
  Size GetBorderRound() const { return m_cxyBorderRound; }

  // ---- Attributes ----
  virtual void SetAttribute(const std::wstring& name, const std::wstring& value);
  // name="value" pairs separated by blanks.
  void ApplyAttributeList(const std::wstring& list);
  // Null when absent. The first value of a name wins.
  const wchar_t* GetCustomAttribute(const std::wstring& name) const;

  // ---- Events and painting ----
  virtual void DoEvent(TEventUI& event);
  void Event(TEventUI& event) { DoEvent(event); }
  // Paints the control clipped to its rectangle (and rounded corners).
  virtual void DoPaint(HDC dc, const Rect& rcPaint);
  virtual void PaintBkColor(HDC dc);
  virtual void PaintBkImage(HDC dc);
  virtual void PaintStatusImage(HDC dc);
  virtual void PaintText(HDC dc);
  virtual void PaintBorder(HDC dc);

  void Invalidate();
  void NeedUpdate();
  void NeedParentUpdate();
  bool IsUpdateNeeded() const { return m_bUpdateNeeded; }

 protected:
  // Draws one image attribute into rcItem; false when there is nothing to draw
  // (empty, cannot be loaded, or outside the paint area).
  bool DrawImage(HDC dc, TDrawInfo& info);

  CWindowManagerUI* m_pManager = nullptr;
  CControlUI* m_pParent = nullptr;
  CControlUI* m_pCover = nullptr;
  std::wstring m_sName;
  std::wstring m_sText;
  std::wstring m_sToolTip;
  std::wstring m_sUserData;
  std::wstring m_sVirtualWnd;
  int m_iTag = 0;
  wchar_t m_chShortcut = 0;
  bool m_bMenuUsed = false;
  bool m_bColorHSL = false;

  Rect m_rcItem;
  Rect m_rcPadding;
  Rect m_rcPos;  // the pos attribute
  Size m_cxyFixed;
  Size m_cxyMin;
  Size m_cxyMax = {9999, 9999};
  bool m_bFloat = false;
  bool m_bFloatPercent = false;
  double m_floatPercent[4] = {0, 0, 0, 0};  // left, top, right, bottom
  bool m_bUpdateNeeded = true;

  bool m_bVisible = true;
  bool m_bInternVisible = true;
  bool m_bEnabled = true;
  bool m_bMouseEnabled = true;
  bool m_bKeyboardEnabled = true;
  bool m_bFocused = false;

  DWORD m_dwBackColor = 0;
  DWORD m_dwBackColor2 = 0;
  DWORD m_dwBackColor3 = 0;
  TDrawInfo m_diBk;
  DWORD m_dwBorderColor = 0;
  DWORD m_dwFocusBorderColor = 0;
  Rect m_rcBorderSize;
  bool m_bBorderSizeSet = false;
  int m_nBorderStyle = PS_SOLID;
  Size m_cxyBorderRound;

  std::map<std::wstring, std::wstring> m_mCustomAttributes;

  friend class CContainerUI;
  friend class CWindowManagerUI;
};

// Drawing services shared by the controls (GDI with AlphaBlend/GradientFill).
namespace Render {
void DrawColor(HDC dc, const Rect& rc, DWORD argb);
// Vertical gradient from `top` to `bottom` colour.
void DrawGradient(HDC dc, const Rect& rc, DWORD top, DWORD bottom);
// The image part selected by `desc` into rcItem (nine-patch, tiling, fade).
// The description's dest and corners are 96-DPI lengths drawn at `dpi`; its
// source and corners are 1x image pixels, taken at the image's own DPI.
void DrawImage(HDC dc, const TImageInfo& image, const Rect& rcItem, const Rect& rcPaint,
               const ImageDescription& desc, int dpi = kBaseDpi);
void DrawText(HDC dc, CWindowManagerUI* manager, const Rect& rc, const std::wstring& text,
              DWORD argb, int font, UINT style);
// Rectangle of the text when drawn with that width (DT_CALCRECT).
Rect MeasureText(HDC dc, CWindowManagerUI* manager, const Rect& rc, const std::wstring& text,
                 int font, UINT style);
}  // namespace Render

}  // namespace SkinUI
