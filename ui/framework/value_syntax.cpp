/*
 * Parses the value syntaxes of skin attributes by hand, one character at a time, with clamping in
 * place of overflow. ParseInt underlies the integer lists, rectangles, sizes and language tokens.
 * ParseColor and ParseBool serve the keys of an image description. IsSingleIntegerFormat checks a
 * skin's printf format before FormatSingleInteger passes its one conversion to swprintf.
 */
#include "ui/framework/value_syntax.h"

#include <climits>
#include <cwchar>

namespace SkinUI {
namespace {

inline bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }
inline int HexValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

const size_t kMaxFormatted = 259;

}  // namespace

int ParseInt(const wchar_t* p, const wchar_t** end) {
  if (p == nullptr) {
    if (end) *end = p;
    return 0;
  }
  const wchar_t* start = p;
  while (*p == L' ' || *p == L'\t' || *p == L'\r' || *p == L'\n') ++p;
  bool negative = false;
  if (*p == L'+' || *p == L'-') negative = *p++ == L'-';
  if (!IsDigit(*p)) {
    // With no digits, `*end` goes back to the original pointer, before any blanks or sign, so the
    // caller sees nothing consumed.
    if (end) *end = start;
    return 0;
  }
  long long value = 0;
  while (IsDigit(*p)) {
    // Accumulates up to INT_MAX + 1 so that "-2147483648" reaches INT_MIN exactly. Further digits
    // are consumed without growing the value, which is then clamped.
    if (value <= static_cast<long long>(INT_MAX) + 1) value = value * 10 + (*p - L'0');
    ++p;
  }
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX;
  if (value < INT_MIN) value = INT_MIN;
  if (end) *end = p;
  return static_cast<int>(value);
}

bool ParseBool(const wchar_t* text) { return text != nullptr && std::wcscmp(text, L"true") == 0; }

uint32_t ParseColor(const wchar_t* p) {
  if (p == nullptr) return 0;
  while (*p == L' ') ++p;
  if (*p == L'#') ++p;
  // "0x" is skipped only when a hex digit follows it, so "0x" alone reads the 0 and stops at x.
  if (p[0] == L'0' && (p[1] == L'x' || p[1] == L'X') && HexValue(p[2]) >= 0) p += 2;
  uint64_t value = 0;
  for (int h; (h = HexValue(*p)) >= 0; ++p) {
    value = value * 16 + static_cast<uint64_t>(h);
    if (value > 0xFFFFFFFFull) value = 0xFFFFFFFFull;  // as the C conversion clamps
  }
  return static_cast<uint32_t>(value);
}

void ParseIntList(const wchar_t* p, int* values, int count) {
  for (int i = 0; i < count; ++i) values[i] = 0;
  if (p == nullptr) return;
  for (int i = 0; i < count; ++i) {
    const wchar_t* end = p;
    values[i] = ParseInt(p, &end);
    // Stops at a terminator right after a number, so "5,6" read as four values leaves the last two
    // 0 and nothing past the end is read. An empty field, as in the middle of "1,,3", reads 0
    // because ParseInt leaves `end` on the separator.
    if (*end == 0) return;  // a short value: the rest stays 0
    p = end + 1;            // exactly one separator
  }
}

Rect ParseRect(const wchar_t* text) {
  int v[4];
  ParseIntList(text, v, 4);
  return Rect{v[0], v[1], v[2], v[3]};
}

Size ParseSize(const wchar_t* text) {
  int v[2];
  ParseIntList(text, v, 2);
  return Size{v[0], v[1]};
}

ImageDescription ParseImageDescription(const std::wstring& text) {
  ImageDescription d;
  // A text without key='value' syntax stays whole as the file name. The same happens when no file,
  // res or color key is given.
  d.file = text;
  const wchar_t* p = text.c_str();
  while (*p != 0) {
    std::wstring key, value;
    while (*p == L' ') ++p;
    while (*p != 0 && *p != L'=') key.push_back(*p++);
    if (*p != L'=') break;
    ++p;
    if (*p != L'\'') break;
    ++p;
    while (*p != 0 && *p != L'\'') value.push_back(*p++);
    if (*p != L'\'') break;
    ++p;
    // Keys are compared case-sensitively and applied in order, so a later key wins: color followed
    // by file clears isColor again.
    if (!value.empty()) {
      const wchar_t* v = value.c_str();
      if (key == L"file" || key == L"res") {
        d.file = value;
        d.fromResource = key == L"res";
        d.isColor = false;
      } else if (key == L"restype") {
        d.resType = value;
      } else if (key == L"color") {
        d.isColor = true;
        d.color = ParseColor(v);
        d.file = value;
      } else if (key == L"dest") {
        d.dest = ParseRect(v);
      } else if (key == L"source") {
        d.source = ParseRect(v);
      } else if (key == L"corner" || key == L"scale9") {
        d.corner = ParseRect(v);
      } else if (key == L"mask") {
        d.mask = ParseColor(v);
        d.hasMask = true;
      } else if (key == L"fade") {
        int f = ParseInt(v);
        d.fade = static_cast<uint8_t>(f < 0 ? 0 : f > 255 ? 255 : f);
      } else if (key == L"hole") {
        d.hole = ParseBool(v);
      } else if (key == L"xtiled") {
        d.xtiled = ParseBool(v);
      } else if (key == L"ytiled") {
        d.ytiled = ParseBool(v);
      } else if (key == L"hsl") {
        d.hsl = ParseBool(v);
      }
    }
    if (*p != L' ') break;
    ++p;
  }
  return d;
}

