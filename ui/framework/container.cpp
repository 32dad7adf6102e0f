/*
 * Lays out, paints and hit-tests controls that own a list of children. CContainerUI keeps the
 * children in m_items, attaches each one to its manager when it is added, deletes it on removal or
 * destruction, and pushes its own effective visibility down into them. SetPos places every child
 * over the inset content rectangle, and DoPaint draws the container, then the children clipped to
 * it, then its cover. CBoxLayoutUI replaces that placement with a two-pass layout along one axis,
 * which splits the leftover length among children that report a zero size. CTabLayoutUI keeps
 * m_iCurSel on the single visible child and shifts it as children are inserted or removed.
 */
#include "ui/framework/container.h"

#include <algorithm>

namespace SkinUI {

// ---- CContainerUI ----

CContainerUI::~CContainerUI() {
  // The container owns its children, so each one is deleted with it.
  for (CControlUI* c : m_items) delete c;
}

void* CContainerUI::GetInterface(const std::wstring& name) {
  if (name == L"IContainer" || name == L"Container") return this;
  return CControlUI::GetInterface(name);
}

// Returns nullptr for any index outside 0..GetCount()-1.
CControlUI* CContainerUI::GetItemAt(int index) const {
  if (index < 0 || index >= GetCount()) return nullptr;
  return m_items[static_cast<size_t>(index)];
}

// Linear search by pointer; returns -1 when the control is not a child.
int CContainerUI::GetItemIndex(CControlUI* control) const {
  auto it = std::find(m_items.begin(), m_items.end(), control);
  return it == m_items.end() ? -1 : static_cast<int>(it - m_items.begin());
}

// The qualified call stays in the base AddAt even in a subclass, so CTabLayoutUI::Add, which calls
// CContainerUI::Add, does not also run the selection bookkeeping in CTabLayoutUI::AddAt.
bool CContainerUI::Add(CControlUI* control) { return CContainerUI::AddAt(control, GetCount()); }

bool CContainerUI::AddAt(CControlUI* control, int index) {
  // index may equal GetCount() to append. On a null control or an out-of-range index it returns
  // false, and ownership stays with the caller.
  if (control == nullptr || index < 0 || index > GetCount()) return false;
  // Without a manager only the parent pointer is set; the manager reaches the child later through
  // SetManager on this container.
  if (m_pManager != nullptr)
    m_pManager->InitControls(control, this);
  else
    control->m_pParent = this;
  // The child takes the container's combined visibility, so a child added to a hidden container
  // reports itself hidden.
  control->SetInternVisible(IsVisible());
  m_items.insert(m_items.begin() + index, control);
  NeedUpdate();
  return true;
}

bool CContainerUI::Remove(CControlUI* control) {
  auto it = std::find(m_items.begin(), m_items.end(), control);
  if (it == m_items.end()) return false;
  // The child is erased from the list before it is deleted, so m_items never holds a freed
  // pointer.
  m_items.erase(it);
  delete control;
  NeedUpdate();
  return true;
}

void CContainerUI::RemoveAll() {
  for (CControlUI* c : m_items) delete c;
  m_items.clear();
  NeedUpdate();
}

// Layout attributes request an update. An unrecognised childalign or childvalign value keeps the
// old alignment but still asks for the update. The scrollbar and mousechild values are only
// stored.
void CContainerUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  const wchar_t* v = value.c_str();
  if (name == L"inset") {
    m_rcInset = ParseRect(v);
    NeedUpdate();
  } else if (name == L"childpadding") {
    m_iChildPadding = ParseInt(v);
    NeedUpdate();
  } else if (name == L"childalign") {
    if (value == L"left")
      m_uChildAlign = DT_LEFT;
    else if (value == L"center")
      m_uChildAlign = DT_CENTER;
    else if (value == L"right")
      m_uChildAlign = DT_RIGHT;
    NeedUpdate();
  } else if (name == L"childvalign") {
    if (value == L"top")
      m_uChildVAlign = DT_TOP;
    else if (value == L"vcenter")
      m_uChildVAlign = DT_VCENTER;
    else if (value == L"bottom")
      m_uChildVAlign = DT_BOTTOM;
    NeedUpdate();
  } else if (name == L"mousechild") {
    m_bMouseChildEnabled = ParseBool(v);
  } else if (name == L"vscrollbar") {
    m_bVScroll = ParseBool(v);
  } else if (name == L"hscrollbar") {
    m_bHScroll = ParseBool(v);
  } else if (name == L"vscrollbarstyle") {
    m_sVScrollStyle = value;
  } else if (name == L"hscrollbarstyle") {
    m_sHScrollStyle = value;
  } else {
    CControlUI::SetAttribute(name, value);
  }
}

