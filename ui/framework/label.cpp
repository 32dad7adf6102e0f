/*
 * CLabelUI turns skin attributes into a DrawText style mask, a font index, colours, text padding
 * and a stored map of text-effect settings, calling Invalidate after most changes. Painting picks
 * the colour: the disabled colour or the window's default when the control is disabled, the
 * window's default font colour when the colour is 0. It then draws the text, with its "%{id}"
 * tokens replaced, inside the item rectangle less the DPI-scaled padding. CTextUI differs only in
 * its starting style mask and its interface name.
 */
#include "ui/framework/label.h"

namespace SkinUI {

// DT_LEFT and DT_TOP are zero flags, so the default is left-aligned, vertically centred,
// single-line text.
CLabelUI::CLabelUI() : m_uTextStyle(DT_VCENTER | DT_SINGLELINE) {}

void* CLabelUI::GetInterface(const std::wstring& name) {
  if (name == L"Label") return this;
  return CControlUI::GetInterface(name);
}

void CLabelUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  const wchar_t* v = value.c_str();
  // Each word clears the other two horizontal flags, so the last match wins: "left right" ends as
  // DT_RIGHT. Matching is by substring.
  if (name == L"align") {
    // Every word found is applied, in this order.
    if (value.find(L"left") != std::wstring::npos) {
      m_uTextStyle &= ~(DT_CENTER | DT_RIGHT);
      m_uTextStyle |= DT_LEFT;
    }
    if (value.find(L"center") != std::wstring::npos) {
      m_uTextStyle &= ~(DT_LEFT | DT_RIGHT);
      m_uTextStyle |= DT_CENTER;
    }
    if (value.find(L"right") != std::wstring::npos) {
      m_uTextStyle &= ~(DT_LEFT | DT_CENTER);
      m_uTextStyle |= DT_RIGHT;
    }
    Invalidate();
  } else if (name == L"valign") {
    // Substring match: "vcenter" sets DT_VCENTER, while a plain "center" matches none of these
    // words.
    if (value.find(L"top") != std::wstring::npos) {
      m_uTextStyle &= ~(DT_BOTTOM | DT_VCENTER);
      m_uTextStyle |= DT_TOP;
    }
    if (value.find(L"vcenter") != std::wstring::npos) {
      m_uTextStyle &= ~(DT_TOP | DT_BOTTOM);
      m_uTextStyle |= DT_VCENTER;
    }
    if (value.find(L"bottom") != std::wstring::npos) {
      m_uTextStyle &= ~(DT_TOP | DT_VCENTER);
      m_uTextStyle |= DT_BOTTOM;
    }
    Invalidate();
  } else if (name == L"endellipsis") {
    if (ParseBool(v))
      m_uTextStyle |= DT_END_ELLIPSIS;
    else
      m_uTextStyle &= ~DT_END_ELLIPSIS;
    Invalidate();
  } else if (name == L"font") {
    SetFont(ParseInt(v));
  } else if (name == L"textcolor") {
    SetTextColor(ParseColor(v));
  } else if (name == L"disabledtextcolor") {
    m_dwDisabledTextColor = ParseColor(v);
    Invalidate();
  } else if (name == L"textpadding") {
    m_rcTextPadding = ParseRect(v);
    Invalidate();
  } else if (name == L"multiline") {
    // Word breaking and single-line mode exclude each other, so each branch sets one and clears
    // the other.
    if (ParseBool(v)) {
      m_uTextStyle &= ~DT_SINGLELINE;
      m_uTextStyle |= DT_WORDBREAK;
    } else {
      m_uTextStyle &= ~DT_WORDBREAK;
      m_uTextStyle |= DT_SINGLELINE;
    }
    Invalidate();
  } else if (name == L"showhtml") {
    // Only stored; it does not repaint.
    m_bShowHtml = ParseBool(v);
  } else if (name == L"enabledeffect" || name == L"enabledluminous" || name == L"luminousfuzzy" ||
             name == L"gradientangle" || name == L"enabledstroke" || name == L"enabledshadow" ||
             name == L"gradientlength" || name == L"shadowoffset" || name == L"textcolor1" ||
             name == L"textshadowcolora" || name == L"textshadowcolorb" || name == L"strokecolor") {
    // Stored raw by name and never parsed here; a repeated name overwrites the earlier value.
    m_mEffects[name] = value;
  } else {
    CControlUI::SetAttribute(name, value);
  }
}

std::wstring CLabelUI::GetDisplayText() const {
  // Each token id is looked up through the window manager, which fills `text` for that id.
  return ReplaceLanguageTokens(m_sText, [](int id, std::wstring& text) {
    return CWindowManagerUI::GetMultiLanguageString(id, text);
  });
}

void CLabelUI::PaintTextWithColor(HDC dc, DWORD color) {
  if (m_sText.empty() || m_pManager == nullptr) return;
  // A colour value of 0 means unset, so it is never drawn as such.
  if (color == 0) color = m_pManager->GetDefaultFontColor();
  // Padding is kept unscaled and scaled at paint time: item {0,0,100,20} with padding {4,2,4,2} at
  // 1x gives {4,2,96,18}.
  const Rect pad = GetDpiScale()(m_rcTextPadding);
  Rect rc{m_rcItem.left + pad.left, m_rcItem.top + pad.top, m_rcItem.right - pad.right,
          m_rcItem.bottom - pad.bottom};
  Render::DrawText(dc, m_pManager, rc, GetDisplayText(), color, m_iFont, m_uTextStyle);
}

void CLabelUI::PaintText(HDC dc) {
  if (m_pManager == nullptr) return;
  if (IsEnabled()) {
    PaintTextWithColor(dc, m_dwTextColor);
  } else {
    PaintTextWithColor(dc, m_dwDisabledTextColor != 0 ? m_dwDisabledTextColor
                                                      : m_pManager->GetDefaultDisabledColor());
  }
}

// Replaces the whole mask, dropping DT_SINGLELINE and DT_VCENTER, so the text wraps from the top
// left.
CTextUI::CTextUI() { m_uTextStyle = DT_WORDBREAK; }

void* CTextUI::GetInterface(const std::wstring& name) {
  if (name == L"Text") return this;
  return CLabelUI::GetInterface(name);
}

}  // namespace SkinUI
