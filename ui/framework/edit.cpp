/*
 * CEditUI draws itself as a label with state images, and while it has the focus it lays a native
 * single-line edit, inside a CNativeHost window, over its text rectangle. CEditWnd subclasses that
 * edit to catch Return and focus loss. The host answers erase and colour requests with one brush:
 * either a solid colour or a pattern of the skin painted beneath the box. Each change in the edit
 * is copied into the control's text and sent as "textchanged". Focus or a click opens the box.
 * Losing the focus, or being disabled, closes it and destroys the CEditWnd.
 */
#include "ui/framework/edit.h"

#include <oleacc.h>

#include "ui/framework/native_host.h"
#include "ui/framework/window_manager.h"

namespace SkinUI {

// The native text box: a single-line "EDIT" in a host over the control's
// text rectangle, centred vertically. The host paints the background and
// answers the box's colour requests. Owned by its CEditUI; lives on the UI
// thread.
class CEditWnd : public CNativeHost {
 public:
  // The owner is not owned here; the owner holds this object through its unique_ptr and ends it in
  // CloseNativeWindow.
  explicit CEditWnd(CEditUI* owner) : m_pOwner(owner) {}
  ~CEditWnd() override { DestroyHost(); }

  bool Create(HWND parent);
  HWND GetEdit() const { return GetNative(); }
  void Move();
  void SetText(const std::wstring& text) {
    if (GetEdit() != nullptr) ::SetWindowTextW(GetEdit(), text.c_str());
  }
  // A click at a point of the parent's client area, passed on to the box.
  void PassClick(UINT message, WPARAM keys, POINT pt);

 private:
  // Posted to the host after the edit's WM_KILLFOCUS, so the focus check runs once the focus
  // change has finished.
  static constexpr UINT WMU_CHECK_FOCUS = WM_APP + 0x40;
  LRESULT HostMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;
  static LRESULT CALLBACK EditProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
  void UpdateBackground();
  HBRUSH OnCtlColor(HDC dc);