void CContainerUI::SetManager(CWindowManagerUI* manager, CControlUI* parent, bool init) {
  // Children are attached first, with this container as their parent, and then the container
  // itself.
  for (CControlUI* c : m_items) c->SetManager(manager, this, init);
  CControlUI::SetManager(manager, parent, init);
}

// Without hit testing the search is pre-order: this control and its cover, then each child in
// order. With hit testing the children are tried last to first, so the one painted on top wins,
// and the container answers only when no child matches. If mousechild is off, the children are
// skipped.
CControlUI* CContainerUI::FindControl(bool (*proc)(CControlUI*, void*), void* data, bool hitTest) {
  if (hitTest && !IsVisible()) return nullptr;
  if (!hitTest) {
    if (CControlUI* found = CControlUI::FindControl(proc, data, false)) return found;
    for (CControlUI* c : m_items) {
      if (CControlUI* found = c->FindControl(proc, data, false)) return found;
    }
    return nullptr;
  }
  if (m_bMouseChildEnabled) {
    for (auto it = m_items.rbegin(); it != m_items.rend(); ++it) {
      if (CControlUI* found = (*it)->FindControl(proc, data, true)) return found;
    }
  }
  return CControlUI::FindControl(proc, data, true);
}

void CContainerUI::SetVisible(bool visible) {
  CControlUI::SetVisible(visible);
  // Passes IsVisible(), the combined state, rather than the argument, so a hidden ancestor keeps
  // the whole subtree hidden.
  for (CControlUI* c : m_items) c->SetInternVisible(IsVisible());
}

void CContainerUI::SetInternVisible(bool visible) {
  CControlUI::SetInternVisible(visible);
  for (CControlUI* c : m_items) c->SetInternVisible(IsVisible());
}

// Shrinks the item rectangle by the DPI-scaled inset. For example, an item {0,0,200,100} with
// inset {10,5,10,5} at scale 1 gives {10,5,190,95}.
Rect CContainerUI::ContentRect() const {
  const Rect inset = GetDpiScale()(m_rcInset);
  return Rect{m_rcItem.left + inset.left, m_rcItem.top + inset.top, m_rcItem.right - inset.right,
              m_rcItem.bottom - inset.bottom};
}

// Float children are measured from the container's own top-left corner, not from the inset content
// rectangle.
void CContainerUI::SetFloatPos(CControlUI* child) {
  const DpiScale scale = GetDpiScale();
  const Rect pos = scale(child->GetFixedXY());
  Rect rc;
  if (child->m_bFloatPercent) {
    // Each edge moves with its fraction of this container's size.
    const double* f = child->m_floatPercent;
    int w = m_rcItem.Width(), h = m_rcItem.Height();
    // For example, a container spanning x 100..300 (w=200) with f={0.5,0,1,1} and zero pos gives
    // left 100+100=200 and right 100+200=300.
    rc.left = m_rcItem.left + static_cast<int>(f[0] * w) + pos.left;
    rc.top = m_rcItem.top + static_cast<int>(f[1] * h) + pos.top;
    rc.right = m_rcItem.left + static_cast<int>(f[2] * w) + pos.right;
    rc.bottom = m_rcItem.top + static_cast<int>(f[3] * h) + pos.bottom;
  } else {
    Size sz = child->EstimateSize(Size{m_rcItem.Width(), m_rcItem.Height()});
    // A zero estimated extent falls back to the width or height of the child's pos rectangle, and
    // the result is then clamped to its min and max.
    int w = sz.cx != 0 ? sz.cx : pos.right - pos.left;
    int h = sz.cy != 0 ? sz.cy : pos.bottom - pos.top;
    w = std::max(scale(child->GetMinWidth()), std::min(w, scale(child->GetMaxWidth())));
    h = std::max(scale(child->GetMinHeight()), std::min(h, scale(child->GetMaxHeight())));
    rc.left = m_rcItem.left + pos.left;
    rc.top = m_rcItem.top + pos.top;
    rc.right = rc.left + w;
    rc.bottom = rc.top + h;
  }
  child->SetPos(rc, false);
}

void CContainerUI::SetPos(const Rect& rc, bool needInvalidate) {
  // The base SetPos must run first so ContentRect reads the new m_rcItem.
  CControlUI::SetPos(rc, needInvalidate);
  Rect content = ContentRect();
  for (CControlUI* c : m_items) {
    // Hidden children keep their old rectangle until they are shown and laid out again.
    if (!c->IsVisible()) continue;
    if (c->IsFloat()) {
      SetFloatPos(c);
    } else {
      // Each non-float child fills the whole content rectangle minus its own scaled padding, so
      // children overlap.
      const Rect p = GetDpiScale()(c->GetPadding());
      c->SetPos(Rect{content.left + p.left, content.top + p.top, content.right - p.right,
                     content.bottom - p.bottom},
                false);
    }
  }
}

