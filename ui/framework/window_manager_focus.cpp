// CWindowManagerUI, focus and accessibility: the focused control, the
// keyboard focus cycle (Tab and Shift+Tab), the focus ring drawn around the
// focused control, and the MSAA objects screen readers reach through
// WM_GETOBJECT.
#include "ui/framework/window_manager.h"

#include <algorithm>

#include "ui/framework/accessible.h"
#include "ui/framework/container.h"
#include "ui/framework/control.h"
#include "ui/framework/focus_order.h"

namespace SkinUI {

// ---- The focused control ----

void CWindowManagerUI::SetFocus(CControlUI* control, bool takeNativeFocus) {
  // Native focus is taken first so that the window receives the key messages that WM_KEYDOWN
  // routing hands to m_pFocus. It is skipped for no-activate or hidden windows, and when the
  // window already has native focus.
  if (takeNativeFocus && m_hWnd != nullptr && !m_bNoActivate && ::IsWindowVisible(m_hWnd) &&
      ::GetFocus() != m_hWnd)
    ::SetFocus(m_hWnd);
  // Even when this returns early, native focus may already have been taken above.
  // SetFocus(nullptr) with no focused control does nothing more.
  if (control == m_pFocus) return;
  if (m_pFocus != nullptr) {
    CControlUI* old = m_pFocus;
    // m_pFocus is cleared before the old control is told. Handlers of the kill-focus event
    // therefore see no focused control.
    m_pFocus = nullptr;
    InvalidateFocusRing(old);
    old->SetFocused(false);
    TEventUI event;
    event.Type = UIEVENT_KILLFOCUS;
    // The kill-focus event names as sender the control that gains focus, not the one losing it,
    // and that control may be null.
    event.pSender = control;
    event.dwTimestamp = ::GetTickCount();
    old->Event(event);
    SendNotify(old, L"killfocus");
  }
  // The old control was already released above. A null, foreign, hidden or disabled target
  // therefore leaves the window with no focused control at all.
  if (control == nullptr || control->GetManager() != this || !control->IsVisible() ||
      !control->IsEnabled())
    return;
  m_pFocus = control;
  control->SetFocused(true);
  InvalidateFocusRing(control);
  TEventUI event;
  event.Type = UIEVENT_SETFOCUS;
  event.pSender = control;
  event.dwTimestamp = ::GetTickCount();
  control->Event(event);
  // The SETFOCUS handler may move focus elsewhere. The accessibility event is raised only if this
  // control still holds focus afterwards.
  if (m_pFocus == control) NotifyAccessibleEvent(EVENT_OBJECT_FOCUS, control);
  SendNotify(control, L"setfocus");
}

// ---- Keyboard focus cycle ----

CControlUI* CWindowManagerUI::GetKeyboardControl() const {
  // A native child window inside this window may hold the keyboard. In that case the owner is the
  // candidate whose own focus window is that window or an ancestor of it. Otherwise the skin's
  // focused control is the keyboard control.
  HWND focus = ::GetFocus();
  if (focus != nullptr && m_hWnd != nullptr && focus != m_hWnd && ::IsChild(m_hWnd, focus)) {
    for (CControlUI* c : CollectFocusCandidates(m_pRoot.get())) {
      HWND own = c->GetFocusWindow();
      if (own != nullptr && (own == focus || ::IsChild(own, focus))) return c;
    }
  }
  return m_pFocus;
}

bool CWindowManagerUI::MoveFocus(bool forward) {
  const std::vector<CControlUI*> candidates = CollectFocusCandidates(m_pRoot.get());
  CControlUI* current = GetKeyboardControl();
  // The index of the current control is -1 when it is not a candidate. NextFocusIndex picks the
  // next or previous index from it, and a negative result means there is nothing to move to.
  int index = -1;
  for (size_t i = 0; i < candidates.size(); ++i)
    if (candidates[i] == current) index = static_cast<int>(i);
  const int next = NextFocusIndex(DescribeFocusCandidates(candidates), index, forward);
  if (next < 0) return false;
  CControlUI* target = candidates[static_cast<size_t>(next)];
  if (target == m_pFocus && target != current) {
    // The skin's focus already sits there while a native window of another
    // control has the keyboard: hand the keyboard back.
    SetFocus(nullptr);
  }
  SetFocus(target);
  return true;
}

// ---- Focus ring ----

int CWindowManagerUI::ScaleFromDefaultDpi(int units) const { return GetScale()(units); }

namespace {
// The ring in 96-DPI units: a line of kRingWidth, kRingGap outside the
// control, with corners rounded by kRingRound.
constexpr int kRingWidth = 2;
constexpr int kRingGap = 2;
constexpr int kRingRound = 8;
constexpr DWORD kRingColor = 0xFF0B3A8F;
}  // namespace

Rect CWindowManagerUI::GetFocusRingRect(const CControlUI* control) const {
  if (control == nullptr) return Rect{};
  // The ring sits outside the control by gap plus line width, both scaled. If the scale doubles
  // units, 2 + 2 becomes 8, so a control at (10,10,50,30) gets the ring rect (2,2,58,38).
  const int out = ScaleFromDefaultDpi(kRingGap + kRingWidth);
  Rect r = control->GetPos();
  return Rect{r.left - out, r.top - out, r.right + out, r.bottom + out};
}

void CWindowManagerUI::InvalidateFocusRing(const CControlUI* control) {
  if (control == nullptr || m_hWnd == nullptr) return;
  // The invalidated rect includes the control itself. Both drawing and removing the ring therefore
  // repaint the control under it.
  Invalidate(GetFocusRingRect(control));
}

void CWindowManagerUI::PaintFocusRing(HDC dc, const Rect& rcPaint) {
  CControlUI* control = m_pFocus;
  // Painting reads m_pFocus directly. SetFocus invalidates both the old and the new ring rects, so
  // the old ring vanishes on the next paint.
  if (control == nullptr || !control->IsVisible() || !control->AcceptsFocus()) return;
  if (control->GetPos().IsEmpty()) return;
  const Rect ring = GetFocusRingRect(control);
  // The ring lies wholly outside the dirty rectangle, so nothing needs drawing.
  if (ring.right <= rcPaint.left || ring.left >= rcPaint.right || ring.bottom <= rcPaint.top ||
      ring.top >= rcPaint.bottom)
    return;
  DWORD color = kRingColor;
  // A skin window attribute focusringcolor overrides the built-in color.
  if (const wchar_t* skin = GetWindowCustomAttribute(L"focusringcolor")) color = ParseColor(skin);
  // The line is at least one pixel wide even if scaling rounds the width down to zero.
  const int width = std::max(1, ScaleFromDefaultDpi(kRingWidth));
  const int round = ScaleFromDefaultDpi(kRingRound);
  LOGBRUSH lb = {BS_SOLID, ToColorRef(color), 0};
  // PS_INSIDEFRAME keeps the whole line width inside the ring rect. The stroke then stays within
  // the area that InvalidateFocusRing repaints.
  ScopedPen pen(::ExtCreatePen(PS_GEOMETRIC | PS_INSIDEFRAME | PS_SOLID, static_cast<DWORD>(width),
                               &lb, 0, nullptr));
  if (!pen) return;
  // The saved DC state restores the clip and the selected objects when these scopes end. The clip
  // keeps the ring inside the painted rectangle.
  ScopedSaveDc saved(dc);
  ::IntersectClipRect(dc, rcPaint.left, rcPaint.top, rcPaint.right, rcPaint.bottom);
  ScopedSelectObject selectPen(dc, pen.Get());
  // With NULL_BRUSH, RoundRect draws only the outline and leaves the control visible inside it.
  ScopedSelectObject selectBrush(dc, ::GetStockObject(NULL_BRUSH));
  ::RoundRect(dc, ring.left, ring.top, ring.right, ring.bottom, round, round);
}

// ---- Assistive technology ----

namespace {
// A control with a nonzero role is listed, and its children are not searched. A container without
// a role is walked depth-first in item order, and other controls are skipped.
void CollectAccessible(CControlUI* control, std::vector<CControlUI*>& out) {
  if (control == nullptr) return;
  if (control->GetAccessibleRole() != 0) {
    out.push_back(control);
    return;
  }
  auto* container = static_cast<CContainerUI*>(control->GetInterface(L"IContainer"));
  if (container == nullptr) return;
  for (int i = 0; i < container->GetCount(); ++i) CollectAccessible(container->GetItemAt(i), out);
}
}  // namespace

std::vector<CControlUI*> CWindowManagerUI::GetAccessibleControls() const {
  std::vector<CControlUI*> out;
  CollectAccessible(m_pRoot.get(), out);
  return out;
}

// Ids are 1-based positions in a list rebuilt on every call. The third accessible control gets id
// 3, and its id shifts when controls before it appear or vanish. The result 0 means not
// accessible.
long CWindowManagerUI::GetAccessibleId(CControlUI* control) const {
  if (control == nullptr) return 0;
  const std::vector<CControlUI*> all = GetAccessibleControls();
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i] == control) return static_cast<long>(i + 1);
  return 0;
}

