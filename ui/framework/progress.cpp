/*
 * Implements a progress bar as a label with a fore image. The min, max and value fields feed two
 * computations: GetFilledRect turns them into the part of the control to cover, and
 * GetAccessibleValue turns them into a whole percentage. Both widen an empty or inverted range to
 * one unit in 64-bit arithmetic. Painting also normalises the stored range and value before
 * drawing the fore image clipped to the filled part.
 */
#include "ui/framework/progress.h"

#include <oleacc.h>

#include <climits>

namespace SkinUI {

CProgressUI::CProgressUI() {
  m_uTextStyle = DT_SINGLELINE | DT_CENTER;
  // Without another size, the bar is 12 pixels high.
  m_cxyFixed.cy = 12;
}

void* CProgressUI::GetInterface(const std::wstring& name) {
  if (name == L"Progress") return this;
  return CLabelUI::GetInterface(name);
}

void CProgressUI::SetMinValue(int v) {
  m_nMin = v;
  Invalidate();
}
void CProgressUI::SetMaxValue(int v) {
  m_nMax = v;
  Invalidate();
}
void CProgressUI::SetValue(int v) {
  const int old = m_nValue;
  // The value is clamped against the current min and max; for example, 150 with 0..100 gives 100.
  // SetMinValue and SetMaxValue do not re-clamp the value; painting does.
  m_nValue = v < m_nMin ? m_nMin : v > m_nMax ? m_nMax : v;
  Invalidate();
  if (m_nValue != old && m_pManager != nullptr)
    m_pManager->NotifyAccessibleEvent(EVENT_OBJECT_VALUECHANGE, this);
}

long CProgressUI::GetAccessibleRole() const { return ROLE_SYSTEM_PROGRESSBAR; }

std::wstring CProgressUI::GetAccessibleValue() const {
  // Example: 0..200 with value 50 gives 50*100/200 = "25%". When max is not above min, the range
  // becomes min..min+1, so the result is "0%" or "100%".
  long long min = m_nMin, max = m_nMax > m_nMin ? m_nMax : static_cast<long long>(m_nMin) + 1;
  long long value = m_nValue < min ? min : m_nValue > max ? max : m_nValue;
  return std::to_wstring((value - min) * 100 / (max - min)) + L"%";
}

void CProgressUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  const wchar_t* v = value.c_str();
  if (name == L"hor")
    m_bHorizontal = ParseBool(v);
  else if (name == L"min")
    SetMinValue(ParseInt(v));
  else if (name == L"max")
    SetMaxValue(ParseInt(v));
  else if (name == L"value")
    SetValue(ParseInt(v));
  else if (name == L"foreimage")
    SetForeImage(value);
  else
    CLabelUI::SetAttribute(name, value);
}

Rect CProgressUI::GetFilledRect() const {
  // In 64 bits: a control size times a range of any int values cannot overflow.
  long long min = m_nMin, max = m_nMax > m_nMin ? m_nMax : static_cast<long long>(m_nMin) + 1;
  long long value = m_nValue < min ? min : m_nValue > max ? max : m_nValue;
  Rect rc = m_rcItem;
  if (m_bHorizontal) {
    // Horizontal bars fill from the left. Example: width 200, range 0..100, value 30 gives right =
    // left + 60.
    rc.right = m_rcItem.left + static_cast<int>(m_rcItem.Width() * (value - min) / (max - min));
  } else {
    // Vertical bars fill from the bottom. Example: height 100, range 0..100, value 30 gives top =
    // top + 70.
    rc.top = m_rcItem.top + static_cast<int>(m_rcItem.Height() * (max - value) / (max - min));
  }
  return rc;
}

void CProgressUI::PaintStatusImage(HDC dc) {
  if (m_nMax <= m_nMin) {
    // Painting rewrites the stored fields: an empty or inverted range becomes min..min+1, and the
    // value is pulled back inside it.
    if (m_nMin == INT_MAX) m_nMin = INT_MAX - 1;  // min + 1 must exist
    m_nMax = m_nMin + 1;
  }
  if (m_nValue > m_nMax) m_nValue = m_nMax;
  if (m_nValue < m_nMin) m_nValue = m_nMin;
  if (m_diFore.IsEmpty()) return;
  Rect filled = GetFilledRect();
  if (filled.IsEmpty()) return;
  // The fore image is drawn into the filled part only.
  Rect saved = m_rcItem;
  m_rcItem = filled;
  DrawImage(dc, m_diFore);
  m_rcItem = saved;
}

}  // namespace SkinUI