void CContainerUI::DoPaint(HDC dc, const Rect& rcPaint) {
  // Nothing is drawn when the paint area misses this control.
  Rect clip{std::max(rcPaint.left, m_rcItem.left), std::max(rcPaint.top, m_rcItem.top),
            std::min(rcPaint.right, m_rcItem.right), std::min(rcPaint.bottom, m_rcItem.bottom)};
  if (clip.IsEmpty()) return;
  CControlUI* cover = m_pCover;
  // The restore happens right after the base paint, before the children are drawn.
  m_pCover = nullptr;  // the cover is drawn over the children, below
  CControlUI::DoPaint(dc, rcPaint);
  m_pCover = cover;
  {
    ScopedSaveDc saved(dc);
    ::IntersectClipRect(dc, clip.left, clip.top, clip.right, clip.bottom);
    for (CControlUI* c : m_items) {
      if (!c->IsVisible()) continue;
      const Rect& r = c->GetPos();
      // Children entirely outside the clip are skipped. The rest receive the clipped rectangle,
      // not rcPaint.
      if (r.right <= clip.left || r.left >= clip.right || r.bottom <= clip.top ||
          r.top >= clip.bottom)
        continue;
      c->DoPaint(dc, clip);
    }
  }
  // The saved DC state has already been restored here, so the cover is not limited by the clip set
  // for the children.
  if (m_pCover != nullptr && m_pCover->IsVisible()) m_pCover->DoPaint(dc, clip);
}

// ---- Box layouts ----