  CEditUI* m_pOwner;
  WNDPROC m_OldEditProc = nullptr;
  // Offset of the edit inside the host, set by Move; OnCtlColor shifts the pattern brush by it.
  int m_nEditTop = 0;
  // An opaque brush of "nativebkcolor", or a pattern of the skin under the
  // box when that colour is not fully opaque.
  ScopedBrush m_hBkBrush;
  // True when the alpha byte of nativebkcolor is below 0xFF; it selects a transparent text
  // background over the pattern brush.
  bool m_bSkinBackground = false;
  bool m_bPaintingBackground = false;  // the skin's paint may lay out again
};

bool CEditWnd::Create(HWND parent) {
  DWORD style = WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL;
  UINT align = m_pOwner->GetTextStyle();
  // DT_CENTER is tested first, so a style with both bits gives a centred box.
  if (align & DT_CENTER)
    style |= ES_CENTER;
  else if (align & DT_RIGHT)
    style |= ES_RIGHT;
  if (m_pOwner->m_bPasswordMode) style |= ES_PASSWORD;
  if (m_pOwner->m_bReadOnly) style |= ES_READONLY;
  if (m_pOwner->m_bNumberOnly) style |= ES_NUMBER;
  // On failure OpenNativeWindow drops this object, so nothing below may have run.
  if (!CreateHost(L"SkinEditHost", IDC_IBEAM, parent, m_pOwner->GetNativeRect(), L"EDIT",
                  m_pOwner->GetText().c_str(), style))
    return false;
  HWND edit = GetEdit();
  ::SetWindowLongPtrW(edit, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  m_OldEditProc = reinterpret_cast<WNDPROC>(
      ::SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(EditProc)));
  ::SendMessageW(edit, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, 0);
  // A maximum of zero or less leaves the edit's own limit in place.
  if (m_pOwner->m_iMaxChar > 0) ::SendMessageW(edit, EM_LIMITTEXT, m_pOwner->m_iMaxChar, 0);
  if (m_pOwner->m_bPasswordMode)
    ::SendMessageW(edit, EM_SETPASSWORDCHAR, m_pOwner->m_cPasswordChar, 0);
  Move();
  ::ShowWindow(GetHost(), SW_SHOWNOACTIVATE);
  int length = ::GetWindowTextLengthW(edit);
  // Either everything is selected or the caret goes to the end; for the text "abc" that is
  // EM_SETSEL(3, 3).
  if (m_pOwner->m_bAutoSelAll)
    ::SendMessageW(edit, EM_SETSEL, 0, -1);
  else
    ::SendMessageW(edit, EM_SETSEL, length, length);
  ::SetFocus(edit);
  return true;
}

void CEditWnd::Move() {
  HWND edit = GetEdit();
  // Move does nothing without a host, or while UpdateBackground is painting the skin, because that
  // paint may lay out and call it again.
  if (GetHost() == nullptr || m_bPaintingBackground) return;
  // The font of the window's current DPI (a new one after a DPI change).
  HFONT font = m_pOwner->GetManager()->GetFontForNative(m_pOwner->GetFont());
  // The margins are zeroed again whenever UseFont reports a new font, as Create did for the first
  // one.
  if (UseFont(font)) ::SendMessageW(edit, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, 0);
  Rect rc = m_pOwner->GetNativeRect();
  int lineHeight = rc.Height();
  // The edit is one text line high. With a font whose tmHeight is 16 in a 30-pixel rectangle,
  // lineHeight is 18 and m_nEditTop is (30 - 18) / 2 = 6.
  if (const TFontInfo* font = m_pOwner->GetManager()->GetFontInfo(m_pOwner->GetFont()))
    lineHeight = font->tm.tmHeight + 2;
  // The line height is capped at the rectangle's height, so m_nEditTop never goes negative.
  if (lineHeight > rc.Height()) lineHeight = rc.Height();
  m_nEditTop = (rc.Height() - lineHeight) / 2;
  ::MoveWindow(GetHost(), rc.left, rc.top, rc.Width(), rc.Height(), TRUE);
  if (edit != nullptr) ::MoveWindow(edit, 0, m_nEditTop, rc.Width(), lineHeight, TRUE);
  // The pattern depends on the box's position, so it is rebuilt after every placement.
  UpdateBackground();
}

void CEditWnd::UpdateBackground() {
  DWORD color = m_pOwner->m_dwNativeBkColor;
  // For example, 0x80FFFFFF has alpha 0x80 and takes the skin path, while the default 0xFFFFFFFF
  // gets a solid brush.
  m_bSkinBackground = (color >> 24) != 0xFF;
  if (!m_bSkinBackground) {
    m_hBkBrush.Reset(::CreateSolidBrush(ToColorRef(color)));
    return;
  }
  // The skin under the box, painted once per placement (the control's own
  // text is left out while the box is open).
  RECT host;
  ::GetClientRect(GetHost(), &host);
  HWND parent = ::GetParent(GetHost());
  // An empty host or a missing parent gets the null brush, so erasing draws nothing.
  if (host.right <= 0 || host.bottom <= 0 || parent == nullptr) {
    m_hBkBrush.Reset(static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH)));
    return;
  }
  Rect rc = m_pOwner->GetNativeRect();
  // The screen DC is used only to make a compatible DC and bitmap, and it is released at once.
  HDC screen = ::GetDC(parent);
  ScopedMemoryDc dc(::CreateCompatibleDC(screen));
  ScopedBitmap bitmap(::CreateCompatibleBitmap(screen, host.right, host.bottom));
  ::ReleaseDC(parent, screen);
  // With no DC or bitmap the brush is emptied; erasing then skips the fill and OnCtlColor falls
  // back to the null brush.
  if (!dc || !bitmap) {
    m_hBkBrush.Reset();
    return;
  }
  HGDIOBJ old = ::SelectObject(dc.Get(), bitmap.Get());
  ::SetViewportOrgEx(dc.Get(), -rc.left, -rc.top, nullptr);
  RECT client;
  ::GetClientRect(parent, &client);
  // The flag brackets only the paint call, so Move returns early from any layout the paint
  // triggers.
  m_bPaintingBackground = true;
  m_pOwner->GetManager()->PaintRoot(dc.Get(), FromRECT(client), rc);
  m_bPaintingBackground = false;
  ::SelectObject(dc.Get(), old);
  m_hBkBrush.Reset(::CreatePatternBrush(bitmap.Get()));
}

