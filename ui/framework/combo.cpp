#include "ui/framework/combo.h"

#include <oleacc.h>

#include <algorithm>
#include <string>

#include "ui/framework/native_host.h"
#include "ui/framework/window_manager.h"

namespace SkinUI {

// The native list: a "COMBOBOX" with CBS_DROPDOWNLIST in a host over the
// control's rectangle. The open list is the system's own popup. Owned by its
// CComboUI; lives on the UI thread.
class CComboWnd : public CNativeHost {
 public:
  explicit CComboWnd(CComboUI* owner) : m_pOwner(owner) {}
  ~CComboWnd() override { DestroyHost(); }

  bool Create(HWND parent) {
    return CreateHost(L"SkinComboHost", IDC_ARROW, parent, m_pOwner->GetNativeRect(), L"COMBOBOX",
                      L"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST);
  }
  HWND GetCombo() const { return GetNative(); }
  void Move();

 private:
  LRESULT HostMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;
  bool IsDropped() const { return ::SendMessageW(GetCombo(), CB_GETDROPPEDSTATE, 0, 0) != 0; }
  int NativeSelection() const {
    return static_cast<int>(::SendMessageW(GetCombo(), CB_GETCURSEL, 0, 0));
  }

  CComboUI* m_pOwner;
  bool m_bCancelled = false;  // the open list was left without a choice
};

void CComboWnd::Move() {
  HWND combo = GetCombo();
  if (GetHost() == nullptr || combo == nullptr) return;
  // The font of the window's current DPI (a new one after a DPI change);
  // the list's item height follows the font.
  if (CWindowManagerUI* pm = m_pOwner->GetManager())
    UseFont(pm->GetFontForNative(m_pOwner->GetFont()));
  Rect rc = m_pOwner->GetNativeRect();
  ::MoveWindow(GetHost(), rc.left, rc.top, rc.Width(), rc.Height(), TRUE);
  // The closed box fills the rectangle: its selection field grows or shrinks
  // by what the box's frame lacks or exceeds.
  // (What the field reports is not always what was set: the steps go by
  // the measured frame.)
  RECT closed;
  int closedHeight = 0;
  int field = static_cast<int>(::SendMessageW(combo, CB_GETITEMHEIGHT, -1, 0));
  for (int tries = 0; tries < 4; ++tries) {
    ::GetWindowRect(combo, &closed);
    closedHeight = closed.bottom - closed.top;
    const int delta = rc.Height() - closedHeight;
    if (delta == 0 || field + delta <= 0) break;
    field += delta;
    ::SendMessageW(combo, CB_SETITEMHEIGHT, -1, field);
  }
  ::GetWindowRect(combo, &closed);
  closedHeight = closed.bottom - closed.top;
  // The window's height beyond the closed box is the open list's height.
  int list = m_pOwner->GetDpiScale()(m_pOwner->m_iDropHeight);
  if (list <= 0) {
    const int item = static_cast<int>(::SendMessageW(combo, CB_GETITEMHEIGHT, 0, 0));
    list = std::max(1, m_pOwner->GetCount()) * std::max(1, item) + 2;
  }
  const int top = std::max(0, (rc.Height() - closedHeight) / 2);
  ::SetWindowPos(combo, nullptr, 0, top, rc.Width(), closedHeight + list,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CComboWnd::HostMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) {
  handled = true;
  if (message == WM_ERASEBKGND) return 1;  // the box covers the host
  HWND combo = GetCombo();
  if (message == WM_COMMAND && combo != nullptr && reinterpret_cast<HWND>(lParam) == combo) {
    // The listener of a notification may remove the control (and this
    // object): each case returns right after it.
    CComboUI* owner = m_pOwner;
    switch (HIWORD(wParam)) {
      case CBN_DROPDOWN:
        m_bCancelled = false;
        owner->GetManager()->SendNotify(owner, L"dropdown");
        return 0;
      case CBN_SELCHANGE:
        // Moving through the open list only browses; a closed box
        // changed by the keyboard has chosen.
        if (!IsDropped() && !m_bCancelled) owner->CommitNativeSelection(NativeSelection());
        return 0;
      case CBN_SELENDCANCEL:
        // Escape or a click elsewhere: the list shows the selection again.
        m_bCancelled = true;
        ::SendMessageW(combo, CB_SETCURSEL, owner->m_iCurSel, 0);
        return 0;
      case CBN_SELENDOK:
        m_bCancelled = false;
        owner->CommitNativeSelection(NativeSelection());
        return 0;
      case CBN_SETFOCUS:
        // Clicked into: the window's focus follows (the list keeps the
        // system focus; the skin draws the ring and reports the focus).
        owner->GetManager()->SetFocus(owner, false);
        return 0;
      case CBN_CLOSEUP:
        if (m_bCancelled) {
          m_bCancelled = false;
          ::SendMessageW(combo, CB_SETCURSEL, owner->m_iCurSel, 0);
        } else {
          owner->CommitNativeSelection(NativeSelection());
        }
        return 0;
      default:
        break;
    }
  }
  handled = false;
  return 0;
}

// ---- CListLabelElementUI ----

void* CListLabelElementUI::GetInterface(const std::wstring& name) {
  if (name == L"ListLabelElement" || name == L"ListItem") return this;
  return CLabelUI::GetInterface(name);
}

// ---- CComboUI ----

CComboUI::CComboUI() = default;

CComboUI::~CComboUI() = default;

void* CComboUI::GetInterface(const std::wstring& name) {
  if (name == L"Combo") return this;
  return CContainerUI::GetInterface(name);
}

void CComboUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  const wchar_t* v = value.c_str();
  if (name == L"font") {
    m_iFont = ParseInt(v);
  } else if (name == L"textcolor") {
    m_dwTextColor = ParseColor(v);
  } else if (name == L"disabledtextcolor") {
    m_dwDisabledTextColor = ParseColor(v);
  } else if (name == L"textpadding") {
    m_rcTextPadding = ParseRect(v);
    if (m_pWindow) m_pWindow->Move();
  } else if (name == L"dropheight") {
    m_iDropHeight = std::max(0, ParseInt(v));
  } else {
    CContainerUI::SetAttribute(name, value);
    return;
  }
  Invalidate();
}

HWND CComboUI::GetNativeWindow() const { return m_pWindow ? m_pWindow->GetCombo() : nullptr; }

Rect CComboUI::GetNativeRect() const {
  return NativeRectOf(m_rcItem, GetDpiScale()(m_rcTextPadding));
}

bool CComboUI::Add(CControlUI* control) { return AddAt(control, GetCount()); }

bool CComboUI::AddAt(CControlUI* control, int index) {
  if (!CContainerUI::AddAt(control, index)) return false;
  if (m_iCurSel >= index) ++m_iCurSel;
  SyncNativeItems();
  return true;
}

bool CComboUI::Remove(CControlUI* control) {
  const int index = GetItemIndex(control);
  if (!CContainerUI::Remove(control)) return false;
  if (index == m_iCurSel)
    m_iCurSel = -1;
  else if (index < m_iCurSel)
    --m_iCurSel;
  SyncNativeItems();
  return true;
}

void CComboUI::RemoveAll() {
  CContainerUI::RemoveAll();
  m_iCurSel = -1;
  SyncNativeItems();
}

int CComboUI::AddItem(const std::wstring& text) {
  auto* item = new CListLabelElementUI;
  item->SetText(text);
  return Add(item) ? GetCount() - 1 : -1;
}

std::wstring CComboUI::GetItemText(int index) const {
  CControlUI* item = GetItemAt(index);
  if (item == nullptr) return L"";
  if (auto* label = static_cast<CLabelUI*>(item->GetInterface(L"Label")))
    return label->GetDisplayText();
  return item->GetText();
}

std::wstring CComboUI::GetText() const { return GetItemText(m_iCurSel); }

bool CComboUI::SelectItem(int index, bool takeFocus, bool triggerEvent) {
  if (index < 0 || index >= GetCount()) return false;
  if (takeFocus) SetFocus();
  if (index == m_iCurSel) return true;
  const int old = m_iCurSel;
  m_iCurSel = index;
  if (HWND combo = GetNativeWindow()) ::SendMessageW(combo, CB_SETCURSEL, index, 0);
  Invalidate();
  if (m_pManager != nullptr) m_pManager->NotifyAccessibleEvent(EVENT_OBJECT_VALUECHANGE, this);
  if (triggerEvent && m_pManager != nullptr)
    m_pManager->SendNotify(this, L"itemselect", static_cast<WPARAM>(index),
                           static_cast<LPARAM>(old));
  return true;
}

long CComboUI::GetAccessibleRole() const { return ROLE_SYSTEM_COMBOBOX; }

std::wstring CComboUI::GetAccessibleName() const {
  if (const wchar_t* name = GetCustomAttribute(L"accname")) return name;
  return GetToolTip();
}

std::wstring CComboUI::GetAccessibleAction() const { return L"打开"; }

void CComboUI::DoAccessibleAction() {
  if (!IsVisible() || !IsEnabled()) return;
  SetFocus();
  if (HWND combo = GetNativeWindow()) ::SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
}

void CComboUI::CommitNativeSelection(int index) {
  if (index < 0 || index == m_iCurSel) return;
  SelectItem(index, false, true);
}

void CComboUI::CreateNativeWindow() {
  if (m_pWindow || m_pManager == nullptr || m_pManager->GetPaintWindow() == nullptr) return;
  auto window = std::make_unique<CComboWnd>(this);
  if (!window->Create(m_pManager->GetPaintWindow())) return;
  m_pWindow = std::move(window);
  SyncNativeItems();
  ::EnableWindow(m_pWindow->GetCombo(), IsEnabled());
  m_pWindow->Move();
  ShowNative();
}

void CComboUI::SyncNativeItems() {
  HWND combo = GetNativeWindow();
  if (combo == nullptr) return;
  ::SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  for (int i = 0; i < GetCount(); ++i)
    ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(GetItemText(i).c_str()));
  ::SendMessageW(combo, CB_SETCURSEL, m_iCurSel, 0);
  m_pWindow->Move();  // the open list fits the new count
}

void CComboUI::ShowNative() {
  if (!m_pWindow || m_pWindow->GetHost() == nullptr) return;
  const bool shown = IsVisible() && !m_rcItem.IsEmpty();
  if (!shown && ::SendMessageW(m_pWindow->GetCombo(), CB_GETDROPPEDSTATE, 0, 0))
    ::SendMessageW(m_pWindow->GetCombo(), CB_SHOWDROPDOWN, FALSE, 0);
  ::ShowWindow(m_pWindow->GetHost(), shown ? SW_SHOWNOACTIVATE : SW_HIDE);
}

void CComboUI::SetManager(CWindowManagerUI* manager, CControlUI* parent, bool init) {
  // Another window (or none): the box belongs to the old one.
  if (manager != m_pManager) m_pWindow.reset();
  CContainerUI::SetManager(manager, parent, init);
}

bool CComboUI::NativeItemsCurrent() const {
  HWND combo = GetNativeWindow();
  if (combo == nullptr) return true;
  if (::SendMessageW(combo, CB_GETCOUNT, 0, 0) != GetCount()) return false;
  for (int i = 0; i < GetCount(); ++i) {
    const LRESULT length = ::SendMessageW(combo, CB_GETLBTEXTLEN, i, 0);
    if (length < 0) return false;
    std::wstring shown(static_cast<size_t>(length) + 1, L'\0');
    ::SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(&shown[0]));
    shown.resize(static_cast<size_t>(length));
    if (shown != GetItemText(i)) return false;
  }
  return true;
}