namespace {

// Places the box's children along one axis.
void LayoutBox(CContainerUI* box, const Rect& content, bool vertical) {
  // Lengths of the skin in 96-DPI units become pixels here.
  const DpiScale scale = box->GetDpiScale();
  // Along = the layout axis; across = the other one.
  auto along = [vertical](const Size& s) { return vertical ? s.cy : s.cx; };
  auto minAlong = [vertical, scale](CControlUI* c) {
    return scale(vertical ? c->GetMinHeight() : c->GetMinWidth());
  };
  auto maxAlong = [vertical, scale](CControlUI* c) {
    return scale(vertical ? c->GetMaxHeight() : c->GetMaxWidth());
  };
  auto minAcross = [vertical, scale](CControlUI* c) {
    return scale(vertical ? c->GetMinWidth() : c->GetMinHeight());
  };
  auto maxAcross = [vertical, scale](CControlUI* c) {
    return scale(vertical ? c->GetMaxWidth() : c->GetMaxHeight());
  };
  auto fixedAcrossOf = [vertical, scale](CControlUI* c) {
    return scale(vertical ? c->GetFixedWidth() : c->GetFixedHeight());
  };
  auto padding = [scale](CControlUI* c) { return scale(c->GetPadding()); };
  auto padBefore = [vertical](const Rect& p) { return vertical ? p.top : p.left; };
  auto padAfter = [vertical](const Rect& p) { return vertical ? p.bottom : p.right; };
  auto padStart = [vertical](const Rect& p) { return vertical ? p.left : p.top; };
  auto padEnd = [vertical](const Rect& p) { return vertical ? p.right : p.bottom; };

  const int contentAlong = vertical ? content.Height() : content.Width();
  const int contentAcross = vertical ? content.Width() : content.Height();

  // Offers the child the full content length along the axis. Across, it offers the fixed size, or
  // else the maximum, capped by the content minus the child's start and end padding.
  auto estimate = [&](CControlUI* c) {
    const Rect p = padding(c);
    int fixedAcross = fixedAcrossOf(c);
    int availAcross = fixedAcross != 0 ? fixedAcross : maxAcross(c);
    availAcross = std::min(availAcross, contentAcross - padStart(p) - padEnd(p));
    Size avail = vertical ? Size{availAcross, contentAlong} : Size{contentAlong, availAcross};
    return c->EstimateSize(avail);
  };

  // Pass 1: fixed sizes, paddings and gaps; count the adjustable children.
  int adjustables = 0, fixedSum = 0, counted = 0;
  for (int i = 0; i < box->GetCount(); ++i) {
    CControlUI* c = box->GetItemAt(i);
    if (!c->IsVisible() || c->IsFloat()) continue;
    int sz = along(estimate(c));
    // A zero length along the axis marks a child as adjustable. Its padding is still counted
    // below.
    if (sz == 0) {
      ++adjustables;
    } else {
      // Fixed lengths are clamped exactly as in pass 2, so the sum matches what is actually
      // placed.
      fixedSum += std::max(minAlong(c), std::min(sz, maxAlong(c)));
    }
    const Rect p = padding(c);
    fixedSum += padBefore(p) + padAfter(p);
    ++counted;
  }
  const int childPadding = scale(box->GetChildPadding());
  // One childPadding gap sits between each pair of laid-out children, none at the ends.
  if (counted > 1) fixedSum += (counted - 1) * childPadding;

  // The share exists only when a child is adjustable.
  int share = 0, lastShare = 0;
  if (adjustables > 0) {
    // For example, contentAlong=100, fixedSum=30 and adjustables=3 give share=70/3=23 and
    // lastShare=100-30-46=24, so the last one absorbs the remainder. When fixed parts overflow the
    // box, both are clamped to 0.
    share = std::max(0, (contentAlong - fixedSum) / adjustables);
    lastShare = std::max(0, contentAlong - fixedSum - share * (adjustables - 1));
  }

  // Pass 2.
  const UINT align = vertical ? box->GetChildAlign() : box->GetChildVAlign();
  int cursor = vertical ? content.top : content.left;
  int adjustableIndex = 0;
  for (int i = 0; i < box->GetCount(); ++i) {
    CControlUI* c = box->GetItemAt(i);
    if (!c->IsVisible()) continue;
    // Float children are placed by CBoxLayoutUI::SetPos after this returns.
    if (c->IsFloat()) continue;  // placed by the container below
    const Rect p = padding(c);
    Size est = estimate(c);
    int a = along(est);
    if (a == 0) {
      ++adjustableIndex;
      // adjustableIndex counts the same children as pass 1, provided EstimateSize returns the same
      // result on both calls.
      a = adjustableIndex == adjustables ? lastShare : share;
    }
    // A min or max on an adjustable child can make the total differ from contentAlong; nothing
    // redistributes the difference.
    a = std::max(minAlong(c), std::min(a, maxAlong(c)));
    int fixedAcross = fixedAcrossOf(c);
    int x = fixedAcross != 0 ? fixedAcross : contentAcross - padStart(p) - padEnd(p);
    x = std::max(minAcross(c), std::min(x, maxAcross(c)));
    int start = vertical ? content.left : content.top;
    int end = vertical ? content.right : content.bottom;
    int pos;
    // Centering ignores the child's padding. End alignment subtracts only the end padding, and
    // start alignment adds only the start padding.
    if (align == DT_CENTER || align == DT_VCENTER) {
      pos = (start + end) / 2 - x / 2;
    } else if (align == DT_RIGHT || align == DT_BOTTOM) {
      pos = end - x - padEnd(p);
    } else {
      pos = start + padStart(p);
    }
    int first = cursor + padBefore(p);
    Rect rc =
        vertical ? Rect{pos, first, pos + x, first + a} : Rect{first, pos, first + a, pos + x};
    c->SetPos(rc, false);
    // The cursor advances by the child's length, both of its paddings and the gap, so a trailing
    // gap follows the last child but is never used.
    cursor += a + padBefore(p) + padAfter(p) + childPadding;
  }
}

}  // namespace

void* CBoxLayoutUI::GetInterface(const std::wstring& name) {
  // The accepted interface name depends on the axis, so a vertical box does not answer
  // "HorizontalLayout".
  if (name == (m_axis == Axis::kVertical ? L"VerticalLayout" : L"HorizontalLayout")) return this;
  return CContainerUI::GetInterface(name);
}

void CBoxLayoutUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  // The separator attribute name follows the axis. It and sepimm are only stored.
  if (name == (m_axis == Axis::kVertical ? L"sepheight" : L"sepwidth"))
    m_iSepSize = ParseInt(value.c_str());
  else if (name == L"sepimm")
    m_bImmMode = ParseBool(value.c_str());
  else
    CContainerUI::SetAttribute(name, value);
}

void CBoxLayoutUI::SetPos(const Rect& rc, bool needInvalidate) {
  // Calls the CControlUI version, skipping CContainerUI::SetPos, so children are not first
  // stretched over the content before LayoutBox places them.
  CControlUI::SetPos(rc, needInvalidate);
  LayoutBox(this, ContentRect(), m_axis == Axis::kVertical);
  for (CControlUI* c : m_items)
    if (c->IsVisible() && c->IsFloat()) SetFloatPos(c);
}

// ---- CTabLayoutUI ----

void* CTabLayoutUI::GetInterface(const std::wstring& name) {
  if (name == L"TabLayout") return this;
  return CContainerUI::GetInterface(name);
}

