/*
 * Parses skin markup in place. Load and LoadFromMem convert the input to one terminated UTF-16
 * buffer, and Parse then walks it with ParseList, ParseAttributes and ParseData, writing zeros
 * into it so that names, values and texts end where they stand. Each element is recorded as
 * offsets and index links in m_Elements, and index 0 is a dummy, so a link of 0 means none. A
 * CXmlMarkupNode turns those offsets into pointers and, on first use, finds its attributes by
 * scanning between the element's name and its text. On failure the buffer and elements are
 * released, but the error message and location remain readable.
 */
#include "ui/framework/markup.h"

#include <cwctype>
#include <cstring>
#include <cwchar>

#ifdef _WIN32
#include <windows.h>
#endif

namespace SkinUI {
namespace {

// Deeper nesting would exhaust the parser's stack; no skin comes close.
constexpr int kMaxDepth = 256;

// Codes 1 to 32: the terminator (and the zeros the parser writes) is never
// white space, so no scan can run past the end of the text.
inline bool IsBlank(wchar_t c) { return c > 0 && c <= 32; }

inline void SkipWhitespace(wchar_t*& p) {
  while (IsBlank(*p)) ++p;
}
inline void SkipWhitespace(const wchar_t*& p) {
  while (IsBlank(*p)) ++p;
}

// ASCII letters, digits, '_' and ':' only, so '-' and '.' end a name; iswalnum follows the current
// C locale.
inline bool IsIdentifierChar(wchar_t c) {
  if (c < 0x80) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
           c == L'_' || c == L':';
  }
  return std::iswalnum(static_cast<wint_t>(c)) != 0;  // letters of other scripts
}

inline void SkipIdentifier(wchar_t*& p) {
  while (IsIdentifierChar(*p)) ++p;
}

// Copies at most max-1 characters and always terminates; a null source gives an empty string.
void CopyBounded(wchar_t* out, size_t max, const wchar_t* in) {
  if (out == nullptr || max == 0) return;
  size_t i = 0;
  if (in != nullptr) {
    for (; i + 1 < max && in[i] != 0; ++i) out[i] = in[i];
  }
  out[i] = 0;
}

// Returned for out-of-range attribute indexes and used in place of a null Load argument.
const wchar_t kEmpty[] = L"";

}  // namespace

std::wstring Utf8BytesToUtf16(const uint8_t* s, size_t n) {
  std::wstring out;
  out.reserve(n);
  size_t i = 0;
  while (i < n) {
    // The lead byte sets how many continuation bytes follow and the least value the sequence may
    // encode, so an overlong form can be refused.
    uint32_t c = s[i];
    int extra = 0;
    uint32_t min = 0;
    if (c < 0x80) {
      out.push_back(static_cast<wchar_t>(c));
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1, c &= 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, c &= 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, c &= 0x07, min = 0x10000;
    } else {
      // A stray continuation byte or a lead byte of 0xF8 and up gives one U+FFFD for that byte.
      out.push_back(static_cast<wchar_t>(0xFFFD));
      ++i;
      continue;
    }
    // j counts the bytes consumed, the lead byte included; for example E2 82 AC builds 0x2 then
    // 0x82 then 0x20AC.
    size_t j = 1;
    for (; j <= static_cast<size_t>(extra); ++j) {
      if (i + j >= n || (s[i + j] & 0xC0) != 0x80) break;
      c = (c << 6) | (s[i + j] & 0x3F);
    }
    // Refused: truncated sequences, overlong ones (C0 80 decodes to 0, below 0x80), values over
    // U+10FFFF, and surrogate values.
    if (j <= static_cast<size_t>(extra) || c < min || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) {
      out.push_back(static_cast<wchar_t>(0xFFFD));
      i += j;  // resume at the first byte that did not continue the sequence
      continue;
    }
    i += j;
    // Split into a surrogate pair: U+1F600 less 0x10000 is 0xF600, giving D83D and DE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<wchar_t>(c));
    }
  }
  return out;
}

// ---- CXmlMarkupNode ----

