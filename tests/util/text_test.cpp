/*
 * Table-driven tests for the wide-string, URL and number helpers in Utils; each loop streams the
 * case's input into the failure message so a failing row can be identified. The parsers are tested
 * for what they accept, where they stop reading, and how they clamp out-of-range values.
 */
#include "util/text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>

namespace {

// The search restarts from the beginning after each replacement, so "aab" with "ab"→"b" first
// becomes "ab" and then "b". An empty pattern leaves the text unchanged instead of looping.
TEST(UtilText, ReplaceAllSearchesAgainFromTheStart) {
  struct Case {
    const wchar_t* text;
    const wchar_t* pattern;
    const wchar_t* replacement;
    const wchar_t* expected;
  };
  const Case cases[] = {
      {L"https://${ROUTE}.example/${ROUTE}/x", L"${ROUTE}", L"win7",
       L"https://win7.example/win7/x"},
      {L"no pattern here", L"${ROUTE}", L"x", L"no pattern here"},
      {L"", L"a", L"b", L""},
      {L"aaa", L"a", L"", L""},
      // A replacement can complete a new occurrence to its left.
      {L"aab", L"ab", L"b", L"b"},
      {L"text", L"", L"x", L"text"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utils::ReplaceAll(c.text, c.pattern, c.replacement), c.expected) << c.text;
  }
}

TEST(UtilText, UIntToTextIsPlainDecimal) {
  EXPECT_EQ(Utils::UIntToText(0), L"0");
  EXPECT_EQ(Utils::UIntToText(7), L"7");
  // The largest 32-bit value prints without a sign or digit separators.
  EXPECT_EQ(Utils::UIntToText(4294967295u), L"4294967295");
}

// The result is the segment just before the last slash, and only when another slash precedes it.
// "a/setup.exe" has none, so it gives "". "x/a/b/" ends in an empty last segment, so its parent is
// "b".
TEST(UtilText, UrlParentSegment) {
  const std::pair<const char*, const char*> cases[] = {
      {"x/a/b/setup.exe", "b"},
      {"https://cdn.example/pkg/0123456789abcdef0123456789abcdef/setup.exe",
       "0123456789abcdef0123456789abcdef"},
      {"setup.exe", ""},
      {"a/setup.exe", ""},
      {"/setup.exe", ""},
      {"//setup.exe", ""},
      {"a//setup.exe", ""},
      {"x/a/b/", "b"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Utils::GetUrlParentSegment(c.first), c.second) << c.first;
}

// Space becomes '+', and bytes outside 0x20..0x7E become uppercase %XX (0xC3 0xA9 → %C3%A9).
// Reserved characters, including '%' itself, pass through unescaped.
TEST(UtilText, UrlEncodeBytesKeepsPrintableAscii) {
  EXPECT_EQ(Utils::UrlEncodeBytes("a b/\xC3\xA9"), "a+b/%C3%A9");
  EXPECT_EQ(Utils::UrlEncodeBytes("/?&=%+~!"), "/?&=%+~!");
  EXPECT_EQ(Utils::UrlEncodeBytes(std::string("\x00\x1F\x7F\x80\xFF", 5)), "%00%1F%7F%80%FF");
  EXPECT_EQ(Utils::UrlEncodeBytes("\t\r\n"), "%09%0D%0A");
}

// A code point above U+FFFF comes out as a surrogate pair. Any malformed byte anywhere yields an
// empty result rather than a partial conversion.
TEST(UtilText, Utf8ToWideIsStrict) {
  EXPECT_EQ(Utils::Utf8ToWide("plain"), L"plain");
  EXPECT_EQ(Utils::Utf8ToWide("a b/\xC3\xA9"), L"a b/\u00E9");
  EXPECT_EQ(Utils::Utf8ToWide("\xE4\xB8\xAD\xE6\x96\x87"), L"\u4E2D\u6587");
  EXPECT_EQ(Utils::Utf8ToWide("\xF0\x9F\x98\x80"), std::wstring(L"\xD83D\xDE00"));
  EXPECT_EQ(Utils::Utf8ToWide(""), L"");

  const char* malformed[] = {
      "ok\xC3",            // truncated sequence at the end
      "\xC3(",             // bad continuation byte
      "\x80",              // lone continuation byte
      "\xC0\xAF",          // overlong "/"
      "\xE0\x80\xAF",      // overlong, three bytes
      "\xED\xA0\x80",      // UTF-16 surrogate
      "\xF4\x90\x80\x80",  // beyond U+10FFFF
      "\xF8\x88\x80\x80\x80",
      "good \xFF bad",
  };
  for (const char* text : malformed) EXPECT_EQ(Utils::Utf8ToWide(text), L"") << text;
}

// Leading whitespace and one sign are skipped, and digits are read up to the first non-digit.
// "0x10" stops at 'x' and gives 0. Out-of-range values saturate at the INT32 bounds instead of
// failing. Without a digit the call returns false.
TEST(UtilNumbers, LeadingInt) {
  struct Case {
    const wchar_t* text;
    bool ok;
    int32_t value;
  };
  const Case cases[] = {
      {L"1", true, 1},
      {L"  -42xyz", true, -42},
      {L"+7", true, 7},
      {L"\t12 34", true, 12},
      {L"0x10", true, 0},
      {L"007", true, 7},
      {L"2147483647", true, INT32_MAX},
      {L"2147483648", true, INT32_MAX},
      {L"99999999999999999999999", true, INT32_MAX},
      {L"-2147483648", true, INT32_MIN},
      {L"-2147483649", true, INT32_MIN},
      {L"-99999999999999999999999", true, INT32_MIN},
      {L"", false, 0},
      {L"abc", false, 0},
      {L"-", false, 0},
      {L"- 1", false, 0},
      {L"+-1", false, 0},
  };
  for (const auto& c : cases) {
    // The sentinel differs from every expected value, so a successful parse that never writes its
    // output is caught.
    int32_t value = 12345;
    EXPECT_EQ(Utils::ParseLeadingInt(c.text, value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

// Only decimal forms are read. A dangling "e" or "e+" is left unread, so "3e" gives 3, and "0x1p3"
// stops after the "0". Overflow clamps to ±DBL_MAX, and nan and inf spellings are rejected.
TEST(UtilNumbers, LeadingDouble) {
  struct Case {
    const wchar_t* text;
    bool ok;
    double value;
  };
  const Case cases[] = {
      {L"0.75", true, 0.75},     {L"  -1.5e2 rest", true, -150.0},
      {L".5", true, 0.5},        {L"5.", true, 5.0},
      {L"3e", true, 3.0},        {L"3e+", true, 3.0},
      {L"1E3", true, 1000.0},    {L"0x1p3", true, 0.0},
      {L"1e400", true, DBL_MAX}, {L"-1e400", true, -DBL_MAX},
      {L"1e-400", true, 0.0},    {L"", false, 0},
      {L".", false, 0},          {L"-.e1", false, 0},
      {L"e5", false, 0},         {L"nan", false, 0},
      {L"NaN", false, 0},        {L"-nan(123)", false, 0},
      {L"inf", false, 0},        {L"-INF", false, 0},
      {L"Infinity", false, 0},
  };
  for (const auto& c : cases) {
    double value = 12345.0;
    EXPECT_EQ(Utils::ParseLeadingDouble(c.text, value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
  // An underflow keeps what the conversion gives: here the smallest denormal.
  double tiny = 0;
  // ASSERT stops the test here, so the comparison below never sees an unset value.
  ASSERT_TRUE(Utils::ParseLeadingDouble(L"4.9406564584124654e-324", tiny));
  EXPECT_EQ(tiny, DBL_TRUE_MIN);
}

}  // namespace