bool CTabLayoutUI::Add(CControlUI* control) {
  if (!CContainerUI::Add(control)) return false;
  // The first visible child added while nothing is selected becomes the selection; every other
  // added child is hidden.
  if (m_iCurSel == -1 && control->IsVisible()) {
    m_iCurSel = GetItemIndex(control);
  } else {
    control->SetVisible(false);
  }
  return true;
}

bool CTabLayoutUI::AddAt(CControlUI* control, int index) {
  if (!CContainerUI::AddAt(control, index)) return false;
  if (m_iCurSel == -1 && control->IsVisible()) {
    m_iCurSel = GetItemIndex(control);
  } else {
    // Inserting at or before the selection shifts it. For example, with the selection at 2,
    // inserting at 1 moves the selected child to index 3, and m_iCurSel becomes 3.
    if (m_iCurSel != -1 && index <= m_iCurSel) ++m_iCurSel;
    control->SetVisible(false);
  }
  return true;
}

bool CTabLayoutUI::Remove(CControlUI* control) {
  // The index is taken before removal, because the control is deleted by then.
  int index = GetItemIndex(control);
  if (index < 0) return false;
  if (!CContainerUI::Remove(control)) return false;
  if (m_iCurSel == index) {
    m_iCurSel = -1;
    // Selecting the child that now holds the same index, or the last child, always proceeds
    // because m_iCurSel is -1. No event is sent.
    if (GetCount() > 0) SelectItem(std::min(index, GetCount() - 1), false);
  } else if (m_iCurSel > index) {
    --m_iCurSel;
  }
  return true;
}

void CTabLayoutUI::RemoveAll() {
  // The selection is cleared before the children are deleted.
  m_iCurSel = -1;
  CContainerUI::RemoveAll();
}

bool CTabLayoutUI::SelectItem(int index, bool triggerEvent) {
  if (index < 0 || index >= GetCount()) return false;
  // Reselecting the current child returns true and sends no notification.
  if (index == m_iCurSel) return true;
  int old = m_iCurSel;
  m_iCurSel = index;
  for (int i = 0; i < GetCount(); ++i) {
    CControlUI* c = GetItemAt(i);
    if (i == index) {
      c->SetVisible(true);
      // Focus moves only to a non-container child that ends up visible, enabled and
      // keyboard-enabled, and only when a manager is attached.
      if (m_pManager != nullptr && c->IsVisible() && c->IsEnabled() && c->IsKeyboardEnabled() &&
          c->GetInterface(L"IContainer") == nullptr)
        c->SetFocus();
    } else {
      c->SetVisible(false);
    }
  }
  // The parent is updated too, since the newly visible child can change this control's estimated
  // size.
  NeedParentUpdate();
  NeedUpdate();
  if (triggerEvent && m_pManager != nullptr)
    m_pManager->SendNotify(this, L"tabselect", static_cast<WPARAM>(m_iCurSel),
                           static_cast<LPARAM>(old));
  return true;
}

bool CTabLayoutUI::SelectItem(CControlUI* control, bool triggerEvent) {
  int index = GetItemIndex(control);
  // A control that is not a child gives false.
  return index >= 0 && SelectItem(index, triggerEvent);
}

void CTabLayoutUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  // The value is a child index. It is ignored while out of range, for example when it is applied
  // before the children are added, and otherwise sends "tabselect".
  if (name == L"selectedid")
    SelectItem(ParseInt(value.c_str()));
  else
    CContainerUI::SetAttribute(name, value);
}

void CTabLayoutUI::SetPos(const Rect& rc, bool needInvalidate) {
  CControlUI::SetPos(rc, needInvalidate);
  Rect content = ContentRect();
  for (CControlUI* c : m_items) {
    if (!c->IsVisible()) continue;
    if (c->IsFloat()) {
      SetFloatPos(c);
      continue;
    }
    const DpiScale scale = GetDpiScale();
    const Rect p = scale(c->GetPadding());
    Rect r{content.left + p.left, content.top + p.top, content.right - p.right,
           content.bottom - p.bottom};
    // The child keeps the content's top-left corner plus its padding. Only width and height are
    // clamped to its min and max, so a clamped child is not re-centred.
    int w = std::max(scale(c->GetMinWidth()), std::min(r.Width(), scale(c->GetMaxWidth())));
    int h = std::max(scale(c->GetMinHeight()), std::min(r.Height(), scale(c->GetMaxHeight())));
    r.right = r.left + w;
    r.bottom = r.top + h;
    c->SetPos(r, false);
  }
}

}  // namespace SkinUI
