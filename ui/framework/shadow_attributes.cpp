/*
 * Turns the shadow attributes of the window, fetched one at a time through `attribute`, into
 * ShadowSettings and an optional ShadowImageSettings. Small local readers parse the skin's
 * integers, separated lists and margins. ReadShadowAttributes applies each attribute that is
 * present through the range-checked setters, so a bad value leaves the earlier one in place.
 */
#include "ui/framework/shadow_attributes.h"

#include <climits>
#include <cwchar>
#include <cwctype>

namespace SkinUI {

namespace {

// The skin's integer: optional sign and decimal digits; what follows them is
// left for the caller. A number beyond int is clamped.
int ReadInt(const wchar_t*& p) {
  bool negative = false;
  if (*p == L'+' || *p == L'-') negative = *p++ == L'-';
  long long value = 0;
  for (; *p >= L'0' && *p <= L'9'; ++p) {
    // Digits past the int range are still consumed but no longer accumulated, so the long long
    // cannot overflow: "99999999999" stops growing at 9999999999 and clamps to INT_MAX.
    if (value <= INT_MAX) value = value * 10 + (*p - L'0');
  }
  if (negative) value = -value;
  return value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : int(value);
}

// Numbers separated by exactly one character each ("1,1", "4,4,4,4").
void ReadList(const wchar_t* text, int* values, int count) {
  const wchar_t* p = text;
  for (int i = 0; i < count; ++i) {
    values[i] = ReadInt(p);
    // Skips exactly one separator, whatever character it is, and never steps past the terminator,
    // so "4,4" read as four values gives 4, 4, 0, 0.
    if (*p != L'\0') ++p;
  }
}

bool ReadMargins(const wchar_t* text, ShadowMargins* margins) {
  int v[4] = {0, 0, 0, 0};
  ReadList(text, v, 4);
  for (int x : v) {
    // The margins are written only when all four are non-negative; otherwise `margins` keeps its
    // old value.
    if (x < 0) return false;
  }
  *margins = {v[0], v[1], v[2], v[3]};
  return true;
}

bool EqualsIgnoringCase(const wchar_t* a, const wchar_t* b) {
  for (; *a != L'\0' && *b != L'\0'; ++a, ++b) {
    if (std::towlower(*a) != std::towlower(*b)) return false;
  }
  return *a == *b;
}

}  // namespace

uint32_t ParseShadowColor(const wchar_t* text) {
  if (*text == L'#') ++text;
  return uint32_t(std::wcstoul(text, nullptr, 16));
}

bool ReadShadowAttributes(const std::function<const wchar_t*(const wchar_t* name)>& attribute,
                          ShadowSettings* settings, ShadowImageSettings* image) {
  const wchar_t* show = attribute(L"showshadow");
  if (show == nullptr || !EqualsIgnoringCase(show, L"true")) return false;

  if (const wchar_t* file = attribute(L"shadowimage")) {
    ShadowImageSettings shadowImage;
    shadowImage.file = file;
    bool valid = true;
    if (const wchar_t* corner = attribute(L"shadowcorner"))
      valid &= ReadMargins(corner, &shadowImage.corner);
    if (const wchar_t* hole = attribute(L"shadowholeoffset")) {
      valid &= ReadMargins(hole, &shadowImage.holeOffset);
    }
    // `valid` holds both margin checks. `*image` is replaced only when both pass and the file name
    // is not empty, so a rejected image leaves the earlier image settings as they were.
    if (valid && !shadowImage.file.empty()) *image = shadowImage;
  }
  if (const wchar_t* size = attribute(L"shadowsize")) {
    const wchar_t* p = size;
    settings->SetSize(ReadInt(p));
  }
  if (const wchar_t* sharpness = attribute(L"shadowsharpness")) {
    const wchar_t* p = sharpness;
    settings->SetSharpness(ReadInt(p));
  }
  if (const wchar_t* darkness = attribute(L"shadowdarkness")) {
    const wchar_t* p = darkness;
    settings->SetDarkness(ReadInt(p));
  }
  if (const wchar_t* position = attribute(L"shadowposition")) {
    int v[2] = {0, 0};
    ReadList(position, v, 2);
    // SetPosition checks both axes together, so one offset out of range keeps both old offsets.
    settings->SetPosition(v[0], v[1]);
  }
  if (const wchar_t* color = attribute(L"shadowcolor")) settings->SetColor(ParseShadowColor(color));
  return true;
}

}  // namespace SkinUI
