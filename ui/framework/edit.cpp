#include "ui/framework/edit.h"

namespace SkinUI {

CEditUI::CEditUI() { m_uTextStyle = DT_SINGLELINE | DT_VCENTER; }

void* CEditUI::GetInterface(const std::wstring& name) {
  if (name == L"Edit") return this;
  return CLabelUI::GetInterface(name);
}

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
  else if (name == L"nativetextcolor")
    m_dwNativeTextColor = ParseColor(v);
  else if (name == L"tipvaluecolor")
    m_dwTipValueColor = ParseColor(v);
  else if (name == L"tipvalue")
    m_sTipValue = value;
  else
    CLabelUI::SetAttribute(name, value);
  Invalidate();
}

void CEditUI::SetEnabled(bool enabled) {
  CControlUI::SetEnabled(enabled);
  if (!enabled) m_uButtonState = 0;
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
    default:
      break;
  }
  CLabelUI::DoEvent(event);
}

void CEditUI::PaintStatusImage(HDC dc) {
  if (IsFocused())
    m_uButtonState |= UISTATE_FOCUSED;
  else
    m_uButtonState &= ~UISTATE_FOCUSED;
  if (!IsEnabled())
    m_uButtonState |= UISTATE_DISABLED;
  else
    m_uButtonState &= ~UISTATE_DISABLED;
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
  if (m_pManager == nullptr) return;
  if (m_sText.empty()) {
    if (m_sTipValue.empty()) return;
    std::wstring saved = m_sText;
    m_sText = m_sTipValue;
    PaintTextWithColor(dc, m_dwTipValueColor);
    m_sText = saved;
    return;
  }
  if (m_bPasswordMode) {
    std::wstring saved = m_sText;
    m_sText.assign(saved.size(), m_cPasswordChar);
    PaintTextWithColor(dc, IsEnabled() ? m_dwTextColor : m_dwDisabledTextColor);
    m_sText = saved;
    return;
  }
  CLabelUI::PaintText(dc);
}

}  // namespace SkinUI
