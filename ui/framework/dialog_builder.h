#pragma once
// CDialogBuilder: turns a skin file into a tree of controls. A local object
// of the code that creates a window; runs on the UI thread.

#include <windows.h>

#include <string>

#include "ui/framework/markup.h"

namespace SkinUI {

class CControlUI;
class CWindowManagerUI;

class IDialogBuilderCallback {
 public:
  // A control for an element name the builder does not know, or null.
  virtual CControlUI* CreateControl(const wchar_t* className) = 0;

 protected:
  ~IDialogBuilderCallback() = default;
};

class CDialogBuilder {
 public:
  // `xml`: markup text (begins with "<"), a file name, or with `type` set a
  // numeric resource id (given as MAKEINTRESOURCE) of that resource type.
  CControlUI* Create(const wchar_t* xml, const wchar_t* type = nullptr,
                     IDialogBuilderCallback* callback = nullptr,
                     CWindowManagerUI* manager = nullptr, CControlUI* parent = nullptr);
  // Builds from the document already loaded.
  CControlUI* Create(IDialogBuilderCallback* callback = nullptr,
                     CWindowManagerUI* manager = nullptr, CControlUI* parent = nullptr);

  CXmlMarkup* GetMarkup() { return &m_xml; }
  void GetLastErrorMessage(wchar_t* message, size_t max) const;
  void GetLastErrorLocation(wchar_t* location, size_t max) const;

 private:
  CControlUI* Parse(CXmlMarkupNode* parentNode, CControlUI* parent, CWindowManagerUI* manager);
  // A control of the element table, or null for names it does not hold.
  static CControlUI* CreateBuiltIn(const wchar_t* name);

  CXmlMarkup m_xml;
  IDialogBuilderCallback* m_pCallback = nullptr;
  bool m_bFailed = false;               // a control under a parent that cannot hold it
  const wchar_t* m_pstrType = nullptr;  // resource type, or null
  std::wstring m_sType;                 // storage when the type is a string
};

}  // namespace SkinUI
