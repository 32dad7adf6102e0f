#pragma once
// CLabelUI: text with font, colours, alignment and "%{id}" language tokens.
// CTextUI: a label that wraps (the HTML text mode is not supported).

#include "ui/framework/control.h"

namespace SkinUI {

class CLabelUI : public CControlUI {
 public:
  CLabelUI();
  std::wstring GetClass() const override { return L"LabelUI"; }
  void* GetInterface(const std::wstring& name) override;
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  void PaintText(HDC dc) override;
  long GetAccessibleRole() const override;
  std::wstring GetAccessibleName() const override;

  UINT GetTextStyle() const { return m_uTextStyle; }
  void SetTextStyle(UINT style) {
    m_uTextStyle = style;
    Invalidate();
  }
  int GetFont() const { return m_iFont; }
  void SetFont(int font) {
    m_iFont = font;
    Invalidate();
  }
  DWORD GetTextColor() const { return m_dwTextColor; }
  void SetTextColor(DWORD c) {
    m_dwTextColor = c;
    Invalidate();
  }
  DWORD GetDisabledTextColor() const { return m_dwDisabledTextColor; }
  const Rect& GetTextPadding() const { return m_rcTextPadding; }
  bool IsShowHtml() const { return m_bShowHtml; }
  // The text with the registered "%{id}" tokens replaced.
  std::wstring GetDisplayText() const;

 protected:
  // Draws the text in the given colour (0 = the window's default).
  void PaintTextWithColor(HDC dc, DWORD color);

  UINT m_uTextStyle;
  int m_iFont = -1;
  DWORD m_dwTextColor = 0;
  DWORD m_dwDisabledTextColor = 0;
  Rect m_rcTextPadding;
  bool m_bShowHtml = false;
  std::map<std::wstring, std::wstring> m_mEffects;  // text effects: kept, not drawn
};

class CTextUI : public CLabelUI {
 public:
  CTextUI();
  std::wstring GetClass() const override { return L"TextUI"; }
  void* GetInterface(const std::wstring& name) override;
};

}  // namespace SkinUI