HBRUSH CEditWnd::OnCtlColor(HDC dc) {
  // An explicit nativetextcolor wins, even black (0). Otherwise the label's colour is used, and 0
  // there means the manager's default font colour.
  DWORD text =
      m_pOwner->m_bNativeTextColorSet ? m_pOwner->m_dwNativeTextColor : m_pOwner->GetTextColor();
  if (!m_pOwner->m_bNativeTextColorSet && text == 0)
    text = m_pOwner->GetManager()->GetDefaultFontColor();
  ::SetTextColor(dc, ToColorRef(text));
  if (m_bSkinBackground) {
    ::SetBkMode(dc, TRANSPARENT);
    // The edit's origin lies m_nEditTop below the pattern's.
    ::SetBrushOrgEx(dc, 0, -m_nEditTop, nullptr);
  } else {
    ::SetBkColor(dc, ToColorRef(m_pOwner->m_dwNativeBkColor));
  }
  return m_hBkBrush ? m_hBkBrush.Get() : static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
}

// The point is mapped from the parent's client area into the edit's. A click inside the host but
// outside the edit line, such as in the margin above it, only gives the focus and is not
// forwarded.
void CEditWnd::PassClick(UINT message, WPARAM keys, POINT pt) {
  HWND edit = GetEdit();
  if (edit == nullptr) return;
  ::MapWindowPoints(::GetParent(GetHost()), edit, &pt, 1);
  RECT rc;
  ::GetClientRect(edit, &rc);
  ::SetFocus(edit);
  if (!::PtInRect(&rc, pt)) return;
  // The box takes the mouse capture, so the button-up reaches it too.
  ::SendMessageW(edit, message, keys, MAKELPARAM(pt.x, pt.y));
}

LRESULT CEditWnd::HostMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) {
  handled = true;
  HWND edit = GetEdit();
  switch (message) {
    case WM_ERASEBKGND: {
      RECT rc;
      ::GetClientRect(GetHost(), &rc);
      // With no brush the area is left unpainted but still reported as erased.
      if (m_hBkBrush) ::FillRect(reinterpret_cast<HDC>(wParam), &rc, m_hBkBrush.Get());
      return 1;
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:  // a read-only box asks this one
      return reinterpret_cast<LRESULT>(OnCtlColor(reinterpret_cast<HDC>(wParam)));
    case WM_COMMAND:
      // Only EN_CHANGE from this object's own edit is handled; other commands are passed on
      // unhandled.
      if (HIWORD(wParam) == EN_CHANGE && edit != nullptr &&
          reinterpret_cast<HWND>(lParam) == edit) {
        int length = ::GetWindowTextLengthW(edit);
        // The buffer holds one extra character for the terminator, and the string is then cut to
        // the count actually copied.
        std::wstring text(static_cast<size_t>(length) + 1, L'\0');
        text.resize(::GetWindowTextW(edit, &text[0], length + 1));
        // The owner is kept in a local because the notification below may destroy this object,
        // after which members must not be read.
        CEditUI* owner = m_pOwner;
        owner->m_sText = text;
        // A transparent box shows the skin: the area is drawn again.
        if (m_bSkinBackground) ::InvalidateRect(edit, nullptr, TRUE);
        owner->GetManager()->NotifyAccessibleEvent(EVENT_OBJECT_VALUECHANGE, owner);
        // The listener may close the box (and this object) in there.
        owner->GetManager()->SendNotify(owner, L"textchanged");
        return 0;
      }
      break;
    case WMU_CHECK_FOCUS:
      // The box lost the keyboard focus to another window (not to the
      // control itself): remove it; a click on the control opens it again.
      if (::GetFocus() != edit) m_pOwner->CloseNativeWindow();  // destroys this object
      return 0;
    default:
      break;
  }
  handled = false;
  return 0;
}

LRESULT CALLBACK CEditWnd::EditProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // Before the user data is set, or after WM_NCDESTROY cleared it, messages go to the default
  // procedure.
  auto* self = reinterpret_cast<CEditWnd*>(::GetWindowLongPtrW(hWnd, GWLP_USERDATA));
  if (self == nullptr) return ::DefWindowProcW(hWnd, uMsg, wParam, lParam);
  WNDPROC old = self->m_OldEditProc;
  switch (uMsg) {
    case WM_KEYDOWN:
      // Return is consumed on key-down and reported as "return"; the edit never sees it.
      if (wParam == VK_RETURN) {
        CEditUI* owner = self->m_pOwner;
        owner->GetManager()->SendNotify(owner, L"return");
        return 0;
      }
      break;
    case WM_CHAR:
      if (wParam == L'\r' || wParam == L'\n') return 0;  // no beep for Return
      break;
    case WM_KILLFOCUS:
      // The focus is checked later by a posted message, not here, so the box is never destroyed
      // inside its own WM_KILLFOCUS.
      if (self->GetHost() != nullptr) ::PostMessageW(self->GetHost(), WMU_CHECK_FOCUS, 0, 0);
      break;
    // The original procedure is restored and the user data cleared, so no later message reaches
    // this object. The saved procedure still handles this last message.
    case WM_NCDESTROY:
      ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(old));
      ::SetWindowLongPtrW(hWnd, GWLP_USERDATA, 0);
      break;
    default:
      break;
  }
  return ::CallWindowProcW(old, hWnd, uMsg, wParam, lParam);
}

