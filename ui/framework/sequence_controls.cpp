/*
 * Drives the frame animation of the sequence controls on one control timer. StartSequenceTimer
 * arms kSequenceTimerId with the state's span. Each timer event makes TickSequence advance the
 * state, format the frame's file name and set it as the background image. The timer is killed once
 * AdvanceSequence reports the end. The button variant also draws its text inside a smaller
 * rectangle while it is pushed.
 */
#include "ui/framework/sequence_controls.h"

#include <algorithm>

namespace SkinUI {

void TickSequence(CControlUI* control, SequenceState& state) {
  SequenceTick tick = AdvanceSequence(state);
  CWindowManagerUI* manager = control->GetManager();
  if (tick.stop) {
    if (manager != nullptr) manager->KillTimer(control, kSequenceTimerId);
    return;
  }
  // A tick that shows nothing changes nothing. When a frame name cannot be formatted, the previous
  // image stays but the control is still repainted.
  if (!tick.show) return;
  std::wstring name;
  if (FormatSequenceFrame(state.pattern, tick.frame, &name)) control->SetBkImage(name);
  control->Invalidate();
}

bool StartSequenceTimer(CControlUI* control, const SequenceState& state) {
  CWindowManagerUI* manager = control->GetManager();
  // A span of 0 or below becomes a 1 ms interval.
  return manager != nullptr &&
         manager->SetTimer(control, kSequenceTimerId, static_cast<UINT>(std::max(state.span, 1)));
}

void* CSequenceLabelUI::GetInterface(const std::wstring& name) {
  if (name == L"SequenceLabel") return this;
  return CLabelUI::GetInterface(name);
}

void* CSequenceButtonUI::GetInterface(const std::wstring& name) {
  if (name == L"SequenceButton") return this;
  return CButtonUI::GetInterface(name);
}

void CSequenceButtonUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (name == L"innertextrect") {
    SetInnerTextRect(ParseRect(value.c_str()));
    return;
  }
  CSequenceControl::SetAttribute(name, value);
}

void CSequenceButtonUI::SetInnerTextRect(const Rect& rc) {
  m_rcInnerText = rc;
  Invalidate();
}

void CSequenceButtonUI::PaintText(HDC dc) {
  // An all-zero inner rectangle means no inset. Without an inset, while not pushed, or without a
  // manager, the button paints its text as usual.
  bool inner = m_rcInnerText.left != 0 || m_rcInnerText.top != 0 || m_rcInnerText.right != 0 ||
               m_rcInnerText.bottom != 0;
  if (!inner || !(m_uButtonState & UISTATE_PUSHED) || m_pManager == nullptr) {
    CButtonUI::PaintText(dc);
    return;
  }
  const DpiScale scale = GetDpiScale();
  // The padding and the inset are both scaled to the window's DPI before they shrink the item
  // rectangle.
  const Rect pad = scale(m_rcTextPadding), shrink = scale(m_rcInnerText);
  Rect rc = m_rcItem;
  rc.left += pad.left + shrink.left;
  rc.top += pad.top + shrink.top;
  rc.right -= pad.right + shrink.right;
  rc.bottom -= pad.bottom + shrink.bottom;
  DWORD color = StateTextColor(true);
  // A state text colour of 0 falls back to the manager's default font colour.
  if (color == 0) color = m_pManager->GetDefaultFontColor();
  Render::DrawText(dc, m_pManager, rc, GetDisplayText(), color, m_iFont, m_uTextStyle);
}

}  // namespace SkinUI
