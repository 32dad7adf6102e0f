/*
 * Gives every control its shared behaviour: position, size limits, visibility, focus, attribute
 * parsing, event fallback and painting. A control may own a cover control, which follows its
 * position and visibility, is searched ahead of it in hit tests and is painted over it. SetManager
 * sets m_pManager and m_pParent, which are then used to invalidate, request relayout through the
 * manager and send notifications. Setters for size or float state call NeedParentUpdate because
 * they change the parent's layout. DoPaint clips to the control and draws background colour,
 * background image, status image, text, border and cover, in that order.
 */
#include "ui/framework/control.h"

#include <algorithm>
#include <cwchar>

#include "ui/framework/gdi_resource.h"

namespace SkinUI {

CControlUI::CControlUI() = default;

CControlUI::~CControlUI() {
  // The cover is owned, so it is deleted with its control.
  delete m_pCover;
  if (m_pManager != nullptr) m_pManager->ReapObjects(this);
}

void* CControlUI::GetInterface(const std::wstring& name) {
  if (name == L"Control") return this;
  return nullptr;
}

void CControlUI::SetText(const std::wstring& text) {
  // Setting the same text again does not repaint.
  if (m_sText == text) return;
  m_sText = text;
  Invalidate();
}

void CControlUI::SetManager(CWindowManagerUI* manager, CControlUI* parent, bool init) {
  // The cover is attached first, with this control as its parent.
  if (m_pCover != nullptr) m_pCover->SetManager(manager, this, init);
  m_pManager = manager;
  m_pParent = parent;
  // Init runs only when there is a parent, so a control attached with a null parent is not
  // initialised here.
  if (init && m_pParent != nullptr) Init();
}

void CControlUI::SetCover(CControlUI* cover) {
  // Passing the current cover does nothing, which keeps it from being deleted. Any other value
  // deletes the old cover and takes ownership of the new one.
  if (m_pCover == cover) return;
  delete m_pCover;
  m_pCover = cover;
  // Only the parent pointer is set. The cover gets the manager on the next SetManager call.
  if (m_pCover != nullptr) m_pCover->m_pParent = this;
}

CControlUI* CControlUI::FindControl(bool (*proc)(CControlUI*, void*), void* data, bool hitTest) {
  if (hitTest && !IsVisible()) return nullptr;
  // Without hit testing the control is checked before its cover. With hit testing the cover is
  // checked first, so it wins over the control beneath it.
  if (!hitTest && proc(this, data)) return this;
  if (m_pCover != nullptr) {
    if (CControlUI* found = m_pCover->FindControl(proc, data, hitTest)) return found;
  }
  return hitTest && proc(this, data) ? this : nullptr;
}

void CControlUI::Init() { DoInit(); }

void CControlUI::SetPos(const Rect& rc, bool needInvalidate) {
  Rect r = rc;
  // Inverted edges collapse to a zero width or height.
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  // Invalidating before and after the move repaints both the old area and the new one.
  if (needInvalidate) Invalidate();
  m_rcItem = r;
  m_bUpdateNeeded = false;
  if (needInvalidate) Invalidate();
  if (m_pCover != nullptr && m_pCover->IsVisible()) {
    if (m_pCover->IsFloat()) {
      const DpiScale scale = GetDpiScale();
      const Rect xy = scale(m_pCover->GetFixedXY());
      const Size fixed = scale(Size{m_pCover->GetFixedWidth(), m_pCover->GetFixedHeight()});
      // A float cover is offset from this control's top-left by its fixed xy. A zero fixed size
      // takes this control's full extent; for example, r={0,0,200,50} with xy {10,10} and fixed
      // 0x20 gives {10,10,210,30}.
      Rect c{r.left + xy.left, r.top + xy.top, 0, 0};
      c.right = c.left + (fixed.cx ? fixed.cx : r.Width());
      c.bottom = c.top + (fixed.cy ? fixed.cy : r.Height());
      m_pCover->SetPos(c, false);
    } else {
      m_pCover->SetPos(r, false);
    }
  }
}

void CControlUI::SetFixedWidth(int cx) {
  // Negative values are ignored. The same holds for the min and max setters below.
  if (cx < 0) return;
  m_cxyFixed.cx = cx;
  NeedParentUpdate();
}

void CControlUI::SetFixedHeight(int cy) {
  if (cy < 0) return;
  m_cxyFixed.cy = cy;
  NeedParentUpdate();
}

void CControlUI::SetMinWidth(int v) {
  if (v < 0) return;
  m_cxyMin.cx = v;
  NeedParentUpdate();
}
void CControlUI::SetMaxWidth(int v) {
  if (v < 0) return;
  m_cxyMax.cx = v;
  NeedParentUpdate();
}
void CControlUI::SetMinHeight(int v) {
  if (v < 0) return;
  m_cxyMin.cy = v;
  NeedParentUpdate();
}
void CControlUI::SetMaxHeight(int v) {
  if (v < 0) return;
  m_cxyMax.cy = v;
  NeedParentUpdate();
}

void CControlUI::SetFloat(bool value) {
  if (m_bFloat == value) return;
  m_bFloat = value;
  NeedParentUpdate();
}

// The available size is ignored. A zero extent means "not fixed", which makes the control
// adjustable in a box layout.
Size CControlUI::EstimateSize(Size) { return GetDpiScale()(m_cxyFixed); }

void CControlUI::SetVisible(bool visible) {
  if (m_bVisible == visible) return;
  bool was = IsVisible();
  // The parent relayout happens only when the combined visibility changes; showing a control
  // inside a hidden parent does not trigger one.
  m_bVisible = visible;
  if (m_bFocused && !visible) m_bFocused = false;
  if (!visible && m_pManager != nullptr && m_pManager->GetFocus() == this)
    m_pManager->SetFocus(nullptr);
  if (IsVisible() != was) NeedParentUpdate();
  if (m_pCover != nullptr) m_pCover->SetInternVisible(IsVisible());
}

void CControlUI::SetInternVisible(bool visible) {
  // There is no early return, so the cover is always re-synced and focus is dropped when the
  // control is hidden.
  m_bInternVisible = visible;
  if (!visible && m_pManager != nullptr && m_pManager->GetFocus() == this)
    m_pManager->SetFocus(nullptr);
  if (m_pCover != nullptr) m_pCover->SetInternVisible(IsVisible());
}

void CControlUI::SetEnabled(bool enabled) {
  if (m_bEnabled == enabled) return;
  m_bEnabled = enabled;
  Invalidate();
}

void CControlUI::SetFocus() {
  if (m_pManager != nullptr) m_pManager->SetFocus(this);
}

bool CControlUI::Activate() { return IsVisible() && IsEnabled(); }

void CControlUI::SetBkImage(const std::wstring& image) {
  if (image == m_diBk.sDrawString) return;
  m_diBk.Set(image);
  Invalidate();
}

void CControlUI::Invalidate() {
  // Hidden or unattached controls do not invalidate.
  if (!IsVisible() || m_pManager == nullptr) return;
  m_pManager->Invalidate(m_rcItem);
}

void CControlUI::NeedUpdate() {
  // A hidden control is not marked as needing an update.
  if (!IsVisible()) return;
  m_bUpdateNeeded = true;
  Invalidate();
  if (m_pManager != nullptr) m_pManager->NeedUpdate();
}

void CControlUI::NeedParentUpdate() {
  if (m_pParent != nullptr) {
    // A control without a parent marks itself instead.
    m_pParent->NeedUpdate();
    m_pParent->Invalidate();
  } else {
    NeedUpdate();
  }
  if (m_pManager != nullptr) m_pManager->NeedUpdate();
}

const wchar_t* CControlUI::GetCustomAttribute(const std::wstring& name) const {
  auto it = m_mCustomAttributes.find(name);
  // Returns nullptr for an unknown name. The pointer is valid while that entry is unchanged.
  return it == m_mCustomAttributes.end() ? nullptr : it->second.c_str();
}

void CControlUI::ApplyAttributeList(const std::wstring& list) {
  for (const auto& pair : ParseAttributeList(list)) SetAttribute(pair.first, pair.second);
}

void CControlUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  const wchar_t* v = value.c_str();
  if (name == L"pos") {
    Rect rc = ParseRect(v);
    m_rcPos = rc;
    // A zero extent means "not fixed" and overrides width/height set before.
    m_cxyFixed.cx = rc.right - rc.left;
    m_cxyFixed.cy = rc.bottom - rc.top;
    if (m_cxyFixed.cx < 0) m_cxyFixed.cx = 0;
    if (m_cxyFixed.cy < 0) m_cxyFixed.cy = 0;
    NeedParentUpdate();
  } else if (name == L"padding") {
    SetPadding(ParseRect(v));
  } else if (name == L"bkcolor" || name == L"bkcolor1") {
    SetBkColor(ParseColor(v));
  } else if (name == L"bkcolor2") {
    m_dwBackColor2 = ParseColor(v);
    Invalidate();
  } else if (name == L"bkcolor3") {
    m_dwBackColor3 = ParseColor(v);
    Invalidate();
  } else if (name == L"bordercolor") {
    m_dwBorderColor = ParseColor(v);
    Invalidate();
  } else if (name == L"focusbordercolor") {
    m_dwFocusBorderColor = ParseColor(v);
    Invalidate();
  } else if (name == L"colorhsl") {
    m_bColorHSL = ParseBool(v);
  } else if (name == L"bordersize") {
    // A value with a comma gives four sides; a single number applies to all four.
    if (std::wcschr(v, L',') != nullptr) {
      m_rcBorderSize = ParseRect(v);
    } else {
      int n = ParseInt(v);
      m_rcBorderSize = Rect{n, n, n, n};
    }
    Invalidate();
  } else if (name == L"borderstyle") {
    m_nBorderStyle = ParseInt(v);
    Invalidate();
  } else if (name == L"borderround") {
    m_cxyBorderRound = ParseSize(v);
    Invalidate();
  } else if (name == L"bkimage") {
    SetBkImage(value);
  } else if (name == L"width") {
    SetFixedWidth(ParseInt(v));
  } else if (name == L"height") {
    SetFixedHeight(ParseInt(v));
  } else if (name == L"minwidth") {
    SetMinWidth(ParseInt(v));
  } else if (name == L"minheight") {
    SetMinHeight(ParseInt(v));
  } else if (name == L"maxwidth") {
    SetMaxWidth(ParseInt(v));
  } else if (name == L"maxheight") {
    SetMaxHeight(ParseInt(v));
  } else if (name == L"name") {
    SetName(value);
  } else if (name == L"text") {
    SetText(value);
  } else if (name == L"tooltip") {
    m_sToolTip = value;
  } else if (name == L"userdata") {
    m_sUserData = value;
  } else if (name == L"tag") {
    m_iTag = ParseInt(v);
  } else if (name == L"enabled") {
    SetEnabled(ParseBool(v));
  } else if (name == L"mouse") {
    m_bMouseEnabled = ParseBool(v);
  } else if (name == L"keyboard") {
    m_bKeyboardEnabled = ParseBool(v);
  } else if (name == L"visible") {
    SetVisible(ParseBool(v));
  } else if (name == L"float") {
    // A plain boolean value also turns the percentage mode off.
    if (std::wcschr(v, L',') == nullptr) {
      m_bFloatPercent = false;
      SetFloat(ParseBool(v));
    } else {
      // Four fractions of the parent's size: left, top, right, bottom.
      double f[4] = {0, 0, 0, 0};
      const wchar_t* p = v;
      for (int i = 0; i < 4; ++i) {
        wchar_t* end = nullptr;
        f[i] = std::wcstod(p, &end);
        // Parsing stops when no number is found or the string ends. The character after each
        // number is skipped as a separator, and missing fractions stay 0.
        if (end == p || *end == 0) break;
        p = end + 1;
      }
      // Each fraction is clamped to 0..1. For example, "0.5,-1,2" gives {0.5,0,1,0}.
      for (int i = 0; i < 4; ++i) m_floatPercent[i] = std::min(1.0, std::max(0.0, f[i]));
      m_bFloatPercent = true;
      SetFloat(true);
    }
  } else if (name == L"shortcut") {
    // Only the first character is kept; an empty value stores the terminator.
    m_chShortcut = v[0];
  } else if (name == L"menu") {
    m_bMenuUsed = ParseBool(v);
  } else if (name == L"virtualwnd") {
    m_sVirtualWnd = value;
  } else {
    // emplace does not overwrite, so a repeated unknown attribute keeps its first value.
    m_mCustomAttributes.emplace(name, value);  // the first value wins
  }
}

