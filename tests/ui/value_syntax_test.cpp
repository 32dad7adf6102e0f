// Value syntaxes of skin attributes.
#include <gtest/gtest.h>

#include <map>

#include "tests/support/temp_dir.h"
#include "ui/framework/value_syntax.h"

using namespace SkinUI;
using quillon_test::Utf8;

namespace {

// ParseColor takes a hex value after "#", "0x" or both, and yields 0 for text it cannot read.
// ParseInt reads a leading signed number, ignores a trailing unit as in "12px", gives 0 for empty
// text and saturates at INT_MAX. ParseBool accepts only the exact lowercase "true".
TEST(ValueSyntax, NumbersColoursAndBooleans) {
  EXPECT_EQ(0xFFEDF0F4u, ParseColor(L"#FFEDF0F4"));
  EXPECT_EQ(0xFF6C54FFu, ParseColor(L"0xFF6C54FF"));
  EXPECT_EQ(0xFF6C54FFu, ParseColor(L"#0xFF6C54FF"));
  EXPECT_EQ(0x26003B76u, ParseColor(L"#26003B76"));
  EXPECT_EQ(0u, ParseColor(L"#00000000"));
  EXPECT_EQ(0xFFFFFFFFu, ParseColor(L"#1FFFFFFFFF"));  // clamped as the C conversion does
  EXPECT_EQ(0u, ParseColor(L"zz"));
  EXPECT_EQ(12, ParseInt(L"12px"));
  EXPECT_EQ(-3, ParseInt(L"-3"));
  EXPECT_EQ(0, ParseInt(L""));
  EXPECT_EQ(2147483647, ParseInt(L"99999999999"));
  EXPECT_TRUE(ParseBool(L"true"));
  EXPECT_FALSE(ParseBool(L"True"));
  EXPECT_FALSE(ParseBool(L"1"));
}

// Fields may be split by commas or spaces. A missing or empty field reads as 0 and the later
// fields keep their places, so "1,,3,4" gives 1,0,3,4.
TEST(ValueSyntax, RectanglesAndSizesNeverReadPastTheirEnd) {
  struct Case {
    const wchar_t* text;
    Rect rect;
  } cases[] = {
      {L"1,2,3,4", {1, 2, 3, 4}},
      {L"0,0,200,0", {0, 0, 200, 0}},
      {L"10,20", {10, 20, 0, 0}},
      {L"3", {3, 0, 0, 0}},
      {L"", {0, 0, 0, 0}},
      {L"1 2 3 4", {1, 2, 3, 4}},
      {L"-5,-6,7,8", {-5, -6, 7, 8}},
      {L"1,,3,4", {1, 0, 3, 4}},
      {L"1,2,3,", {1, 2, 3, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.rect, ParseRect(c.text)) << Utf8(c.text);
  EXPECT_EQ((Size{600, 400}), ParseSize(L"600,400"));
  EXPECT_EQ((Size{3, 0}), ParseSize(L"3"));
  // Prefilling with 9 shows that ParseIntList writes 0 into the slots the text does not reach
  // instead of leaving them as they were.
  int v[2] = {9, 9};
  std::wstring shortValue = L"3";
  ParseIntList(shortValue.c_str(), v, 2);
  EXPECT_EQ(3, v[0]);
  EXPECT_EQ(0, v[1]);
}

TEST(ValueSyntax, ImageDescriptions) {
  // A value with no key='...' pairs is taken whole as the file; fade then defaults to 255 and dest
  // stays empty.
  ImageDescription plain = ParseImageDescription(L"res\\mainWnd\\bg1.png");
  EXPECT_EQ(L"res\\mainWnd\\bg1.png", plain.file);
  EXPECT_EQ(255, plain.fade);
  EXPECT_TRUE(plain.dest.IsZero());

  // The check mark of the main window, with its trailing space.
  ImageDescription check = ParseImageDescription(L"file='res\\mainWnd\\Cb1.png' dest='0,2,15,16' ");
  EXPECT_EQ(L"res\\mainWnd\\Cb1.png", check.file);
  EXPECT_EQ((Rect{0, 2, 15, 16}), check.dest);

  ImageDescription all = ParseImageDescription(
      L"file='a.png' source='1,2,3,4' corner='5,6,7,8' mask='#FFFF00FF' fade='128' hole='true' "
      L"xtiled='true' ytiled='true' hsl='true'");
  EXPECT_EQ((Rect{1, 2, 3, 4}), all.source);
  EXPECT_EQ((Rect{5, 6, 7, 8}), all.corner);
  EXPECT_TRUE(all.hasMask);
  EXPECT_EQ(0xFFFF00FFu, all.mask);
  EXPECT_EQ(128, all.fade);
  EXPECT_TRUE(all.hole && all.xtiled && all.ytiled && all.hsl);
  // scale9 is another key for the same corner rectangle.
  EXPECT_EQ((Rect{5, 6, 7, 8}), ParseImageDescription(L"file='a.png' scale9='5,6,7,8'").corner);

  // res sets fromResource and keeps the resource id text in file.
  ImageDescription res = ParseImageDescription(L"res='101' restype='PNG'");
  EXPECT_TRUE(res.fromResource);
  EXPECT_EQ(L"101", res.file);
  EXPECT_EQ(L"PNG", res.resType);
  ImageDescription color = ParseImageDescription(L"color='#FF00FF00' dest='1,1,2,2'");
  EXPECT_TRUE(color.isColor);
  EXPECT_EQ(0xFF00FF00u, color.color);

  // An empty value is ignored; keys are case-sensitive; a quote not followed
  // by a space ends the parsing.
  ImageDescription empty = ParseImageDescription(L"file='a.png' dest='' Fade='10'");
  EXPECT_TRUE(empty.dest.IsZero());
  EXPECT_EQ(255, empty.fade);
  ImageDescription stop = ParseImageDescription(L"file='a.png'fade='10'");
  EXPECT_EQ(L"a.png", stop.file);
  EXPECT_EQ(255, stop.fade);
  EXPECT_EQ(L"a.png", ParseImageDescription(L"file='a.png' fade='1").file);  // unclosed
  // A negative fade is held at 0.
  EXPECT_EQ(0, ParseImageDescription(L"file='a.png' fade='-4'").fade);
}

TEST(ValueSyntax, AttributeLists) {
  auto list = ParseAttributeList(L"width=\"20\" height=\"10\"  textcolor=\"#FF000000\"");
  ASSERT_EQ(3u, list.size());
  EXPECT_EQ(L"width", list[0].first);
  EXPECT_EQ(L"20", list[0].second);
  EXPECT_EQ(L"textcolor", list[2].first);
  // Pairs keep their order, and extra spaces between them are skipped. A last value without its
  // closing quote is dropped, while the pairs before it stay.
  EXPECT_EQ(1u, ParseAttributeList(L"a=\"1\" b=\"2").size());  // unterminated value dropped
}

TEST(ValueSyntax, LanguageTokensAreReplacedInOnePass) {
  // Id 1 maps to text that looks like a token and id 3 to an empty string, so the cases can show
  // that replacements are not scanned again and that an empty text removes its token.
  std::map<int, std::wstring> table = {{1, L"%{2}"}, {2, L"two"}, {3, L""}};
  auto lookup = [&](int id, std::wstring& text) {
    auto it = table.find(id);
    if (it == table.end()) return false;
    text = it->second;
    return true;
  };
  struct Case {
    const wchar_t* in;
    const wchar_t* out;
  } cases[] = {
      {L"a%{2}b", L"atwob"},
      {L"%{1}", L"%{2}"},  // inserted text is not scanned again
      {L"%{9}%{2}", L"%{9}two"},
      {L"%{}%{x}%{2", L"%{}%{x}%{2"},
      {L"%{3}|", L"|"},
      {L"%%{2}", L"%two"},
      {L"%{99999999999}", L"%{99999999999}"},
  };
  // Tokens with an unknown, empty, non-numeric, unclosed or overflowing id stay as written; in
  // "%%{2}" only the second % starts a token.
  for (const Case& c : cases) EXPECT_EQ(c.out, ReplaceLanguageTokens(c.in, lookup)) << Utf8(c.in);
}

// Only a format with exactly one integer conversion is used, and %% counts as a literal. A string
// conversion, %n, an excessive width, a lone % or a second conversion each give an empty result.
TEST(ValueSyntax, SkinFormatsNeedExactlyOneIntegerConversion) {
  struct Case {
    const wchar_t* format;
    const wchar_t* result;
  } cases[] = {
      {L"res\\mainWnd\\installBtnAnimate\\%.3d.png", L"res\\mainWnd\\installBtnAnimate\\007.png"},
      {L"%d%%", L"7%"},
      {L"%03x", L"007"},
      {L"%s", L""},
      {L"%d%d", L""},
      {L"none", L""},
      {L"%n", L""},
      {L"%1000d", L""},
      {L"%", L""},
      {L"%ls %d", L""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.result, FormatSingleInteger(c.format, 7)) << Utf8(c.format);
  std::wstring longFormat(300, L'a');
  longFormat += L"%d";
  // 300 characters plus the formatted "1" would make 301, but the result is cut to 259.
  EXPECT_EQ(259u, FormatSingleInteger(longFormat, 1).size());
}

}  // namespace