void CComboUI::SetPos(const Rect& rc, bool needInvalidate) {
  // No layout of the items: the list shows them.
  CControlUI::SetPos(rc, needInvalidate);
  if (!m_pWindow) {
    CreateNativeWindow();
  } else if (!NativeItemsCurrent()) {
    SyncNativeItems();  // "%{id}" texts of another language (moves the box too)
  } else {
    m_pWindow->Move();
  }
  ShowNative();
}

void CComboUI::SetVisible(bool visible) {
  CContainerUI::SetVisible(visible);
  ShowNative();
}

void CComboUI::SetInternVisible(bool visible) {
  CContainerUI::SetInternVisible(visible);
  ShowNative();
}

void CComboUI::SetEnabled(bool enabled) {
  CContainerUI::SetEnabled(enabled);
  if (HWND combo = GetNativeWindow()) ::EnableWindow(combo, enabled);
}

void CComboUI::DoEvent(TEventUI& event) {
  if (event.Type == UIEVENT_SETFOCUS) {
    if (HWND combo = GetNativeWindow()) ::SetFocus(combo);
    Invalidate();
    return;
  }
  if (event.Type == UIEVENT_KEYDOWN && IsEnabled() && !GetNativeWindow()) {
    // Without the native box (no window) the arrows still choose.
    if (event.chKey == VK_DOWN) SelectItem(m_iCurSel + 1);
    if (event.chKey == VK_UP && m_iCurSel > 0) SelectItem(m_iCurSel - 1);
    return;
  }
  CContainerUI::DoEvent(event);
}

void CComboUI::DoPaint(HDC dc, const Rect& rcPaint) { CControlUI::DoPaint(dc, rcPaint); }

void CComboUI::PaintText(HDC dc) {
  if (m_pManager == nullptr || m_pWindow) return;  // the box shows the text
  const std::wstring text = GetText();
  if (text.empty()) return;
  DWORD color = IsEnabled() ? m_dwTextColor
                            : (m_dwDisabledTextColor != 0 ? m_dwDisabledTextColor
                                                          : m_pManager->GetDefaultDisabledColor());
  if (color == 0) color = m_pManager->GetDefaultFontColor();
  Rect rc = GetNativeRect();
  rc.left += GetDpiScale()(4);
  Render::DrawText(dc, m_pManager, rc, text, color, m_iFont, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
}

}  // namespace SkinUI