// ---- CEditUI ----

CEditUI::CEditUI() { m_uTextStyle = DT_SINGLELINE | DT_VCENTER; }

CEditUI::~CEditUI() = default;

HWND CEditUI::GetNativeWindow() const { return m_pWindow ? m_pWindow->GetEdit() : nullptr; }

Rect CEditUI::GetNativeRect() const {
  // The item rectangle shrunk by the text padding, scaled to the window's DPI.
  return NativeRectOf(m_rcItem, GetDpiScale()(m_rcTextPadding));
}

// The box opens only once, with a manager, and only while the control is enabled and visible.
void CEditUI::OpenNativeWindow() {
  if (m_pWindow || m_pManager == nullptr || !IsEnabled() || !IsVisible()) return;
  auto window = std::make_unique<CEditWnd>(this);
  // Set before creation: the box's first change notice may already arrive.
  m_pWindow = std::move(window);
  if (!m_pWindow->Create(m_pManager->GetPaintWindow())) {
    m_pWindow.reset();
    return;
  }
  // The repaint hides the control's own text, which PaintText skips while the box is open.
  Invalidate();
}

void CEditUI::CloseNativeWindow() {
  if (!m_pWindow) return;
  // The text is already here: every change was copied back.
  std::unique_ptr<CEditWnd> window = std::move(m_pWindow);
  window.reset();
  Invalidate();
}

void CEditUI::SetText(const std::wstring& text) {
  CControlUI::SetText(text);
  // Setting the edit's text raises EN_CHANGE, which copies it back and sends "textchanged".
  if (m_pWindow) m_pWindow->SetText(m_sText);
}

void CEditUI::SetPos(const Rect& rc, bool needInvalidate) {
  CLabelUI::SetPos(rc, needInvalidate);
  if (m_pWindow) m_pWindow->Move();
}

void CEditUI::SetReadOnly(bool readOnly) {
  m_bReadOnly = readOnly;
  if (HWND edit = GetNativeWindow()) ::SendMessageW(edit, EM_SETREADONLY, readOnly, 0);
  Invalidate();
}

void CEditUI::SetMaxChar(int maxChar) {
  m_iMaxChar = maxChar;
  // A non-positive value is passed as 0, which EM_LIMITTEXT takes as its largest limit.
  if (HWND edit = GetNativeWindow())
    ::SendMessageW(edit, EM_LIMITTEXT, maxChar > 0 ? maxChar : 0, 0);
}

long CEditUI::GetAccessibleRole() const { return ROLE_SYSTEM_TEXT; }

std::wstring CEditUI::GetAccessibleName() const {
  if (const wchar_t* name = GetCustomAttribute(L"accname")) return name;
  return m_sToolTip;
}

std::wstring CEditUI::GetAccessibleValue() const { return m_bPasswordMode ? L"" : m_sText; }

std::wstring CEditUI::GetAccessibleAction() const { return L"编辑"; }

void CEditUI::DoAccessibleAction() {
  if (IsVisible() && IsEnabled()) SetFocus();
}

void* CEditUI::GetInterface(const std::wstring& name) {
  if (name == L"Edit") return this;
  return CLabelUI::GetInterface(name);
}

