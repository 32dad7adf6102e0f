#pragma once
// CEditUI: drawn like a label with state images until it has the focus;
// while focused, a native single-line text box (a child window of the
// control's window, over its text rectangle) edits the text. UI thread only.

#include <memory>

#include "ui/framework/label.h"

namespace SkinUI {

class CEditWnd;

class CEditUI : public CLabelUI {
 public:
  CEditUI();
  ~CEditUI() override;
  std::wstring GetClass() const override { return L"EditUI"; }
  void* GetInterface(const std::wstring& name) override;
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  void SetEnabled(bool enabled = true) override;
  // Also replaces the text of an open text box ("textchanged" follows).
  void SetText(const std::wstring& text) override;
  void SetPos(const Rect& rc, bool needInvalidate = true) override;
  void DoEvent(TEventUI& event) override;
  void PaintStatusImage(HDC dc) override;
  void PaintText(HDC dc) override;
  bool AcceptsFocus() const override { return true; }
  long GetAccessibleRole() const override;
  // The "accname" attribute, else the tooltip: the text is the value.
  std::wstring GetAccessibleName() const override;
  // The text; nothing in password mode.
  std::wstring GetAccessibleValue() const override;
  std::wstring GetAccessibleAction() const override;
  // Focuses the control (its text box opens).
  void DoAccessibleAction() override;
  DWORD GetAccessibleTextEvent() const override { return EVENT_OBJECT_VALUECHANGE; }
  HWND GetFocusWindow() const override { return GetNativeWindow(); }

  bool IsReadOnly() const { return m_bReadOnly; }
  bool IsPasswordMode() const { return m_bPasswordMode; }
  bool IsNumberOnly() const { return m_bNumberOnly; }
  bool IsAutoSelAll() const { return m_bAutoSelAll; }
  int GetMaxChar() const { return m_iMaxChar; }
  DWORD GetNativeBkColor() const { return m_dwNativeBkColor; }
  DWORD GetNativeTextColor() const { return m_dwNativeTextColor; }
  const std::wstring& GetTipValue() const { return m_sTipValue; }
  UINT GetEditState() const { return m_uButtonState; }
  // Applies to an open text box at once.
  void SetReadOnly(bool readOnly);
  // Takes effect the next time the text box opens.
  void SetPasswordMode(bool password) { m_bPasswordMode = password; }
  void SetNumberOnly(bool numberOnly) { m_bNumberOnly = numberOnly; }
  void SetMaxChar(int maxChar);
  // The open text box, null while the control is drawn alone.
  HWND GetNativeWindow() const;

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
  bool m_bNativeTextColorSet = false;
  TDrawInfo m_diNormal, m_diHot, m_diFocused, m_diDisabled;

 private:
  friend class CEditWnd;
  void OpenNativeWindow();
  void CloseNativeWindow();
  Rect GetNativeRect() const;
  std::unique_ptr<CEditWnd> m_pWindow;
};

}  // namespace SkinUI