CXmlMarkupNode CXmlMarkupNode::GetParent() {
  // Top-level elements have parent 0, so they report no parent.
  if (!IsValid()) return {};
  uint32_t i = m_Owner->m_Elements[m_Pos].parent;
  if (i == 0) return {};
  return CXmlMarkupNode(m_Owner, static_cast<int>(i));
}

CXmlMarkupNode CXmlMarkupNode::GetSibling() {
  if (!IsValid()) return {};
  uint32_t i = m_Owner->m_Elements[m_Pos].next;
  if (i == 0) return {};
  return CXmlMarkupNode(m_Owner, static_cast<int>(i));
}

CXmlMarkupNode CXmlMarkupNode::GetChild() {
  if (!IsValid()) return {};
  uint32_t i = m_Owner->m_Elements[m_Pos].child;
  if (i == 0) return {};
  return CXmlMarkupNode(m_Owner, static_cast<int>(i));
}

bool CXmlMarkupNode::HasChildren() const {
  return IsValid() && m_Owner->m_Elements[m_Pos].child != 0;
}

bool CXmlMarkupNode::HasSiblings() const {
  return IsValid() && m_Owner->m_Elements[m_Pos].next != 0;
}

const wchar_t* CXmlMarkupNode::GetName() const {
  if (!IsValid()) return nullptr;
  return m_Owner->m_Text.get() + m_Owner->m_Elements[m_Pos].start;
}

// For "<a/>" this points at the zero written over the '/', so it is empty; otherwise it is the
// text between '>' and the first child or the closing tag.
const wchar_t* CXmlMarkupNode::GetValue() const {
  if (!IsValid()) return nullptr;
  return m_Owner->m_Text.get() + m_Owner->m_Elements[m_Pos].data;
}

// After parsing, each attribute reads as a terminated name, optional blanks, a quote, then the
// terminated value, so the scan hops from zero to zero. It stops at the element's text offset or
// after kMaxXmlAttributes entries.
void CXmlMarkupNode::MapAttributes() {
  m_Mapped = true;
  m_AttributeCount = 0;
  const wchar_t* base = m_Owner->m_Text.get();
  const CXmlMarkup::Element& el = m_Owner->m_Elements[m_Pos];
  const wchar_t* end = base + el.data;
  const wchar_t* p = base + el.start;
  // Skips the element name and its terminator.
  p += std::wcslen(p) + 1;
  while (p < end && m_AttributeCount < kMaxXmlAttributes) {
    SkipWhitespace(p);
    // The end of the start tag: ">" (or "/" of "/>", already a terminator).
    if (p >= end || *p == 0 || *p == L'>' || *p == L'/') return;
    const wchar_t* name = p;
    p += std::wcslen(p) + 1;
    if (p >= end) return;
    SkipWhitespace(p);
    // Anything but a quote after the name ends the mapping.
    if (*p != L'"') return;
    ++p;
    m_Attributes[m_AttributeCount].name = static_cast<uint32_t>(name - base);
    m_Attributes[m_AttributeCount].value = static_cast<uint32_t>(p - base);
    ++m_AttributeCount;
    p += std::wcslen(p) + 1;
  }
}

bool CXmlMarkupNode::HasAttributes() { return GetAttributeCount() > 0; }

int CXmlMarkupNode::GetAttributeCount() {
  if (!IsValid()) return 0;
  if (!m_Mapped) MapAttributes();
  return m_AttributeCount;
}

// Out of range gives empty text, but an invalid node gives null.
const wchar_t* CXmlMarkupNode::GetAttributeName(int index) {
  if (!IsValid()) return nullptr;
  if (index < 0 || index >= GetAttributeCount()) return kEmpty;
  return m_Owner->m_Text.get() + m_Attributes[index].name;
}

const wchar_t* CXmlMarkupNode::GetAttributeValue(int index) {
  if (!IsValid()) return nullptr;
  if (index < 0 || index >= GetAttributeCount()) return kEmpty;
  return m_Owner->m_Text.get() + m_Attributes[index].value;
}

const wchar_t* CXmlMarkupNode::GetAttributeValue(const wchar_t* name) {
  if (!IsValid() || name == nullptr) return nullptr;
  int count = GetAttributeCount();
  const wchar_t* base = m_Owner->m_Text.get();
  for (int i = 0; i < count; ++i) {
    if (std::wcscmp(base + m_Attributes[i].name, name) == 0) return base + m_Attributes[i].value;
  }
  return nullptr;
}

