#pragma once
// CEditUI: drawn like a label with state images; the native text box that
// edits the text while focused belongs to the window layer.

#include "ui/framework/label.h"

namespace SkinUI {

class CEditUI : public CLabelUI {
 public:
  CEditUI();
  std::wstring GetClass() const override { return L"EditUI"; }
  void* GetInterface(const std::wstring& name) override;
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  void SetEnabled(bool enabled = true) override;
  void DoEvent(TEventUI& event) override;
  void PaintStatusImage(HDC dc) override;
  void PaintText(HDC dc) override;

  bool IsReadOnly() const { return m_bReadOnly; }
  bool IsPasswordMode() const { return m_bPasswordMode; }
  bool IsNumberOnly() const { return m_bNumberOnly; }
  bool IsAutoSelAll() const { return m_bAutoSelAll; }
  int GetMaxChar() const { return m_iMaxChar; }
  DWORD GetNativeBkColor() const { return m_dwNativeBkColor; }
  DWORD GetNativeTextColor() const { return m_dwNativeTextColor; }
  const std::wstring& GetTipValue() const { return m_sTipValue; }
  UINT GetEditState() const { return m_uButtonState; }

 protected:
  UINT m_uButtonState = 0;
  bool m_bReadOnly = false;
  bool m_bPasswordMode = false;
  bool m_bNumberOnly = false;
  bool m_bAutoSelAll = false;
  int m_iMaxChar = 255;
  wchar_t m_cPasswordChar = L'*';
  DWORD m_dwNativeBkColor = 0xFFFFFFFF;
  DWORD m_dwNativeTextColor = 0;
  DWORD m_dwTipValueColor = 0xFFBAC0C5;
  std::wstring m_sTipValue;
  TDrawInfo m_diNormal, m_diHot, m_diFocused, m_diDisabled;
};

}  // namespace SkinUI
