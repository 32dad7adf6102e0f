#pragma once
// CButtonUI: a label with state images and colours that sends "click".

#include "ui/framework/label.h"

namespace SkinUI {

class CButtonUI : public CLabelUI {
 public:
  CButtonUI();
  std::wstring GetClass() const override { return L"ButtonUI"; }
  void* GetInterface(const std::wstring& name) override;
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  void SetEnabled(bool enabled = true) override;
  bool Activate() override;
  void DoEvent(TEventUI& event) override;
  void PaintText(HDC dc) override;
  void PaintStatusImage(HDC dc) override;
  bool AcceptsFocus() const override { return true; }
  // Whether Return presses it when it has the focus (a push button; not a
  // check box or a radio button, for which Return presses the window's
  // default button).
  bool PressesOnReturn() const { return IsKeyboardEnabled() && IsActivationKey(VK_RETURN); }
  long GetAccessibleRole() const override;
  std::wstring GetAccessibleAction() const override;
  // As a click: "click" (and an option's toggle) when visible and enabled.
  void DoAccessibleAction() override { Activate(); }

  UINT GetButtonState() const { return m_uButtonState; }
  void SetNormalImage(const std::wstring& s) {
    m_diNormal.Set(s);
    Invalidate();
  }
  void SetHotImage(const std::wstring& s) {
    m_diHot.Set(s);
    Invalidate();
  }
  void SetPushedImage(const std::wstring& s) {
    m_diPushed.Set(s);
    Invalidate();
  }
  void SetForeImage(const std::wstring& s) {
    m_diFore.Set(s);
    Invalidate();
  }
  std::wstring GetNormalImage() const { return m_diNormal.sDrawString; }
  int GetFadeDelta() const { return m_nFadeDelta; }

 protected:
  // Keys that press the focused button: Space and Return.
  virtual bool IsActivationKey(wchar_t key) const { return key == VK_SPACE || key == VK_RETURN; }
  // The button's look in its current state; `pushedLook` false draws the
  // pushed state like the hot one (options).
  void PaintButtonStatus(HDC dc, bool pushedLook);
  void PaintForeImage(HDC dc);
  DWORD StateTextColor(bool pushedLook) const;

  UINT m_uButtonState = 0;
  TDrawInfo m_diNormal, m_diHot, m_diPushed, m_diFocused, m_diDisabled;
  TDrawInfo m_diFore, m_diHotFore, m_diFiveStatus;
  int m_nFadeDelta = 0;
  DWORD m_dwHotBkColor = 0, m_dwPushedBkColor = 0, m_dwDisabledBkColor = 0;
  DWORD m_dwHotTextColor = 0, m_dwPushedTextColor = 0, m_dwFocusedTextColor = 0;
};

}  // namespace SkinUI