// Returns false and leaves the buffer untouched when the attribute is absent.
bool CXmlMarkupNode::GetAttributeValue(const wchar_t* name, wchar_t* buffer, size_t max) {
  const wchar_t* value = GetAttributeValue(name);
  if (value == nullptr) return false;
  CopyBounded(buffer, max, value);
  return true;
}

// ---- CXmlMarkup ----

void CXmlMarkup::Release() {
  // Afterwards IsValid is false; the error message is left as it was.
  m_Text.reset();
  m_Elements.clear();
  m_Elements.shrink_to_fit();
}

// Clears the location, which belongs only to parser errors.
void CXmlMarkup::SetError(const wchar_t* message) {
  CopyBounded(m_ErrorMessage, 100, message);
  m_ErrorLocation[0] = 0;
}

void CXmlMarkup::GetLastErrorMessage(wchar_t* message, size_t max) const {
  CopyBounded(message, max, m_ErrorMessage);
}

void CXmlMarkup::GetLastErrorLocation(wchar_t* location, size_t max) const {
  CopyBounded(location, max, m_ErrorLocation);
}

// With only the dummy element, nothing was parsed, so there is no root.
CXmlMarkupNode CXmlMarkup::GetRoot() {
  if (m_Elements.size() < 2) return {};
  return CXmlMarkupNode(this, 1);
}

// Empty (or null) text parses successfully and gives a valid document with an invalid root.
bool CXmlMarkup::Load(const wchar_t* xml) {
  Release();
  if (xml == nullptr) xml = kEmpty;
  size_t n = std::wcslen(xml);
  std::memcpy(AllocateText(n), xml, n * sizeof(wchar_t));
  bool ok = Parse();
  if (!ok) Release();
  return ok;
}

bool CXmlMarkup::LoadFromMem(const uint8_t* bytes, size_t size, int encoding) {
  Release();
  std::wstring text;
  if (bytes == nullptr) size = 0;
  if (encoding == XMLFILE_ENCODING_UTF8) {
    if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
      bytes += 3;
      size -= 3;
    }
#ifdef _WIN32
    // The system conversion, straight into the parser's buffer.
    if (size > 0 && size <= 0x7FFFFFFF) {
      int len = ::MultiByteToWideChar(CP_UTF8, 0, reinterpret_cast<const char*>(bytes),
                                      static_cast<int>(size), nullptr, 0);
      if (len > 0) {
        ::MultiByteToWideChar(CP_UTF8, 0, reinterpret_cast<const char*>(bytes),
                              static_cast<int>(size), AllocateText(static_cast<size_t>(len)), len);
      }
    }
    if (!m_Text) AllocateText(0);
    bool ok = Parse();
    if (!ok) Release();
    return ok;
#else
    text = Utf8BytesToUtf16(bytes, size);
#endif
  } else if (encoding == XMLFILE_ENCODING_ASNI) {
#ifdef _WIN32
    if (size > 0 && size <= 0x7FFFFFFF) {
      int len = ::MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char*>(bytes),
                                      static_cast<int>(size), nullptr, 0);
      if (len > 0) {
        text.resize(static_cast<size_t>(len));
        ::MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char*>(bytes),
                              static_cast<int>(size), &text[0], len);
      }
    }
#else
    text.assign(bytes, bytes + size);  // Latin-1 stands in for the code page
