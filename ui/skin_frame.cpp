/*
 * Sets up the skinned installer window. At init it removes the caption and maximise-box styles
 * and, only when the skin's shadow attributes read successfully, creates and configures the drop
 * shadow at the window's current DPI. Escape keys are swallowed unless the focused child wants
 * them. DPI changes go to the base first and then to the shadow. Controls named in the skin are
 * created through CSkinControlFactory.
 */
#include "ui/skin_frame.h"

#include <cwchar>

#include "ui/framework/sequence_controls.h"
#include "ui/framework/shadow_attributes.h"

namespace SkinUI {

void CSkinFrame::InitWindow() {
  LONG style = ::GetWindowLongW(m_hWnd, GWL_STYLE);
  ::SetWindowLongW(m_hWnd, GWL_STYLE, style & ~(WS_CAPTION | WS_MAXIMIZEBOX));

  ShadowSettings settings;
  ShadowImageSettings image;
  auto attribute = [this](const wchar_t* name) { return m_pm.GetWindowCustomAttribute(name); };
  // When the attributes cannot be read the shadow is never created, and none of the settings below
  // are applied.
  if (!ReadShadowAttributes(attribute, &settings, &image)) return;
  m_Shadow.SetDpi(m_pm.GetDpi());
  m_Shadow.Create(m_hWnd);
  // An empty image file name means no image is set; the size, sharpness, darkness, offset and
  // colour below are set either way.
  if (!image.file.empty()) m_Shadow.SetImage(image.file, image.corner, image.holeOffset);
  m_Shadow.SetSize(settings.size());
  m_Shadow.SetSharpness(settings.sharpness());
  m_Shadow.SetDarkness(settings.darkness());
  m_Shadow.SetPosition(settings.x_offset(), settings.y_offset());
  m_Shadow.SetColor(settings.color());
}

LRESULT CSkinFrame::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& handled) {
  // A focused child that wants Escape still gets it through the base handler; otherwise the key is
  // marked handled here and goes no further.
  if (uMsg == WM_KEYDOWN && wParam == VK_ESCAPE && !FocusedChildWantsKey(uMsg, wParam, lParam)) {
    handled = true;
    return TRUE;
  }
  return WindowImplBase::MessageHandler(uMsg, wParam, lParam, handled);
}

LRESULT CSkinFrame::OnDpiChanged(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  // The base runs first, so m_pm already reports the new DPI when the shadow reads it.
  const LRESULT result = WindowImplBase::OnDpiChanged(uMsg, wParam, lParam, handled);
  m_Shadow.SetDpi(m_pm.GetDpi());
  return result;
}

CControlUI* CSkinFrame::CreateControl(const wchar_t* className) {
  CSkinControlFactory factory;
  return factory.CreateControl(className);
}

CControlUI* CSkinControlFactory::CreateControl(const wchar_t* className) {
  // A null name or any other name gives nullptr; names are compared case-sensitively.
  if (className == nullptr) return nullptr;
  if (std::wcscmp(className, L"SequenceLabel") == 0) return new CSequenceLabelUI;
  if (std::wcscmp(className, L"SequenceButton") == 0) return new CSequenceButtonUI;
  return nullptr;
}

}  // namespace SkinUI
