/*
 * Builds a control tree from skin markup loaded from a resource, a string or a file. Create loads
 * the document, registers the root's Image, Font, Default and MultiLanguage children with the
 * window manager when one is given, applies Window attributes, then hands the root to Parse. Parse
 * walks each level recursively: it makes controls from the built-in table or the callback,
 * attaches each to its parent container or as a cover, and applies default then element
 * attributes. Include elements run nested builders, bounded by a thread-local depth and build
 * budget, and a child under a non-container sets m_bFailed so that every level unwinds.
 */
#include "ui/framework/dialog_builder.h"

#include <algorithm>
#include <cwchar>
#include <memory>
#include <vector>

#include "ui/framework/button.h"
#include "ui/framework/combo.h"
#include "ui/framework/container.h"
#include "ui/framework/control.h"
#include "ui/framework/edit.h"
#include "ui/framework/label.h"
#include "ui/framework/option.h"
#include "ui/framework/progress.h"

namespace SkinUI {
namespace {

// Case-insensitive match with "true"; any other text, including "1" or "yes", reads as false.
bool BoolNoCase(const wchar_t* v) { return EqualsNoCase(v, L"true"); }

// MAKEINTRESOURCE packs an id below 0x10000 into the pointer value itself, so a pointer whose bits
// above the low 16 are all zero is an id, not a string; for example, MAKEINTRESOURCEW(101) is the
// address 101.
bool IsResourceId(const wchar_t* p) { return (reinterpret_cast<uintptr_t>(p) >> 16) == 0; }

// Include sources: at most this many characters.
constexpr size_t kMaxSource = 499;
// A file that includes itself (directly or through others) stops at this
// depth, and one Include element of the top level builds at most this many
// files in all (counts multiply along the nesting).
constexpr int kMaxIncludeDepth = 8;
constexpr int kMaxIncludeBuilds = 1024;
// Includes being built on this thread (the builder runs on the UI thread).
thread_local int g_includeDepth = 0;
// Reset to kMaxIncludeBuilds whenever an Include is met at depth 0, so one top-level Include
// shares this budget with everything it pulls in, at every level.
thread_local int g_includeBudget = 0;

}  // namespace

// Linear, case-insensitive scan of the table; each entry's lambda allocates a fresh control that
// the caller owns. Aliases such as Combo/ComboBox, VBox and HBox build the same class.
CControlUI* CDialogBuilder::CreateBuiltIn(const wchar_t* n) {
  struct Entry {
    const wchar_t* name;
    CControlUI* (*make)();
  };
  static const Entry kTable[] = {
      {L"Control", [] { return new CControlUI; }},
      {L"Container", [] { return static_cast<CControlUI*>(new CContainerUI); }},
      {L"Label", [] { return static_cast<CControlUI*>(new CLabelUI); }},
      {L"Text", [] { return static_cast<CControlUI*>(new CTextUI); }},
      {L"Button", [] { return static_cast<CControlUI*>(new CButtonUI); }},
      {L"Option", [] { return static_cast<CControlUI*>(new COptionUI); }},
      {L"CheckBox", [] { return static_cast<CControlUI*>(new CCheckBoxUI); }},
      {L"Progress", [] { return static_cast<CControlUI*>(new CProgressUI); }},
      {L"Edit", [] { return static_cast<CControlUI*>(new CEditUI); }},
      {L"Combo", [] { return static_cast<CControlUI*>(new CComboUI); }},
      {L"ComboBox", [] { return static_cast<CControlUI*>(new CComboUI); }},
      {L"ListLabelElement", [] { return static_cast<CControlUI*>(new CListLabelElementUI); }},
      {L"VerticalLayout", [] { return static_cast<CControlUI*>(new CVerticalLayoutUI); }},
      {L"VBox", [] { return static_cast<CControlUI*>(new CVerticalLayoutUI); }},
      {L"HorizontalLayout", [] { return static_cast<CControlUI*>(new CHorizontalLayoutUI); }},
      {L"HBox", [] { return static_cast<CControlUI*>(new CHorizontalLayoutUI); }},
      {L"TabLayout", [] { return static_cast<CControlUI*>(new CTabLayoutUI); }},
  };
  for (const Entry& e : kTable)
    if (EqualsNoCase(n, e.name)) return e.make();
  return nullptr;
}

CControlUI* CDialogBuilder::Create(const wchar_t* xml, const wchar_t* type,
                                   IDialogBuilderCallback* callback, CWindowManagerUI* manager,
                                   CControlUI* parent) {
  if (xml == nullptr) return nullptr;
  // Resource path: the document is read as UTF-8 from the resource DLL, and the type is remembered
  // so that Include sources in this document are later taken as numeric ids of the same type.
  if (IsResourceId(xml)) {
    if (type == nullptr) return nullptr;
    HINSTANCE module = CWindowManagerUI::GetResourceDll();
    HRSRC res = ::FindResourceW(module, xml, type);
    if (res == nullptr) return nullptr;
    HGLOBAL global = ::LoadResource(module, res);
    DWORD size = ::SizeofResource(module, res);
    const uint8_t* bytes = global ? static_cast<const uint8_t*>(::LockResource(global)) : nullptr;
    if (bytes == nullptr || size == 0) return nullptr;
    if (!m_xml.LoadFromMem(bytes, size, CXmlMarkup::XMLFILE_ENCODING_UTF8)) return nullptr;
    // A numeric type is kept as the id pointer; a string type is copied into m_sType so the
    // pointer stays valid after the caller's string is gone.
    if (IsResourceId(type)) {
      m_pstrType = type;
    } else {
      m_sType = type;
      m_pstrType = m_sType.c_str();
    }
  } else if (*xml == L'<') {
    if (!m_xml.Load(xml)) return nullptr;
  } else {
    if (!m_xml.LoadFromFile(xml, CXmlMarkup::XMLFILE_ENCODING_UTF8)) return nullptr;
  }
  return Create(callback, manager, parent);
}

CControlUI* CDialogBuilder::Create(IDialogBuilderCallback* callback, CWindowManagerUI* manager,
                                   CControlUI* parent) {
  // Reset on every build so that a builder reused for a second document does not inherit an
  // earlier failure.
  m_pCallback = callback;
  m_bFailed = false;
  CXmlMarkupNode root = m_xml.GetRoot();
  if (!root.IsValid()) return nullptr;

  // Resource elements are registered only when a manager is given; Parse skips them either way, so
  // they never become controls.
  if (manager != nullptr) {
    // Resources first, whatever their position among the children.
    for (CXmlMarkupNode node = root.GetChild(); node.IsValid(); node = node.GetSibling()) {
      const wchar_t* cls = node.GetName();
      int count = node.GetAttributeCount();
      if (EqualsNoCase(cls, L"Image")) {
        const wchar_t* name = L"";
        const wchar_t* restype = L"";
        DWORD mask = 0;
        bool useMask = false, shared = false;
        for (int i = 0; i < count; ++i) {
          const wchar_t* n = node.GetAttributeName(i);
          const wchar_t* v = node.GetAttributeValue(i);
          if (EqualsNoCase(n, L"name"))
            name = v;
          else if (EqualsNoCase(n, L"restype"))
            restype = v;
          else if (EqualsNoCase(n, L"mask")) {
            mask = ParseColor(v);
            useMask = true;
          } else if (EqualsNoCase(n, L"shared"))
            shared = BoolNoCase(v);
        }
        // An image without a name is ignored; the mask is passed as used only when the attribute
        // was present, so a mask of 0 differs from no mask.
        if (*name) manager->AddImage(name, restype, mask, useMask, shared);
      } else if (EqualsNoCase(cls, L"Font")) {
        int id = -1, size = 12;
        const wchar_t* face = L"";
        bool bold = false, underline = false, italic = false, isDefault = false, shared = false;
        for (int i = 0; i < count; ++i) {
          const wchar_t* n = node.GetAttributeName(i);
          const wchar_t* v = node.GetAttributeValue(i);
          if (EqualsNoCase(n, L"id"))
            id = ParseInt(v);
          else if (EqualsNoCase(n, L"name"))
            face = v;
          else if (EqualsNoCase(n, L"size"))
            size = ParseInt(v);
          else if (EqualsNoCase(n, L"bold"))
            bold = BoolNoCase(v);
          else if (EqualsNoCase(n, L"underline"))
            underline = BoolNoCase(v);
          else if (EqualsNoCase(n, L"italic"))
            italic = BoolNoCase(v);
          else if (EqualsNoCase(n, L"default"))
            isDefault = BoolNoCase(v);
          else if (EqualsNoCase(n, L"shared"))
            shared = BoolNoCase(v);
        }
        // A Font needs a non-negative id and a face name; its size is 12 when absent, and
        // default="true" also makes it the manager's default font.
        if (id >= 0 && *face) {
          manager->AddFont(id, face, size, bold, underline, italic, shared);
          if (isDefault) manager->SetDefaultFont(face, size, bold, underline, italic, shared);
        }
      } else if (EqualsNoCase(cls, L"Default")) {
        const wchar_t* name = L"";
        const wchar_t* value = L"";
        bool shared = false;
        for (int i = 0; i < count; ++i) {
          const wchar_t* n = node.GetAttributeName(i);
          const wchar_t* v = node.GetAttributeValue(i);
          if (EqualsNoCase(n, L"name"))
            name = v;
          else if (EqualsNoCase(n, L"value"))
            value = v;
          else if (EqualsNoCase(n, L"shared"))
            shared = BoolNoCase(v);
        }
        if (*name) manager->AddDefaultAttributeList(name, value, shared);
      } else if (EqualsNoCase(cls, L"MultiLanguage")) {
        int id = -1;
        const wchar_t* value = L"";
        for (int i = 0; i < count; ++i) {
          const wchar_t* n = node.GetAttributeName(i);
          const wchar_t* v = node.GetAttributeValue(i);
          if (EqualsNoCase(n, L"id"))
            id = ParseInt(v);
          else if (EqualsNoCase(n, L"value"))
            value = v;
        }
        // The string goes into a table reached through the window manager class, not through this
        // manager instance.
        if (id >= 0 && *value) CWindowManagerUI::AddMultiLanguageString(id, value);
      }
    }
    // Window attributes need a paint window; without one they are left to the caller.
    if (EqualsNoCase(root.GetName(), L"Window") && manager->GetPaintWindow() != nullptr) {
      int count = root.GetAttributeCount();
      for (int i = 0; i < count; ++i)
        manager->SetWindowAttribute(root.GetAttributeName(i), root.GetAttributeValue(i));
    }
  }
  return Parse(&root, parent, manager);
}

// For offscreen use the Window attributes are applied by the caller (see
// the render tool); with a window they are applied above.

CControlUI* CDialogBuilder::Parse(CXmlMarkupNode* parentNode, CControlUI* parent,
                                  CWindowManagerUI* manager) {
  CControlUI* first = nullptr;
  for (CXmlMarkupNode node = parentNode->GetChild(); node.IsValid(); node = node.GetSibling()) {
    const wchar_t* cls = node.GetName();
    if (EqualsNoCase(cls, L"Image") || EqualsNoCase(cls, L"Font") ||
        EqualsNoCase(cls, L"Default") || EqualsNoCase(cls, L"MultiLanguage"))
      continue;
    // Include builds another skin into the same parent, count times, with a fresh builder for each
    // build.
    if (EqualsNoCase(cls, L"Include")) {
      if (!node.HasAttributes()) continue;
      int count = 1;
      wchar_t source[kMaxSource + 1] = {};
      wchar_t number[32] = {};
      // count is 1 when absent; a count of 0 or below builds nothing. Each build uses one unit of
      // the shared budget, so count=3 at the top level leaves 1021.
      if (node.GetAttributeValue(L"count", number, 32)) count = ParseInt(number);
      if (!node.GetAttributeValue(L"source", source, kMaxSource + 1)) continue;
      // An empty source, or nesting already at kMaxIncludeDepth, is skipped without a build; this
      // stops self-inclusion after eight levels.
      if (source[0] == 0 || g_includeDepth >= kMaxIncludeDepth) continue;
      if (g_includeDepth == 0) g_includeBudget = kMaxIncludeBuilds;
      ++g_includeDepth;
      for (int i = 0; i < count && g_includeBudget > 0; ++i) {
        --g_includeBudget;
        CDialogBuilder builder;
        // A resource-loaded document takes the source as a numeric id of the same type; an id
        // outside 1..0xFFFF ends the loop, since MAKEINTRESOURCE cannot carry it.
        if (m_pstrType != nullptr) {
          int id = ParseInt(source);
          if (id <= 0 || id >= 0x10000) break;
          builder.Create(MAKEINTRESOURCEW(id), m_pstrType, m_pCallback, manager, parent);
        } else {
          // The nested builder attaches what it builds to parent itself through its own Parse, so
          // its return value is not needed here.
          builder.Create(source, nullptr, m_pCallback, manager, parent);
        }
      }
      // The depth is restored whether the loop finished, ran out of budget or broke.
      --g_includeDepth;
      continue;
    }
    // TreeNode elements belong to tree views, which this framework omits.
    if (EqualsNoCase(cls, L"TreeNode")) continue;

    // Built-in names are tried before the callback, so the callback only supplies names the table
    // does not hold.
    std::unique_ptr<CControlUI> control(CreateBuiltIn(cls));
    if (!control && m_pCallback != nullptr) control.reset(m_pCallback->CreateControl(cls));
    if (!control) continue;  // unknown: the element and its subtree are skipped

    // Children are built before the control is attached or given attributes; if a failure deeper
    // down breaks out here, the unique_ptr frees the partly built control.
    if (node.HasChildren()) {
      Parse(&node, control.get(), manager);
      if (m_bFailed) break;
    }

    CControlUI* raw = control.get();
    if (parent != nullptr) {
      // Only the exact text "true" makes a cover; the parent owns the cover, which is not one of
      // its children.
      const wchar_t* cover = node.GetAttributeValue(L"cover");
      if (cover != nullptr && std::wcscmp(cover, L"true") == 0) {
        parent->SetCover(control.release());
      } else {
        // A parent is checked by interface rather than by class, so any control that answers
        // IContainer can hold children.
        auto* container = static_cast<CContainerUI*>(parent->GetInterface(L"IContainer"));
        if (container == nullptr) {
          m_bFailed = true;  // a child where no child can go: the build fails
          break;
        }
        if (!container->Add(raw)) continue;  // destroyed by the owner above
        control.release();
      }
    }
    // The manager is set only while attributes are applied, so that defaults, fonts and images can
    // be resolved. The default list for the element name goes first, so the element's own
    // attributes override it. Afterwards the control is left with just its parent.
    if (manager != nullptr) {
      raw->SetManager(manager, nullptr, false);
      if (const wchar_t* defaults = manager->GetDefaultAttributeList(cls))
        raw->ApplyAttributeList(defaults);
      int count = node.GetAttributeCount();
      for (int i = 0; i < count; ++i)
        raw->SetAttribute(node.GetAttributeName(i), node.GetAttributeValue(i));
      raw->SetManager(nullptr, parent, false);
    }
    // first is the first control of this level and is returned whether or not it was attached to
    // parent.
    if (first == nullptr) first = raw;
    if (parent == nullptr && control) {
      // A top-level control: the caller takes it (only the first one is
      // returned; later ones have nowhere to go).
      if (raw == first) control.release();
    }
  }
  // A failure propagates upward: each level sees m_bFailed and stops. Only a top-level first is
  // deleted here, because attached controls belong to their parent.
  if (m_bFailed) {
    if (parent == nullptr) delete first;  // nobody else owns it
    return nullptr;
  }
  return first;
}

// The message and location describe the markup parser's most recent load error.
void CDialogBuilder::GetLastErrorMessage(wchar_t* message, size_t max) const {
  m_xml.GetLastErrorMessage(message, max);
}

void CDialogBuilder::GetLastErrorLocation(wchar_t* location, size_t max) const {
  m_xml.GetLastErrorLocation(location, max);
}

}  // namespace SkinUI