// Focus and timer events are handled here. Context menus are handled only when the menu attribute
// is set. Every other event bubbles up to the parent.
void CControlUI::DoEvent(TEventUI& event) {
  if (event.Type == UIEVENT_SETFOCUS) {
    m_bFocused = true;
    Invalidate();
    return;
  }
  if (event.Type == UIEVENT_KILLFOCUS) {
    m_bFocused = false;
    Invalidate();
    return;
  }
  if (event.Type == UIEVENT_TIMER) {
    if (m_pManager != nullptr) m_pManager->SendNotify(this, L"timer", event.wParam, event.lParam);
    return;
  }
  if (event.Type == UIEVENT_CONTEXTMENU && IsContextMenuUsed() && m_pManager != nullptr) {
    m_pManager->SendNotify(this, L"menu", event.wParam, event.lParam);
    return;
  }
  if (m_pParent != nullptr) m_pParent->DoEvent(event);
}

void CControlUI::DoPaint(HDC dc, const Rect& rcPaint) {
  Rect clip{std::max(rcPaint.left, m_rcItem.left), std::max(rcPaint.top, m_rcItem.top),
            std::min(rcPaint.right, m_rcItem.right), std::min(rcPaint.bottom, m_rcItem.bottom)};
  if (clip.IsEmpty()) return;
  ScopedSaveDc saved(dc);
  ::IntersectClipRect(dc, clip.left, clip.top, clip.right, clip.bottom);
  // The rounded region is ANDed with the rectangle clip, so corners outside the rounded shape are
  // not painted.
  if (m_cxyBorderRound.cx > 0 || m_cxyBorderRound.cy > 0) {
    const Size corner = GetDpiScale()(m_cxyBorderRound);
    ScopedRegion round(::CreateRoundRectRgn(m_rcItem.left, m_rcItem.top, m_rcItem.right + 1,
                                            m_rcItem.bottom + 1, corner.cx, corner.cy));
    if (round) ::ExtSelectClipRgn(dc, round.Get(), RGN_AND);  // the DC keeps a copy
  }
  PaintBkColor(dc);
  PaintBkImage(dc);
  PaintStatusImage(dc);
  PaintText(dc);
  PaintBorder(dc);
  if (m_pCover != nullptr && m_pCover->IsVisible()) m_pCover->DoPaint(dc, clip);
}

