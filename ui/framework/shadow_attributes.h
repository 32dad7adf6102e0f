#pragma once
// The drop shadow's settings as the skin's root Window element gives them
// (showshadow, shadowimage, shadowcorner, shadowholeoffset, shadowsize,
// shadowsharpness, shadowdarkness, shadowposition, shadowcolor), read in that
// order as CSkinFrame applies them to its CWndShadow.

#include <functional>
#include <string>

#include "ui/framework/shadow_bitmap.h"

namespace SkinUI {

struct ShadowImageSettings {
  std::wstring file;  // empty: the computed shadow
  ShadowMargins corner;
  ShadowMargins holeOffset;
};

// `attribute(name)` returns the window's custom attribute, or null when the
// skin does not set it. False when showshadow is not "true" (ignoring case):
// then the window has no shadow and nothing else is read. Each other
// attribute is applied only when present, through the setters and their
// ranges (a value out of range keeps the one before). A shadowcorner or
// shadowholeoffset with a negative margin leaves the image out (the computed
// shadow stays).
bool ReadShadowAttributes(const std::function<const wchar_t*(const wchar_t* name)>& attribute,
                          ShadowSettings* settings, ShadowImageSettings* image);

// "#26003B76", "26003B76" or "0x26003B76" -> 0x26003B76.
uint32_t ParseShadowColor(const wchar_t* text);

}  // namespace SkinUI
