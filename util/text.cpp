/*
 * Implements the text rules declared in text.h: replacement, URL segment extraction,
 * percent-encoding, strict UTF-8 decoding and leading-number parsing. The functions are
 * independent of each other, and none calls Windows. The two parsers share the anonymous-namespace
 * helpers SkipSpace and IsDigit.
 */
#include "util/text.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cwctype>

namespace Utils {

std::wstring ReplaceAll(const std::wstring& text, const std::wstring& pattern,
                        const std::wstring& replacement) {
  std::wstring result = text;
  if (pattern.empty()) return result;
  // The search restarts at position 0, so text made by an earlier replacement is searched again:
  // "aab" with "ab" -> "b" becomes "ab" and then "b".
  for (size_t pos = result.find(pattern); pos != std::wstring::npos; pos = result.find(pattern)) {
    result.replace(pos, pattern.size(), replacement);
  }
  return result;
}

std::wstring UIntToText(uint32_t value) { return std::to_wstring(value); }

std::string GetUrlParentSegment(const std::string& url) {
  const size_t last = url.rfind('/');
  // With the only slash at index 0, last - 1 would wrap to npos, and the second search would find
  // that same slash.
  if (last == std::string::npos || last == 0) return std::string();
  const size_t before = url.rfind('/', last - 1);
  if (before == std::string::npos) return std::string();
  // "x/a/b/setup.exe": last is 5 and before is 3, so substr(4, 1) gives "b".
  return url.substr(before + 1, last - before - 1);
}

std::string UrlEncodeBytes(const std::string& utf8) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(utf8.size() * 3);
  for (unsigned char c : utf8) {
    if (c >= 0x21 && c <= 0x7E) {
      out.push_back(static_cast<char>(c));
    } else if (c == 0x20) {
      out.push_back('+');
    } else {
      out.push_back('%');
      // Byte 0xE9 gives "%E9": the high nibble indexes 'E' and the low nibble indexes '9'.
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

std::wstring Utf8ToWide(const std::string& utf8) {
  std::wstring out;
  out.reserve(utf8.size());
  const size_t n = utf8.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char lead = static_cast<unsigned char>(utf8[i]);
    uint32_t cp;
    size_t extra;
    uint32_t minimum;
    if (lead < 0x80) {
      out.push_back(static_cast<wchar_t>(lead));
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      cp = lead & 0x1F;
      extra = 1;
      minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      cp = lead & 0x0F;
      extra = 2;
      minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      cp = lead & 0x07;
      extra = 3;
      minimum = 0x10000;
    } else {
      return std::wstring();
    }
    // Counts the bytes after the lead before any is read, so a sequence cut off at the end of the
    // input gives "".
    if (n - i - 1 < extra) return std::wstring();
    for (size_t k = 1; k <= extra; ++k) {
      const unsigned char c = static_cast<unsigned char>(utf8[i + k]);
      if ((c & 0xC0) != 0x80) return std::wstring();
      cp = (cp << 6) | (c & 0x3F);
    }
    // Overlong forms, UTF-16 surrogates and values beyond U+10FFFF are malformed.
    if (cp < minimum || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return std::wstring();
    // U+1F600 less 0x10000 is 0xF600, which gives the pair 0xD83D (0xD800 + 0x3D) and 0xDE00
    // (0xDC00 + 0x200).
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<wchar_t>(cp));
    }
    i += extra + 1;
  }
  return out;
}

namespace {

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

size_t SkipSpace(const std::wstring& text) {
  size_t i = 0;
  while (i < text.size() && std::iswspace(text[i])) ++i;
  return i;
}

}  // namespace

bool ParseLeadingInt(const std::wstring& text, int32_t& value) {
  size_t i = SkipSpace(text);
  bool negative = false;
  // A sign must be followed by a digit: "+" alone or "-x" returns false.
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
  if (i >= text.size() || !IsDigit(text[i])) return false;
  // Accumulated as a magnitude that saturates just past the 32-bit range.
  const int64_t limit = negative ? int64_t{INT32_MAX} + 1 : int64_t{INT32_MAX};
  int64_t magnitude = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    magnitude = magnitude * 10 + (text[i] - L'0');
    // Clamping at every step keeps magnitude * 10 well inside int64. For a negative number the
    // limit is 2^31, so "-2147483648" negates exactly to INT32_MIN.
    if (magnitude > limit) magnitude = limit;
  }
  value = negative ? static_cast<int32_t>(-magnitude) : static_cast<int32_t>(magnitude);
  return true;
}

bool ParseLeadingDouble(const std::wstring& text, double& value) {
  // The accepted syntax is checked here rather than left to wcstod, which
  // would also take hexadecimal numbers, "nan" and "inf".
  const size_t start = SkipSpace(text);
  size_t i = start;
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) ++i;
  size_t digits = 0;
  while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == L'.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  }
  // A lone sign or "." has no digits and is refused.
  if (digits == 0) return false;
  // The exponent is taken only when a digit follows it, so "1e" and "2e+" pass just the mantissa
  // to wcstod.
  if (i < text.size() && (text[i] == L'e' || text[i] == L'E')) {
    size_t j = i + 1;
    if (j < text.size() && (text[j] == L'+' || text[j] == L'-')) ++j;
    if (j < text.size() && IsDigit(text[j])) {
      while (j < text.size() && IsDigit(text[j])) ++j;
      i = j;
    }
  }
  const std::wstring number = text.substr(start, i - start);
  double parsed = std::wcstod(number.c_str(), nullptr);
  // Since "inf" text never reaches wcstod, an infinity here can only come from overflow.
  if (std::isinf(parsed)) parsed = parsed < 0 ? -DBL_MAX : DBL_MAX;
  value = parsed;
  return true;
}

}  // namespace Utils