CControlUI* CWindowManagerUI::GetAccessibleControl(long id) const {
  const std::vector<CControlUI*> all = GetAccessibleControls();
  // Ids outside 1..size, including 0 and negatives, give null.
  if (id < 1 || static_cast<size_t>(id) > all.size()) return nullptr;
  return all[static_cast<size_t>(id - 1)];
}

bool CWindowManagerUI::PostAccessibleAction(long id) {
  if (m_hWnd == nullptr || GetAccessibleControl(id) == nullptr) return false;
  // The action is posted, not run here. WMU_ACCESSIBLE_ACTION later resolves the id again against
  // the controls present at that time.
  return ::PostMessageW(m_hWnd, WMU_ACCESSIBLE_ACTION, static_cast<WPARAM>(id), 0) != FALSE;
}

void CWindowManagerUI::NotifyAccessibleEvent(DWORD event, CControlUI* control) {
  if (m_hWnd == nullptr || control == nullptr) return;
  const long id = GetAccessibleId(control);
  // Only controls with an id raise events, as child ids of the window's client object.
  if (id != 0) ::NotifyWinEvent(event, m_hWnd, OBJID_CLIENT, id);
}

bool CWindowManagerUI::AnswerGetObject(WPARAM wParam, LPARAM lParam, LRESULT& result) {
  // Only requests for the client object are answered. Any other object id falls through to default
  // processing.
  if (static_cast<LONG>(lParam) != OBJID_CLIENT || m_hWnd == nullptr) return false;
  // m_pAccessible holds the single reference made here until DisconnectAccessible releases it.
  if (m_pAccessible == nullptr) m_pAccessible = new CWindowAccessible(this);  // one reference
  const LRESULT answer = ::LresultFromObject(__uuidof(IAccessible), wParam, static_cast<IAccessible*>(m_pAccessible));
  // A thread without COM cannot hand the object out: the system's own
  // description of the window answers instead.
  if (FAILED(static_cast<HRESULT>(answer))) return false;
  result = answer;
  return true;
}

void CWindowManagerUI::DisconnectAccessible() {
  if (m_pAccessible == nullptr) return;
  CWindowAccessible* accessible = m_pAccessible;
  // The pointer is cleared before Disconnect and Release. A later WM_GETOBJECT then makes a new
  // object instead of handing out the disconnected one.
  m_pAccessible = nullptr;
  accessible->Disconnect();
  accessible->Release();
}

}  // namespace SkinUI
