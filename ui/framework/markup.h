#pragma once
// The skin markup: an XML-like document parsed in place into one wide buffer.
// Names, attribute values and element texts become zero-terminated strings
// inside that buffer, so every pointer handed out lives as long as the
// document and is invalidated by the next Load or Release.
// Needs no Windows call except the ANSI code page conversion (encoding 2).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace SkinUI {

class CXmlMarkup;

// At most this many attributes of one element are visible.
constexpr int kMaxXmlAttributes = 64;

class CXmlMarkupNode {
 public:
  CXmlMarkupNode() = default;
  CXmlMarkupNode(CXmlMarkup* owner, int pos) : m_Owner(owner), m_Pos(pos) {}

  bool IsValid() const { return m_Owner != nullptr; }
  CXmlMarkupNode GetParent();
  CXmlMarkupNode GetSibling();
  CXmlMarkupNode GetChild();
  bool HasChildren() const;
  bool HasSiblings() const;

  // Null for an invalid node.
  const wchar_t* GetName() const;
  const wchar_t* GetValue() const;

  bool HasAttributes();
  int GetAttributeCount();
  // Empty text for an index out of range.
  const wchar_t* GetAttributeName(int index);
  const wchar_t* GetAttributeValue(int index);
  // Exact (case-sensitive) name; the first match. Null when absent.
  const wchar_t* GetAttributeValue(const wchar_t* name);
  // Copies at most max-1 characters and always terminates (max > 0).
  bool GetAttributeValue(const wchar_t* name, wchar_t* buffer, size_t max);

 private:
  void MapAttributes();

  CXmlMarkup* m_Owner = nullptr;
  int m_Pos = 0;
  bool m_Mapped = false;
  int m_AttributeCount = 0;
  struct Attribute {
    uint32_t name;
    uint32_t value;
  };
  Attribute m_Attributes[kMaxXmlAttributes] = {};
};

class CXmlMarkup {
 public:
  enum Encoding {
    XMLFILE_ENCODING_UTF8 = 0,
    XMLFILE_ENCODING_UNICODE = 1,
    XMLFILE_ENCODING_ASNI = 2
  };

  CXmlMarkup() = default;
  explicit CXmlMarkup(const wchar_t* xml) { Load(xml); }
  CXmlMarkup(const CXmlMarkup&) = delete;
  CXmlMarkup& operator=(const CXmlMarkup&) = delete;

  bool Load(const wchar_t* xml);
  bool LoadFromMem(const uint8_t* bytes, size_t size, int encoding = XMLFILE_ENCODING_UTF8);
  // Reads the file through the framework's resource settings (loose file or
  // skin archive). Defined with the window manager, which owns them.
  bool LoadFromFile(const wchar_t* name, int encoding = XMLFILE_ENCODING_UTF8);
  void Release();
  bool IsValid() const { return !m_Elements.empty(); }

  void SetPreserveWhitespace(bool preserve = true) { m_PreserveWhitespace = preserve; }
  // Copy at most max-1 characters and always terminate (max > 0).
  void GetLastErrorMessage(wchar_t* message, size_t max) const;
  void GetLastErrorLocation(wchar_t* location, size_t max) const;
  const wchar_t* GetLastErrorMessage() const { return m_ErrorMessage; }
  const wchar_t* GetLastErrorLocation() const { return m_ErrorLocation; }
  // For the loaders above the parser (file and archive failures).
  void SetError(const wchar_t* message);

  CXmlMarkupNode GetRoot();

 private:
  friend class CXmlMarkupNode;
  struct Element {
    uint32_t start;   // offset of the name
    uint32_t child;   // first child, 0 = none
    uint32_t next;    // next sibling, 0 = none
    uint32_t parent;  // 0 = the dummy root
    uint32_t data;    // offset of the element's text
  };

  bool Parse();
  bool ParseList(wchar_t*& text, uint32_t parent, int depth);
  bool ParseAttributes(wchar_t*& text);
  bool ParseData(wchar_t*& text, wchar_t*& dest, wchar_t end);
  void ParseMetaChar(wchar_t*& text, wchar_t*& dest);
  uint32_t ReserveElement();
  bool Failed(const wchar_t* message, const wchar_t* location);
  uint32_t Offset(const wchar_t* p) const { return static_cast<uint32_t>(p - m_Text.get()); }
  // A text buffer of length + 1 characters, terminated, otherwise not
  // initialised (the caller fills it).
  wchar_t* AllocateText(size_t length);

  std::unique_ptr<wchar_t[]> m_Text;  // always ends with a terminator once loaded
  std::vector<Element> m_Elements;
  wchar_t m_ErrorMessage[100] = {};
  wchar_t m_ErrorLocation[50] = {};
  bool m_PreserveWhitespace = true;
};

// UTF-8 to UTF-16 code units (stored in wchar_t on every platform); each
// malformed sequence becomes U+FFFD, as the system conversion does.
std::wstring Utf8BytesToUtf16(const uint8_t* bytes, size_t size);

}  // namespace SkinUI