void CControlUI::PaintBkColor(HDC dc) {
  // A zero colour means no background.
  if (m_dwBackColor == 0) return;
  if (m_dwBackColor2 != 0) {
    if (m_dwBackColor3 != 0) {
      Rect upper = m_rcItem;
      // With three colours the control is split at half its height. For example, a height of 101
      // gives a 50-pixel upper gradient and a 51-pixel lower gradient.
      upper.bottom = m_rcItem.top + m_rcItem.Height() / 2;
      Rect lower = m_rcItem;
      lower.top = upper.bottom;
      Render::DrawGradient(dc, upper, m_dwBackColor, m_dwBackColor2);
      Render::DrawGradient(dc, lower, m_dwBackColor2, m_dwBackColor3);
    } else {
      Render::DrawGradient(dc, m_rcItem, m_dwBackColor, m_dwBackColor2);
    }
    return;
  }
  Render::DrawColor(dc, m_rcItem, m_dwBackColor);
}

void CControlUI::PaintBkImage(HDC dc) { DrawImage(dc, m_diBk); }
void CControlUI::PaintStatusImage(HDC) {}
void CControlUI::PaintText(HDC) {}

void CControlUI::PaintBorder(HDC dc) {
  // The focus border colour is used only while focused and when set; a zero result draws no
  // border.
  DWORD color = (m_bFocused && m_dwFocusBorderColor != 0) ? m_dwFocusBorderColor : m_dwBorderColor;
  if (color == 0) return;
  const DpiScale scale = GetDpiScale();
  // A border of one 96-DPI pixel stays at least one pixel at any scale.
  auto side = [&scale](int v) { return v > 0 ? std::max(1, scale(v)) : 0; };
  const Rect b{side(m_rcBorderSize.left), side(m_rcBorderSize.top), side(m_rcBorderSize.right),
               side(m_rcBorderSize.bottom)};
  if (b.left <= 0 && b.top <= 0 && b.right <= 0 && b.bottom <= 0) return;
  if (m_cxyBorderRound.cx > 0 || m_cxyBorderRound.cy > 0) {
    const Size round = scale(m_cxyBorderRound);
    // A rounded border uses the left side's width for the whole outline, at least 1, with style
    // bits taken from borderstyle.
    int width = std::max(1, b.left);
    LOGBRUSH lb = {BS_SOLID, ToColorRef(color), 0};
    ScopedPen pen(::ExtCreatePen(PS_GEOMETRIC | PS_INSIDEFRAME | (m_nBorderStyle & PS_STYLE_MASK),
                                 static_cast<DWORD>(width), &lb, 0, nullptr));
    if (!pen) return;
    ScopedSelectObject selectPen(dc, pen.Get());
    ScopedSelectObject selectBrush(dc, ::GetStockObject(NULL_BRUSH));
    ::RoundRect(dc, m_rcItem.left, m_rcItem.top, m_rcItem.right, m_rcItem.bottom, round.cx,
                round.cy);
    return;
  }
  // Each side as a band of its own width inside the control.
  const Rect& r = m_rcItem;
  // Each band has its colour's top byte forced on before drawing.
  if (b.top > 0)
    Render::DrawColor(dc, Rect{r.left, r.top, r.right, r.top + b.top}, color | 0xFF000000);
  if (b.bottom > 0)
    Render::DrawColor(dc, Rect{r.left, r.bottom - b.bottom, r.right, r.bottom}, color | 0xFF000000);
  if (b.left > 0)
    Render::DrawColor(dc, Rect{r.left, r.top, r.left + b.left, r.bottom}, color | 0xFF000000);
  if (b.right > 0)
    Render::DrawColor(dc, Rect{r.right - b.right, r.top, r.right, r.bottom}, color | 0xFF000000);
}

bool CControlUI::DrawImage(HDC dc, TDrawInfo& info) {
  if (info.IsEmpty() || info.bFailed || m_pManager == nullptr) return false;
  // The description is parsed once and cached in info.
  if (!info.bParsed) {
    info.desc = ParseImageDescription(info.sDrawString);
    info.bParsed = true;
  }
  const ImageDescription& d = info.desc;
  const TImageInfo* image = nullptr;
  if (d.isColor) {
    image = m_pManager->GetImageEx(d.file, L"*COLOR*");
  } else {
    image = m_pManager->GetImageEx(d.file, d.fromResource ? d.resType : std::wstring(), d.mask,
                                   d.hasMask);
  }
  // A failed lookup is remembered in bFailed, so later paints skip the image without looking it up
  // again.
  if (image == nullptr) {
    info.bFailed = true;
    return false;
  }
  RECT clip;
  // The image is drawn over m_rcItem, limited by the DC's current clip box.
  if (::GetClipBox(dc, &clip) == ERROR) return false;
  Render::DrawImage(dc, *image, m_rcItem, FromRECT(clip), d, m_pManager->GetDpi());
  return true;
}

}  // namespace SkinUI
