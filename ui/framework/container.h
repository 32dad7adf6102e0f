#pragma once
// Containers: CContainerUI (children over the content rectangle), the box
// layout CBoxLayoutUI along either axis (CVerticalLayoutUI,
// CHorizontalLayoutUI) and CTabLayoutUI (one visible child at a time). A
// container owns its children.

#include <vector>

#include "ui/framework/control.h"

namespace SkinUI {

class CContainerUI : public CControlUI {
 public:
  ~CContainerUI() override;
  std::wstring GetClass() const override { return L"ContainerUI"; }
  void* GetInterface(const std::wstring& name) override;
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;

  int GetCount() const { return static_cast<int>(m_items.size()); }
  CControlUI* GetItemAt(int index) const;
  int GetItemIndex(CControlUI* control) const;
  // Takes ownership; false (and no ownership) for a null control.
  virtual bool Add(CControlUI* control);
  virtual bool AddAt(CControlUI* control, int index);
  // Deletes the control.
  virtual bool Remove(CControlUI* control);
  virtual void RemoveAll();

  const Rect& GetInset() const { return m_rcInset; }
  int GetChildPadding() const { return m_iChildPadding; }
  UINT GetChildAlign() const { return m_uChildAlign; }
  UINT GetChildVAlign() const { return m_uChildVAlign; }

  void SetManager(CWindowManagerUI* manager, CControlUI* parent, bool init = true) override;
  CControlUI* FindControl(bool (*proc)(CControlUI*, void*), void* data, bool hitTest) override;
  void SetVisible(bool visible = true) override;
  void SetInternVisible(bool visible = true) override;
  void SetPos(const Rect& rc, bool needInvalidate = true) override;
  void DoPaint(HDC dc, const Rect& rcPaint) override;

 protected:
  Rect ContentRect() const;
  // A floating child by its pos (or fractions of this container's size).
  void SetFloatPos(CControlUI* child);

  std::vector<CControlUI*> m_items;
  Rect m_rcInset;
  int m_iChildPadding = 0;
  UINT m_uChildAlign = DT_LEFT;
  UINT m_uChildVAlign = DT_TOP;
  bool m_bMouseChildEnabled = true;
  bool m_bVScroll = false;
  bool m_bHScroll = false;
  std::wstring m_sVScrollStyle, m_sHScrollStyle;
};

// A box layout: the children one after another along its axis (top to
// bottom, or left to right), each across the box at its fixed size or the
// box's full size.
class CBoxLayoutUI : public CContainerUI {
 public:
  enum class Axis { kVertical, kHorizontal };
  explicit CBoxLayoutUI(Axis axis) : m_axis(axis) {}
  std::wstring GetClass() const override {
    return m_axis == Axis::kVertical ? L"VerticalLayoutUI" : L"HorizontalLayoutUI";
  }
  void* GetInterface(const std::wstring& name) override;
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  void SetPos(const Rect& rc, bool needInvalidate = true) override;
  Axis GetAxis() const { return m_axis; }

 protected:
  const Axis m_axis;
  int m_iSepSize = 0;  // "sepheight" of a vertical box, "sepwidth" of a horizontal one
  bool m_bImmMode = false;
};

class CVerticalLayoutUI : public CBoxLayoutUI {
 public:
  CVerticalLayoutUI() : CBoxLayoutUI(Axis::kVertical) {}
};

class CHorizontalLayoutUI : public CBoxLayoutUI {
 public:
  CHorizontalLayoutUI() : CBoxLayoutUI(Axis::kHorizontal) {}
};

class CTabLayoutUI : public CContainerUI {
 public:
  std::wstring GetClass() const override { return L"TabLayoutUI"; }
  void* GetInterface(const std::wstring& name) override;
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  bool Add(CControlUI* control) override;
  bool AddAt(CControlUI* control, int index) override;
  bool Remove(CControlUI* control) override;
  void RemoveAll() override;
  void SetPos(const Rect& rc, bool needInvalidate = true) override;

  int GetCurSel() const { return m_iCurSel; }
  // False for an index outside the children; true without change for the
  // current one. Sends "tabselect" (new, old) when triggerEvent.
  bool SelectItem(int index, bool triggerEvent = true);
  bool SelectItem(CControlUI* control, bool triggerEvent = true);

 protected:
  int m_iCurSel = -1;
};

}  // namespace SkinUI
