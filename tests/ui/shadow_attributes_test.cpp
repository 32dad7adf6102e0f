/*
 * Tests how shadow attributes are read from a skin element. ReadShadowAttributes takes a lookup
 * callback that returns an attribute's text, or null when it is absent. It fills a ShadowSettings
 * for the computed shadow and a ShadowImageSettings for an image shadow, and returns whether a
 * shadow is shown at all. Here the attributes come from a std::map, and ParseShadowColor is tested
 * on its own.
 */
#include "ui/framework/shadow_attributes.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using Attributes = std::map<std::wstring, std::wstring>;

// Read bundles the returned flag with both output structures.
struct Read {
  bool shown;
  SkinUI::ShadowSettings settings;
  SkinUI::ShadowImageSettings image;
};

Read ReadFrom(const Attributes& attributes) {
  Read r;
  r.shown = SkinUI::ReadShadowAttributes(
      [&](const wchar_t* name) -> const wchar_t* {
        const auto found = attributes.find(name);
        return found == attributes.end() ? nullptr : found->second.c_str();
      },
      &r.settings, &r.image);
  return r;
}

TEST(ShadowAttributes, TheInstallerSkin) {
  // As MainWnd.xml and the tip windows write them.
  const Read r = ReadFrom({{L"showshadow", L"true"},
                           {L"shadowsize", L"6"},
                           {L"shadowsharpness", L"10"},
                           {L"shadowdarkness", L"20"},
                           {L"shadowposition", L"1,1"},
                           {L"shadowcolor", L"#26003B76"}});
  ASSERT_TRUE(r.shown);
  EXPECT_EQ(r.settings.size(), 6);
  EXPECT_EQ(r.settings.sharpness(), 10);
  EXPECT_EQ(r.settings.darkness(), 20);
  EXPECT_EQ(r.settings.x_offset(), 1);
  EXPECT_EQ(r.settings.y_offset(), 1);
  EXPECT_EQ(r.settings.color(), 0x26003B76u);
  EXPECT_TRUE(r.image.file.empty());
}

TEST(ShadowAttributes, ShowShadowDecidesEverything) {
  for (const wchar_t* show : {L"TRUE", L"True", L"true"}) {
    EXPECT_TRUE(ReadFrom({{L"showshadow", show}}).shown);
  }
  // Only "true" in any letter case shows a shadow; "1", empty text and trailing spaces do not.
  // When no shadow is shown, size stays 0 even though shadowsize is given.
  for (const wchar_t* show : {L"false", L"1", L"", L"true "}) {
    const Read r = ReadFrom({{L"showshadow", show}, {L"shadowsize", L"6"}});
    EXPECT_FALSE(r.shown);
    EXPECT_EQ(r.settings.size(), 0);
  }
  EXPECT_FALSE(ReadFrom({{L"shadowsize", L"6"}}).shown);
}

// A value outside its range is dropped and that field keeps its default. "20px" reads as 20, and a
// position accepts a comma, a semicolon or a space between its numbers.
TEST(ShadowAttributes, ValuesOutsideTheRangesKeepTheDefaults) {
  struct Case {
    const wchar_t* name;
    const wchar_t* value;
    int size, sharpness, darkness, x, y;
  };
  // Defaults: size 0, sharpness 5, darkness 150, position 5,5.
  const Case cases[] = {
      {L"shadowsize", L"21", 0, 5, 150, 5, 5},
      {L"shadowsize", L"-3", 0, 5, 150, 5, 5},
      {L"shadowsize", L"20px", 20, 5, 150, 5, 5},
      {L"shadowsharpness", L"21", 0, 5, 150, 5, 5},
      {L"shadowdarkness", L"256", 0, 5, 150, 5, 5},
      {L"shadowdarkness", L"255", 0, 5, 255, 5, 5},
      {L"shadowposition", L"0,-21", 0, 5, 150, 5, 5},
      {L"shadowposition", L"-20;20", 0, 5, 150, -20, 20},
      {L"shadowposition", L"3 4", 0, 5, 150, 3, 4},
      {L"shadowposition", L"7", 0, 5, 150, 7, 0},
  };
  for (const auto& c : cases) {
    const Read r = ReadFrom({{L"showshadow", L"true"}, {c.name, c.value}});
    ASSERT_TRUE(r.shown);
    EXPECT_EQ(r.settings.size(), c.size) << c.name << "=" << c.value;
    EXPECT_EQ(r.settings.sharpness(), c.sharpness) << c.name << "=" << c.value;
    EXPECT_EQ(r.settings.darkness(), c.darkness) << c.name << "=" << c.value;
    EXPECT_EQ(r.settings.x_offset(), c.x) << c.name << "=" << c.value;
    EXPECT_EQ(r.settings.y_offset(), c.y) << c.name << "=" << c.value;
  }
}

TEST(ShadowAttributes, ImageAndItsMargins) {
  const Read r = ReadFrom({{L"showshadow", L"true"},
                           {L"shadowimage", L"res\\shadow.png"},
                           {L"shadowcorner", L"10,12,14,16"},
                           {L"shadowholeoffset", L"1,2,3,4"}});
  ASSERT_TRUE(r.shown);
  EXPECT_EQ(r.image.file, L"res\\shadow.png");
  EXPECT_EQ(r.image.corner.left, 10);
  EXPECT_EQ(r.image.corner.top, 12);
  EXPECT_EQ(r.image.corner.right, 14);
  EXPECT_EQ(r.image.corner.bottom, 16);
  EXPECT_EQ(r.image.holeOffset.left, 1);
  EXPECT_EQ(r.image.holeOffset.bottom, 4);

  // Negative margins leave the image out; the computed shadow stays.
  for (const auto& bad : {Attributes{{L"shadowcorner", L"-1,0,0,0"}},
                          Attributes{{L"shadowholeoffset", L"0,0,0,-5"}}}) {
    Attributes a = {{L"showshadow", L"true"}, {L"shadowimage", L"res\\shadow.png"}};
    a.insert(bad.begin(), bad.end());
    const Read rejected = ReadFrom(a);
    EXPECT_TRUE(rejected.shown);
    EXPECT_TRUE(rejected.image.file.empty());
  }
}

TEST(ShadowAttributes, Colours) {
  // A colour reads as hex after an optional '#' or "0x" prefix. Text with no hex digits, such as
  // "#" or "zz", gives 0.
  EXPECT_EQ(SkinUI::ParseShadowColor(L"#26003B76"), 0x26003B76u);
  EXPECT_EQ(SkinUI::ParseShadowColor(L"#FFEDF0F4"), 0xFFEDF0F4u);
  EXPECT_EQ(SkinUI::ParseShadowColor(L"0xFF6C54FF"), 0xFF6C54FFu);
  EXPECT_EQ(SkinUI::ParseShadowColor(L"003B76"), 0x003B76u);
  EXPECT_EQ(SkinUI::ParseShadowColor(L"#"), 0u);
  EXPECT_EQ(SkinUI::ParseShadowColor(L"zz"), 0u);
}

}  // namespace
