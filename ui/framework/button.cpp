/*
 * Builds a push button on the label. Attributes fill per-state images and colours, and DoEvent
 * keeps a state mask of hot, pushed and captured bits from mouse and key events. Painting picks
 * the background fill, image and text colour from that mask. Button-down captures the press, mouse
 * moves update pushed while captured, and "click" goes out through Activate only when the release
 * lands inside.
 */
#include "ui/framework/button.h"

#include <oleacc.h>

namespace SkinUI {
namespace {
// Half-open test: for left 0 and right 100, x 99 is inside and x 100 is not.
bool Inside(const Rect& r, POINT pt) {
  return pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom;
}
}  // namespace

CButtonUI::CButtonUI() { m_uTextStyle = DT_SINGLELINE | DT_VCENTER | DT_CENTER; }

void* CButtonUI::GetInterface(const std::wstring& name) {
  if (name == L"Button") return this;
  return CLabelUI::GetInterface(name);
}

void CButtonUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  const wchar_t* v = value.c_str();
  if (name == L"normalimage")
    SetNormalImage(value);
  else if (name == L"hotimage")
    SetHotImage(value);
  else if (name == L"pushedimage")
    SetPushedImage(value);
  else if (name == L"focusedimage")
    m_diFocused.Set(value);
  else if (name == L"disabledimage")
    m_diDisabled.Set(value);
  else if (name == L"foreimage")
    SetForeImage(value);
  else if (name == L"hotforeimage")
    m_diHotFore.Set(value);
  else if (name == L"fivestatusimage")
    m_diFiveStatus.Set(value);
  else if (name == L"fadedelta")
    m_nFadeDelta = std::max(0, std::min(255, ParseInt(v)));
  else if (name == L"hotbkcolor")
    m_dwHotBkColor = ParseColor(v);
  else if (name == L"pushedbkcolor")
    m_dwPushedBkColor = ParseColor(v);
  else if (name == L"disabledbkcolor")
    m_dwDisabledBkColor = ParseColor(v);
  else if (name == L"hottextcolor")
    m_dwHotTextColor = ParseColor(v);
  else if (name == L"pushedtextcolor")
    m_dwPushedTextColor = ParseColor(v);
  else if (name == L"focusedtextcolor")
    m_dwFocusedTextColor = ParseColor(v);
  else
    CLabelUI::SetAttribute(name, value);
  // Each attribute, whether handled here or by the label, repaints the button.
  Invalidate();
}

void CButtonUI::SetEnabled(bool enabled) {
  CControlUI::SetEnabled(enabled);
  // Dropping every state bit means a button disabled mid-press is neither drawn pushed nor clicked
  // on release.
  if (!enabled) m_uButtonState = 0;
}

bool CButtonUI::Activate() {
  // No "click" when the base activation refuses.
  if (!CControlUI::Activate()) return false;
  if (m_pManager != nullptr) m_pManager->SendNotify(this, L"click");
  return true;
}