// The flags here are read when the box opens, so they apply from the next opening. Every
// attribute, including those handed to the base class, ends with a repaint.
void CEditUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  const wchar_t* v = value.c_str();
  if (name == L"readonly")
    m_bReadOnly = ParseBool(v);
  else if (name == L"password")
    m_bPasswordMode = ParseBool(v);
  else if (name == L"numberonly")
    m_bNumberOnly = ParseBool(v);
  else if (name == L"autoselall")
    m_bAutoSelAll = ParseBool(v);
  else if (name == L"maxchar")
    m_iMaxChar = ParseInt(v);
  else if (name == L"normalimage")
    m_diNormal.Set(value);
  else if (name == L"hotimage")
    m_diHot.Set(value);
  else if (name == L"focusedimage")
    m_diFocused.Set(value);
  else if (name == L"disabledimage")
    m_diDisabled.Set(value);
  else if (name == L"nativebkcolor")
    m_dwNativeBkColor = ParseColor(v);
  else if (name == L"nativetextcolor") {
    m_dwNativeTextColor = ParseColor(v);
    // The flag lets OnCtlColor use even a colour of 0 instead of the label's colour.
    m_bNativeTextColorSet = true;
  } else if (name == L"tipvaluecolor")
    m_dwTipValueColor = ParseColor(v);
  else if (name == L"tipvalue")
    m_sTipValue = value;
  else
    CLabelUI::SetAttribute(name, value);
  Invalidate();
}

void CEditUI::SetEnabled(bool enabled) {
  CControlUI::SetEnabled(enabled);
  if (!enabled) {
    // Disabling clears the hot state and removes an open box; enabling opens nothing until the
    // focus comes again.
    m_uButtonState = 0;
    CloseNativeWindow();
  }
}

void CEditUI::DoEvent(TEventUI& event) {
  switch (event.Type) {
    case UIEVENT_SETCURSOR:
      if (IsEnabled()) {
        ::SetCursor(::LoadCursorW(nullptr, IDC_IBEAM));
        return;
      }
      break;
    case UIEVENT_MOUSEENTER:
      if (IsEnabled()) {
        m_uButtonState |= UISTATE_HOT;
        Invalidate();
      }
      return;
    case UIEVENT_MOUSELEAVE:
      if (IsEnabled()) {
        m_uButtonState &= ~UISTATE_HOT;
        Invalidate();
      }
      return;
    case UIEVENT_SETFOCUS:
      // Focus opens the box only while the control is enabled; losing the focus always closes it.
      if (IsEnabled()) OpenNativeWindow();
      Invalidate();
      return;
    case UIEVENT_KILLFOCUS:
      CloseNativeWindow();
      Invalidate();
      return;
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK:
      // The button-down gave the focus first (and opened the box); a click
      // while focused opens it again if it was closed.
      if (IsEnabled() && IsFocused()) {
        OpenNativeWindow();
        // m_pWindow stays null when the control is hidden or Create failed, and then the click is
        // dropped.
        if (m_pWindow)
          m_pWindow->PassClick(event.Type == UIEVENT_BUTTONDOWN ? WM_LBUTTONDOWN : WM_LBUTTONDBLCLK,
                               event.wParam, event.ptMouse);
      }
      return;
    default:
      break;
  }
  CLabelUI::DoEvent(event);
}

void CEditUI::PaintStatusImage(HDC dc) {
  // The state bits are refreshed first. The image is chosen with disabled over focused over hot,
  // and the normal image is drawn when the chosen one is missing or draws nothing.
  m_uButtonState = WithFocusAndEnabled(m_uButtonState, IsFocused(), IsEnabled());
  TDrawInfo* state = nullptr;
  if (m_uButtonState & UISTATE_DISABLED)
    state = &m_diDisabled;
  else if (m_uButtonState & UISTATE_FOCUSED)
    state = &m_diFocused;
  else if (m_uButtonState & UISTATE_HOT)
    state = &m_diHot;
  if (state == nullptr || !DrawImage(dc, *state)) DrawImage(dc, m_diNormal);
}

void CEditUI::PaintText(HDC dc) {
  if (m_pManager == nullptr || m_pWindow) return;  // the box shows the text
  if (m_sText.empty()) {
    if (m_sTipValue.empty()) return;
    // PaintTextWithColor draws m_sText, so the hint is swapped in for the call and the real text
    // restored afterwards.
    std::wstring saved = m_sText;
    m_sText = m_sTipValue;
    PaintTextWithColor(dc, m_dwTipValueColor);
    m_sText = saved;
    return;
  }
  if (m_bPasswordMode) {
    std::wstring saved = m_sText;
    // A password is drawn as one mask character per character of text, so "abc" becomes "***".
    m_sText.assign(saved.size(), m_cPasswordChar);
    PaintTextWithColor(dc, IsEnabled() ? m_dwTextColor : m_dwDisabledTextColor);
    m_sText = saved;
    return;
  }
  CLabelUI::PaintText(dc);
}

}  // namespace SkinUI
