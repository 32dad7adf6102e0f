#pragma once
// COptionUI: a button with a selected state; options with the same group
// name in one window exclude each other. CCheckBoxUI: the same control under
// the name the skins use for check boxes.

#include "ui/framework/button.h"

namespace SkinUI {

class COptionUI : public CButtonUI {
 public:
  ~COptionUI() override;
  std::wstring GetClass() const override { return L"OptionUI"; }
  void* GetInterface(const std::wstring& name) override;
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  void SetManager(CWindowManagerUI* manager, CControlUI* parent, bool init = true) override;
  bool Activate() override;
  void SetEnabled(bool enabled = true) override;
  void PaintStatusImage(HDC dc) override;
  void PaintText(HDC dc) override;
  long GetAccessibleRole() const override;
  std::wstring GetAccessibleAction() const override;
  bool IsAccessibleChecked() const override { return m_bSelected; }

  const std::wstring& GetGroup() const { return m_sGroupName; }
  void SetGroup(const std::wstring& group);
  bool IsSelected() const { return m_bSelected; }
  // Sends "selectchanged" when the state changes (a grouped option that is
  // being deselected stays silent).
  virtual void Selected(bool selected);

 protected:
  // Space toggles; Return is left to the window (as in a dialog).
  bool IsActivationKey(wchar_t key) const override { return key == VK_SPACE; }

  bool m_bSelected = false;
  std::wstring m_sGroupName;
  TDrawInfo m_diSelected, m_diSelectedHot, m_diOptionFore;
  DWORD m_dwSelectedBkColor = 0;
  DWORD m_dwSelectedTextColor = 0;
};

class CCheckBoxUI : public COptionUI {
 public:
  std::wstring GetClass() const override { return L"CheckBoxUI"; }
  void* GetInterface(const std::wstring& name) override;
  void SetCheck(bool check) { Selected(check); }
  bool GetCheck() const { return IsSelected(); }
};

}  // namespace SkinUI