void CButtonUI::DoEvent(TEventUI& event) {
  // With the mouse disabled, event types strictly between mouse-move and key-down go to the
  // parent, or to the label when there is no parent.
  if (!IsMouseEnabled() && event.Type > UIEVENT_MOUSEMOVE && event.Type < UIEVENT_KEYDOWN) {
    if (m_pParent != nullptr)
      m_pParent->DoEvent(event);
    else
      CLabelUI::DoEvent(event);
    return;
  }
  switch (event.Type) {
    case UIEVENT_SETFOCUS:
    case UIEVENT_KILLFOCUS:
      CLabelUI::DoEvent(event);
      return;
    case UIEVENT_KEYDOWN:
      if (IsKeyboardEnabled() && IsActivationKey(event.chKey)) {
        // A held key repeats its key-down: one press, one click.
        if ((event.lParam & (1 << 30)) == 0) Activate();
        return;
      }
      // Other keys fall through to the label.
      break;
    case UIEVENT_BUTTONDOWN:
    // A double click counts as a press, so each of two quick clicks gives its own "click".
    case UIEVENT_DBLCLICK:
      if (Inside(m_rcItem, event.ptMouse) && IsEnabled()) {
        m_uButtonState |= UISTATE_PUSHED | UISTATE_CAPTURED;
        Invalidate();
      }
      return;
    case UIEVENT_MOUSEMOVE:
      // Only while captured does the pushed look follow the pointer: dragging off shows the button
      // released, and dragging back shows it pushed.
      if (m_uButtonState & UISTATE_CAPTURED) {
        if (Inside(m_rcItem, event.ptMouse))
          m_uButtonState |= UISTATE_PUSHED;
        else
          m_uButtonState &= ~UISTATE_PUSHED;
        Invalidate();
      }
      return;
    case UIEVENT_BUTTONUP:
      if (m_uButtonState & UISTATE_CAPTURED) {
        bool inside = Inside(m_rcItem, event.ptMouse);
        // Release always ends the capture; a release outside cancels the click.
        m_uButtonState &= ~(UISTATE_PUSHED | UISTATE_CAPTURED);
        Invalidate();
        if (inside) Activate();
      }
      return;
    case UIEVENT_CONTEXTMENU:
      if (IsContextMenuUsed() && m_pManager != nullptr)
        m_pManager->SendNotify(this, L"menu", event.wParam, event.lParam);
      return;
    case UIEVENT_MOUSEENTER:
      if (IsEnabled()) {
        m_uButtonState |= UISTATE_HOT;
        Invalidate();
        if (m_pManager != nullptr)
          m_pManager->SendNotify(this, L"mouseenter", event.wParam, event.lParam);
      }
      return;
    case UIEVENT_MOUSELEAVE:
      if (IsEnabled()) {
        m_uButtonState &= ~UISTATE_HOT;
        Invalidate();
        if (m_pManager != nullptr)
          m_pManager->SendNotify(this, L"mouseleave", event.wParam, event.lParam);
      }
      return;
    case UIEVENT_SETCURSOR:
      ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
      return;
    default:
      break;
  }
  CLabelUI::DoEvent(event);
}

// Precedence is pushed (only with pushedLook), then hot, then focused, then the plain colour. Zero
// means unset and falls through: hot and focused with a hot colour of 0 gives the focused colour.
DWORD CButtonUI::StateTextColor(bool pushedLook) const {
  if (pushedLook && (m_uButtonState & UISTATE_PUSHED) && m_dwPushedTextColor != 0)
    return m_dwPushedTextColor;
  if ((m_uButtonState & UISTATE_HOT) && m_dwHotTextColor != 0) return m_dwHotTextColor;
  if (IsFocused() && m_dwFocusedTextColor != 0) return m_dwFocusedTextColor;
  return m_dwTextColor;
}

void CButtonUI::PaintText(HDC dc) {
  // Disabled text is left to the label's own colours.
  if (!IsEnabled()) {
    CLabelUI::PaintText(dc);
    return;
  }
  PaintTextWithColor(dc, StateTextColor(true));
}

void CButtonUI::PaintButtonStatus(HDC dc, bool pushedLook) {
  // Focus and enabled bits are refreshed first, so the choice below sees the current state.
  m_uButtonState = WithFocusAndEnabled(m_uButtonState, IsFocused(), IsEnabled());

  TDrawInfo* state = nullptr;
  DWORD fill = 0;
  // Same precedence as the text colour, with disabled first; the focused state has no fill colour.
  if (m_uButtonState & UISTATE_DISABLED) {
    fill = m_dwDisabledBkColor;
    state = &m_diDisabled;
  } else if (pushedLook && (m_uButtonState & UISTATE_PUSHED)) {
    fill = m_dwPushedBkColor;
    state = &m_diPushed;
  } else if (m_uButtonState & UISTATE_HOT) {
    fill = m_dwHotBkColor;
    state = &m_diHot;
  } else if (m_uButtonState & UISTATE_FOCUSED) {
    state = &m_diFocused;
  }
  if (fill != 0) Render::DrawColor(dc, m_rcItem, fill);
  // Falls back to the normal image when no state applies or its image does not draw.
  if (state == nullptr || !DrawImage(dc, *state)) DrawImage(dc, m_diNormal);
}

void CButtonUI::PaintForeImage(HDC dc) {
  // The hot fore image replaces the fore image only when it is set and draws.
  if ((m_uButtonState & UISTATE_HOT) && !m_diHotFore.IsEmpty() && DrawImage(dc, m_diHotFore))
    return;
  DrawImage(dc, m_diFore);
}

void CButtonUI::PaintStatusImage(HDC dc) {
  PaintButtonStatus(dc, true);
  PaintForeImage(dc);
}

long CButtonUI::GetAccessibleRole() const { return ROLE_SYSTEM_PUSHBUTTON; }

std::wstring CButtonUI::GetAccessibleAction() const { return L"按下"; }

}  // namespace SkinUI
