#pragma once
// The value syntaxes of skin attributes: numbers, colours, rectangles, sizes,
// image descriptions, attribute lists, language tokens and the printf formats
// a skin may supply. Needs no Windows call.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace SkinUI {

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool IsEmpty() const { return right <= left || bottom <= top; }
  bool IsZero() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
  bool operator==(const Rect& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
};

struct Size {
  int cx = 0, cy = 0;
  bool operator==(const Size& o) const { return cx == o.cx && cy == o.cy; }
};

// Decimal with optional sign; text after the digits is ignored; no number
// reads as 0. Values beyond the int range are clamped.
int ParseInt(const wchar_t* text, const wchar_t** end = nullptr);
// True only for exactly "true".
bool ParseBool(const wchar_t* text);
// Optional "#", then hexadecimal (a "0x" prefix is accepted): 0xAARRGGBB.
uint32_t ParseColor(const wchar_t* text);
// left,top,right,bottom: each number followed by one separator. A short value
// never reads past its end; missing numbers are 0.
Rect ParseRect(const wchar_t* text);
Size ParseSize(const wchar_t* text);
// Reads up to count integers with the rule above into values (missing = 0).
void ParseIntList(const wchar_t* text, int* values, int count);

// One image description of an "...image" attribute.
struct ImageDescription {
  std::wstring file;     // file name, or resource name when fromResource
  std::wstring resType;  // resource type for "res"
  bool fromResource = false;
  bool isColor = false;  // a one-pixel image of `color`
  uint32_t color = 0;
  Rect dest;    // relative to the control; all zero = whole control
  Rect source;  // all zero = whole image
  Rect corner;  // nine-patch margins
  uint32_t mask = 0;
  bool hasMask = false;
  uint8_t fade = 255;
  bool hole = false;
  bool xtiled = false;
  bool ytiled = false;
  bool hsl = false;
};

// A plain file name, or key='value' pairs separated by single spaces. Parsing
// stops at the first closing quote not followed by a space; pairs with an
// empty value and unknown keys are ignored.
ImageDescription ParseImageDescription(const std::wstring& text);

// name="value" pairs separated by blanks (the value of a Default element).
std::vector<std::pair<std::wstring, std::wstring>> ParseAttributeList(const std::wstring& text);

// Replaces every token "%{digits}" whose number `lookup` knows, in one
// left-to-right pass: inserted text is not scanned again and tokens with
// unknown numbers stay as written.
std::wstring ReplaceLanguageTokens(const std::wstring& text,
                                   const std::function<bool(int, std::wstring&)>& lookup);

// A printf format from a skin: accepted only with exactly one integer
// conversion (d, i, u, x, X, o with flags, width and precision of at most
// 3 digits each; plus any number of
// "%%"). Formats the value, cut at 259 characters; "" when not accepted.
bool IsSingleIntegerFormat(const std::wstring& format);
std::wstring FormatSingleInteger(const std::wstring& format, int value);

}  // namespace SkinUI
