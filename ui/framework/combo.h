#pragma once
// CComboUI: a drop-down list whose items are its child elements (markup
// "<Combo><ListLabelElement text="..." />...</Combo>") or items added by the
// program. In a window it shows a native drop-down list box (a "COMBOBOX"
// with CBS_DROPDOWNLIST, in a host child window over the control's
// rectangle), so the mouse and the keyboard work as in any Windows list;
// without a window (offscreen drawing) it draws the selected text itself.
// Selecting sends "itemselect" (wParam = new index, lParam = old index).
// UI thread only.

#include <memory>

#include "ui/framework/container.h"
#include "ui/framework/label.h"

namespace SkinUI {

// One item of a combo box: a label whose (display) text is the item's text.
class CListLabelElementUI : public CLabelUI {
 public:
  std::wstring GetClass() const override { return L"ListLabelElementUI"; }
  void* GetInterface(const std::wstring& name) override;
};

class CComboWnd;

class CComboUI : public CContainerUI {
 public:
  CComboUI();
  ~CComboUI() override;
  std::wstring GetClass() const override { return L"ComboUI"; }
  void* GetInterface(const std::wstring& name) override;
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;

  // Items: any child control; its text (with "%{id}" tokens replaced) is
  // the item's text. Adding or removing keeps the selected item selected.
  bool Add(CControlUI* control) override;
  bool AddAt(CControlUI* control, int index) override;
  bool Remove(CControlUI* control) override;
  void RemoveAll() override;
  // Appends a CListLabelElementUI with that text; returns its index.
  int AddItem(const std::wstring& text);
  std::wstring GetItemText(int index) const;

  // -1 while nothing is selected.
  int GetCurSel() const { return m_iCurSel; }
  // False for an index outside the items; true without a change (and
  // without a notification) for the current one. Sends "itemselect" (new,
  // old) when triggerEvent; takeFocus gives the control the keyboard focus.
  bool SelectItem(int index, bool takeFocus = false, bool triggerEvent = true);
  // The selected item's text, "" without a selection.
  std::wstring GetText() const override;

  int GetFont() const { return m_iFont; }
  const Rect& GetTextPadding() const { return m_rcTextPadding; }
  // The native list box, null without a window.
  HWND GetNativeWindow() const;

  void SetManager(CWindowManagerUI* manager, CControlUI* parent, bool init = true) override;
  void SetPos(const Rect& rc, bool needInvalidate = true) override;
  void SetVisible(bool visible = true) override;
  void SetInternVisible(bool visible = true) override;
  void SetEnabled(bool enabled = true) override;
  void DoEvent(TEventUI& event) override;
  // The control alone: items are shown by the list, not drawn as children.
  void DoPaint(HDC dc, const Rect& rcPaint) override;
  void PaintText(HDC dc) override;
  bool AcceptsFocus() const override { return true; }
  long GetAccessibleRole() const override;
  // The "accname" attribute, else the tooltip: the selected text is the value.
  std::wstring GetAccessibleName() const override;
  std::wstring GetAccessibleValue() const override { return GetText(); }
  std::wstring GetAccessibleAction() const override;
  // Focuses the control and opens its list.
  void DoAccessibleAction() override;
  HWND GetFocusWindow() const override { return GetNativeWindow(); }

 private:
  friend class CComboWnd;
  // The rectangle of the native list box: the control minus textpadding.
  Rect GetNativeRect() const;
  void CreateNativeWindow();
  // Refills the native list from the items.
  void SyncNativeItems();
  // The native list shows the items' current texts.
  bool NativeItemsCurrent() const;
  void ShowNative();
  // The native list's selection became final: adopt it.
  void CommitNativeSelection(int index);

  int m_iCurSel = -1;
  int m_iFont = -1;
  DWORD m_dwTextColor = 0;
  DWORD m_dwDisabledTextColor = 0;
  Rect m_rcTextPadding;
  int m_iDropHeight = 0;  // 0: every item
  std::unique_ptr<CComboWnd> m_pWindow;
};

}  // namespace SkinUI