#endif
  } else {
    // The UTF-16 encoding (and any other encoding value) needs a byte-order mark: FF FE for
    // little-endian, FE FF for big-endian.
    if (size < 2 ||
        !((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
      SetError(L"Expected start tag");
      return false;
    }
    bool swap = bytes[0] == 0xFE;
    // A trailing odd byte is dropped; with FF FE, the bytes 3C 00 give '<'.
    for (size_t i = 2; i + 1 < size; i += 2) {
      uint16_t lo = bytes[i], hi = bytes[i + 1];
      text.push_back(static_cast<wchar_t>(swap ? (lo << 8 | hi) : (hi << 8 | lo)));
    }
  }
  std::memcpy(AllocateText(text.size()), text.data(), text.size() * sizeof(wchar_t));
  bool ok = Parse();
  if (!ok) Release();
  return ok;
}

// The location is the text at the failure point, cut at 49 characters or at the first zero the
// parser already wrote there; returning false lets callers write `return Failed(...)`.
bool CXmlMarkup::Failed(const wchar_t* message, const wchar_t* location) {
  CopyBounded(m_ErrorMessage, 100, message);
  CopyBounded(m_ErrorLocation, 50, location);
  return false;
}

wchar_t* CXmlMarkup::AllocateText(size_t length) {
  m_Text.reset(new wchar_t[length + 1]);
  m_Text[length] = 0;
  return m_Text.get();
}

// Grows capacity by half plus 500 (0, 500, 1250, 2375). push_back may move the elements, so
// references into m_Elements must not be held across a call.
uint32_t CXmlMarkup::ReserveElement() {
  if (m_Elements.size() == m_Elements.capacity()) {
    size_t old = m_Elements.capacity();
    m_Elements.reserve(old + old / 2 + 500);
  }
  m_Elements.push_back(Element{});
  return static_cast<uint32_t>(m_Elements.size() - 1);
}

bool CXmlMarkup::Parse() {
  m_Elements.clear();
  m_ErrorMessage[0] = 0;
  m_ErrorLocation[0] = 0;
  // Taking index 0 lets a link of 0 mean none.
  ReserveElement();  // element 0: the dummy root
  wchar_t* text = m_Text.get();
  return ParseList(text, 0, 0);
}

// Parses one level of sibling elements. It returns with p on a "</" for the caller to match, or at
// the end of the text.
bool CXmlMarkup::ParseList(wchar_t*& p, uint32_t parent, int depth) {
  if (depth > kMaxDepth) return Failed(L"Elements nested too deeply", p);
  uint32_t previous = 0;
  for (;;) {
    SkipWhitespace(p);
    // The text may end at top level or inside the first element without its closing tag.
    if (*p == 0 && parent <= 1) return true;
    // Between sibling elements, only blanks may appear.
    if (*p != L'<') return Failed(L"Expected start tag", p);
    if (p[1] == L'/') return true;
    *p++ = 0;  // ends the text before this tag
    SkipWhitespace(p);
    // A tag starting with '!' is skipped to the next "->", one starting with '?' to the next "?>";
    // neither makes an element or breaks the sibling chain.
    if (*p == L'!' || *p == L'?') {
      const wchar_t close = *p == L'!' ? L'-' : L'?';
      const wchar_t* start = p;
      while (*p != 0 && !(p[0] == close && p[1] == L'>')) ++p;
      // Unterminated: nothing after it can be an element.
      if (*p == 0) return Failed(L"Expected start tag", start);
      p += 2;
      continue;
    }
    // A first child is linked from its parent and later ones from the previous sibling; top-level
    // elements are not linked from the dummy, which is why GetRoot uses index 1.
    uint32_t index = ReserveElement();
    Element& el = m_Elements[index];
    el.start = Offset(p);
    el.parent = parent;
    if (previous != 0) {
      m_Elements[previous].next = index;
    } else if (parent > 0) {
      m_Elements[parent].child = index;
    }
    previous = index;

    const wchar_t* name = p;
    SkipIdentifier(p);
    // The name is terminated only after the whole tag is parsed, because the character at nameEnd
    // may be the '>' or '/' that the checks below still read.
    wchar_t* nameEnd = p;
    if (*p == 0) return Failed(L"Error parsing element name", p);
    if (!ParseAttributes(p)) return false;
    SkipWhitespace(p);
    if (p[0] == L'/' && p[1] == L'>') {
      // Indexed again rather than through `el`, since later calls may move the vector.
      m_Elements[index].data = Offset(p);
      *p = 0;
      p += 2;
    } else {
      if (*p != L'>') return Failed(L"Expected start-tag closing", p);
      ++p;
      m_Elements[index].data = Offset(p);
      wchar_t* dest = p;
      // Decodes the text in place up to the next '<'.
      if (!ParseData(p, dest, L'<')) return false;
      if (*p == 0 && parent <= 1) {
        *nameEnd = 0;
        return true;
      }
      if (*p != L'<') return Failed(L"Expected end-tag start", p);
      // Children are parsed recursively and return at this element's "</".
      if (p[1] != L'/') {
        if (!ParseList(p, index, depth + 1)) return false;
      }
      if (p[0] == L'<' && p[1] == L'/') {
        *dest = 0;
        *p = 0;
        p += 2;
        SkipWhitespace(p);
        // Compared by the opening name's length, then a '>' is required: `<ab>` closed by `</abc>`
        // matches "ab" but then finds 'c' and fails.
        size_t nameLength = static_cast<size_t>(nameEnd - name);
        if (std::wcsncmp(p, name, nameLength) != 0) return Failed(L"Unmatched closing tag", p);
        p += nameLength;
        SkipWhitespace(p);
        if (*p != L'>') return Failed(L"Unmatched closing tag", p);
        ++p;
      }
    }
    *nameEnd = 0;
  }
}

bool CXmlMarkup::ParseAttributes(wchar_t*& p) {
  // The element name ends at a blank, so the first attribute follows one.
  SkipWhitespace(p);
  // Each attribute is name = "value"; the '=' becomes a blank and the name end a zero, so
  // MapAttributes later sees only blanks between the name and the quote.
  while (*p != 0 && *p != L'>' && *p != L'/') {
    wchar_t* nameEnd;
    SkipIdentifier(p);
    nameEnd = p;
    SkipWhitespace(p);
    if (*p != L'=') return Failed(L"Error while parsing attributes", p);
    *p++ = L' ';
    *nameEnd = 0;
    SkipWhitespace(p);
    // Only double-quoted values are accepted.
    if (*p != L'"') return Failed(L"Expected attribute value", p);
    ++p;
    wchar_t* dest = p;
    if (!ParseData(p, dest, L'"')) return false;
    if (*p == 0) return Failed(L"Error while parsing attribute string", p);
    *dest = 0;
    // If decoding shortened the value, the closing quote becomes a blank; otherwise the zero just
    // written is the quote itself.
    if (p != dest) *p = L' ';
    ++p;
    SkipWhitespace(p);
  }
  return true;
}

// Copies from p to dest, which trails p once references are decoded. When whitespace is not
// preserved, a space keeps itself and drops the blanks after it: "a   b" becomes "a b".
bool CXmlMarkup::ParseData(wchar_t*& p, wchar_t*& dest, wchar_t end) {
  while (*p != 0 && *p != end) {
    if (*p == L'&') {
      // Consecutive references are each decoded: "a&lt;b" writes '<' and leaves dest three
      // characters behind p.
      while (*p == L'&') {
        ++p;
        ParseMetaChar(p, dest);
      }
      continue;  // the character after the references is checked again
    }
    if (*p == L' ' && !m_PreserveWhitespace) {
      *dest++ = *p++;
      SkipWhitespace(p);
    } else {
      *dest++ = *p++;
    }
  }
  // Decoding leaves a gap between the written and the read text: terminate the
  // written text and blank the gap so that the attribute scan stays in step.
  if (dest < p) {
    *dest = 0;
    // "a&amp;b" reads seven characters and writes three: a zero at the fourth, and blanks over the
    // other three.
    for (wchar_t* fill = dest + 1; fill < p; ++fill) *fill = L' ';
  }
  return true;
}

// p is just past the '&'. An unknown reference, numeric ones included, writes a literal '&' and
// leaves p unchanged, so "&copy;" is copied as it stands.
void CXmlMarkup::ParseMetaChar(wchar_t*& p, wchar_t*& dest) {
  struct Ref {
    const wchar_t* name;
    size_t length;
    wchar_t value;
  };
  static const Ref kRefs[] = {{L"amp;", 4, L'&'},
                              {L"lt;", 3, L'<'},
                              {L"gt;", 3, L'>'},
                              {L"quot;", 5, L'"'},
                              {L"apos;", 5, L'\''}};
  for (const Ref& r : kRefs) {
    if (std::wcsncmp(p, r.name, r.length) == 0) {
      *dest++ = r.value;
      p += r.length;
      return;
    }
  }
  *dest++ = L'&';
}

}  // namespace SkinUI
