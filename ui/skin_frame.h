#pragma once
// CSkinFrame: the installer's window base. A skinned window built from one
// file of the embedded skin, with the drop shadow its skin asks for, whose
// Escape key does nothing. UI thread only.

#include <string>

#include "ui/framework/window_base.h"
#include "ui/framework/wnd_shadow.h"

namespace SkinUI {

// Where a window's skin comes from.
struct SkinFrameDescriptor {
  int resourceType = WindowImplBase::UILIB_ZIPRESOURCE;  // 1 file .. 4 archive resource
  UINT resourceId = 147;                                 // of type "ZIPRES"
  std::wstring skinFolder;
  std::wstring skinFile;         // e.g. "MessageBox2Wnd.xml"
  std::wstring windowClassName;  // e.g. "MessageBox2Wnd"
};

// Creates the installer's own controls ("SequenceLabel", "SequenceButton")
// for the dialog builder; windows and offscreen renders use the same one.
class CSkinControlFactory : public IDialogBuilderCallback {
 public:
  CControlUI* CreateControl(const wchar_t* className) override;
};

class CSkinFrame : public WindowImplBase {
 public:
  explicit CSkinFrame(const SkinFrameDescriptor& descriptor) : m_Descriptor(descriptor) {}

  // Clears the caption and maximise-box styles and creates the shadow when
  // the skin's Window element has showshadow="true".
  void InitWindow() override;
  // Escape is swallowed; the rest as the base.
  LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& handled) override;
  // The image-sequence controls ("SequenceLabel", "SequenceButton").
  CControlUI* CreateControl(const wchar_t* className) override;

  CWndShadow& GetShadow() { return m_Shadow; }

 protected:
  // The shadow follows the window's new DPI.
  LRESULT OnDpiChanged(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& handled) override;
  const wchar_t* GetWindowClassName() const override {
    return m_Descriptor.windowClassName.c_str();
  }
  std::wstring GetSkinFolder() override { return m_Descriptor.skinFolder; }
  std::wstring GetSkinFile() override { return m_Descriptor.skinFile; }
  int GetResourceType() const override { return m_Descriptor.resourceType; }
  UINT GetResourceID() const override { return m_Descriptor.resourceId; }

  SkinFrameDescriptor m_Descriptor;
  CWndShadow m_Shadow;
};

}  // namespace SkinUI