std::vector<std::pair<std::wstring, std::wstring>> ParseAttributeList(const std::wstring& text) {
  std::vector<std::pair<std::wstring, std::wstring>> out;
  const wchar_t* p = text.c_str();
  // Any character up to and including a space separates pairs, tabs and line breaks among them;
  // around '=' only spaces are skipped. A malformed or unterminated pair ends the list, and the
  // pairs before it are kept, duplicates included.
  for (;;) {
    while (*p != 0 && *p <= L' ') ++p;
    if (*p == 0) break;
    std::wstring name, value;
    while (*p != 0 && *p != L'=' && *p > L' ') name.push_back(*p++);
    while (*p == L' ') ++p;
    if (*p != L'=') break;
    ++p;
    while (*p == L' ') ++p;
    if (*p != L'"') break;
    ++p;
    while (*p != 0 && *p != L'"') value.push_back(*p++);
    if (*p != L'"') break;
    ++p;
    out.emplace_back(std::move(name), std::move(value));
  }
  return out;
}

std::wstring ReplaceLanguageTokens(const std::wstring& text,
                                   const std::function<bool(int, std::wstring&)>& lookup) {
  std::wstring out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == L'%' && i + 1 < text.size() && text[i + 1] == L'{') {
      size_t j = i + 2;
      while (j < text.size() && IsDigit(text[j])) ++j;
      // At most nine digits keeps the id below INT_MAX, so ParseInt never clamps it. "%{" without
      // digits or without a closing brace is copied one character at a time.
      if (j > i + 2 && j < text.size() && text[j] == L'}' && j - i - 2 <= 9) {
        int id = ParseInt(text.c_str() + i + 2);
        std::wstring replacement;
        if (lookup && lookup(id, replacement)) {
          out += replacement;
          i = j + 1;
          continue;
        }
        out.append(text, i, j + 1 - i);  // unknown: kept and stepped over
        i = j + 1;
        continue;
      }
    }
    out.push_back(text[i++]);
  }
  return out;
}

bool IsSingleIntegerFormat(const std::wstring& f) {
  int conversions = 0;
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] != L'%') continue;
    ++i;
    // The flag scan below also tests f[i] != 0 because wcschr finds the terminator too, which
    // would otherwise accept an embedded null as a flag.
    if (i < f.size() && f[i] == L'%') continue;
    while (i < f.size() && std::wcschr(L"-+ #0", f[i]) && f[i] != 0) ++i;
    size_t width = 0;
    while (i < f.size() && IsDigit(f[i])) ++i, ++width;
    // Limiting width and precision to three digits each keeps the output of one conversion within
    // the 1100-character buffer of FormatSingleInteger.
    if (width > 3) return false;  // a width beyond any buffer
    if (i < f.size() && f[i] == L'.') {
      size_t precision = 0;
      ++i;
      while (i < f.size() && IsDigit(f[i])) ++i, ++precision;
      if (precision > 3) return false;
    }
    if (i >= f.size() || f[i] == 0 || !std::wcschr(L"diuxXo", f[i])) return false;
    ++conversions;
  }
  // "frame%03d.png" passes; "%d-%d", "%ld", "100%%" and a trailing lone "%" do not.
  return conversions == 1;
}

std::wstring FormatSingleInteger(const std::wstring& f, int value) {
  if (!IsSingleIntegerFormat(f)) return std::wstring();
  std::wstring out;
  for (size_t i = 0; i < f.size() && out.size() <= kMaxFormatted; ++i) {
    if (f[i] != L'%') {
      out.push_back(f[i]);
      continue;
    }
    if (f[i + 1] == L'%') {
      out.push_back(L'%');
      ++i;
      continue;
    }
    // The one conversion, checked above: flags, width, precision, letter.
    size_t j = i + 1;
    while (!std::wcschr(L"diuxXo", f[j])) ++j;
    // Flags, digits and '.' are none of d, i, u, x, X or o, so the scan above stops on the
    // conversion letter that validation guaranteed.
    std::wstring conversion = f.substr(i, j - i + 1);
    wchar_t piece[1100];
    int n = std::swprintf(piece, sizeof piece / sizeof piece[0], conversion.c_str(), value);
    // A failed swprintf returns a negative count and appends nothing.
    if (n > 0) out.append(piece, static_cast<size_t>(n));
    i = j;
  }
  // The loop stops once the output passes the cap, and the result is cut to 259 characters.
  // "img%03d.bmp" with 7 gives "img007.bmp".
  if (out.size() > kMaxFormatted) out.resize(kMaxFormatted);
  return out;
}

}  // namespace SkinUI
