/*
 * Tests that Utils::CommandLineArgs turns either a list of elements or one command-line string
 * into a map from key to value, and that its lookups convert those values. An element starting
 * with "-" splits at its first "=", any other element becomes a key with an empty value, and a
 * repeated key keeps its first value. The string constructor splits text by the system quoting
 * rules before building the same map. Has, GetBool, GetString, GetInt and GetDouble then read that
 * map, with fixed fallbacks for missing or unusable values.
 */
#include "util/command_line_args.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cfloat>

namespace {

using Entries = std::map<std::wstring, std::wstring>;
using ::testing::ContainerEq;

TEST(UtilCommandLineArgs, BuildsTheMapFromElements) {
  struct Case {
    std::vector<std::wstring> elements;
    Entries expected;
  };
  // "a=b" stays whole because it has no leading "-", while "-=v" gives the key "-" the value "v".
  // The bare "-" that follows is then a duplicate and is dropped.
  const Case cases[] = {
      {{L"app.exe", L"-x=1", L"-x=2", L"-flag", L"plain"},
       {{L"app.exe", L""}, {L"-x", L"1"}, {L"-flag", L""}, {L"plain", L""}}},
      {{L"app.exe", L"-url=http://h/p?a=1&b=2", L"-empty="},
       {{L"app.exe", L""}, {L"-url", L"http://h/p?a=1&b=2"}, {L"-empty", L""}}},
      // Case matters; the first occurrence wins even when it has no value.
      {{L"-Key=A", L"-key=b", L"-flag", L"-flag=true"},
       {{L"-Key", L"A"}, {L"-key", L"b"}, {L"-flag", L""}}},
      // Only a leading "-" splits at "=".
      {{L"a=b", L"-=v", L"-"}, {{L"a=b", L""}, {L"-", L"v"}}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    // ContainerEq reports both missing and extra entries, so a split that leaves a stray key fails
    // too.
    EXPECT_THAT(Utils::CommandLineArgs(c.elements).Entries(), ContainerEq(c.expected));
  }
}

TEST(UtilCommandLineArgs, SplitsByTheSystemRules) {
  // Inside quotes, the two backslashes before the closing quote become one, so "-dir" ends in a
  // single backslash. Escaped quotes inside "-q" come through as literal quotes.
  const Utils::CommandLineArgs args(
      L"\"C:\\Program Files\\app.exe\" -x=1 -x=2 -flag plain "
      L"\"-dir=C:\\My Folder\\\\\" -q=\"say \\\"hi\\\"\"");
  const Entries expected{
      {L"C:\\Program Files\\app.exe", L""}, {L"-x", L"1"},         {L"-flag", L""}, {L"plain", L""},
      {L"-dir", L"C:\\My Folder\\"},        {L"-q", L"say \"hi\""}};
  EXPECT_THAT(args.Entries(), ContainerEq(expected));
  EXPECT_TRUE(Utils::CommandLineArgs(L"").Entries().empty());
  // The cast selects the const wchar_t* constructor; the null and empty inputs both give an empty
  // map rather than an error.
  EXPECT_TRUE(Utils::CommandLineArgs(static_cast<const wchar_t*>(nullptr)).Entries().empty());
}

TEST(UtilCommandLineArgs, Lookups) {
  const Utils::CommandLineArgs args(std::vector<std::wstring>{
      L"app.exe", L"-x=1", L"-x=2", L"-flag", L"plain", L"-on=true", L"-On=True", L"-n= -17px",
      L"-big=5000000000", L"-small=-5000000000", L"-bad=abc", L"-d=0.25", L"-dbig=1e999",
      L"-dnan=nan", L"-dinf=-inf", L"-dbad=x1"});
  EXPECT_TRUE(args.Has(L"-flag"));
  // Has only tests whether the key is present, and keys are case sensitive.
  EXPECT_FALSE(args.Has(L"-FLAG"));
  // Only the lowercase value "true" reads as true; an empty value and "True" both give false.
  EXPECT_FALSE(args.GetBool(L"-flag"));
  EXPECT_TRUE(args.GetBool(L"-on"));
  EXPECT_FALSE(args.GetBool(L"-On"));
  EXPECT_EQ(args.GetString(L"-x"), L"1");
  EXPECT_EQ(args.GetString(L"-missing"), L"");

  EXPECT_EQ(args.GetInt(L"-x"), 1);
  // Leading spaces are skipped and trailing text is ignored, so " -17px" gives -17. 5000000000 is
  // clamped to INT32_MAX and -5000000000 to INT32_MIN, while "abc" or a missing key gives 0.
  EXPECT_EQ(args.GetInt(L"-n"), -17);
  EXPECT_EQ(args.GetInt(L"-big"), INT32_MAX);
  EXPECT_EQ(args.GetInt(L"-small"), INT32_MIN);
  EXPECT_EQ(args.GetInt(L"-bad"), 0);
  EXPECT_EQ(args.GetInt(L"-missing"), 0);

  EXPECT_EQ(args.GetDouble(L"-d", 9.0), 0.25);
  EXPECT_EQ(args.GetDouble(L"-x", 9.0), 1.0);
  // An overflow such as 1e999 is clamped to DBL_MAX. NaN, infinity, unparsable text and a missing
  // key all return the caller's fallback, here 9.0.
  EXPECT_EQ(args.GetDouble(L"-dbig", 9.0), DBL_MAX);
  EXPECT_EQ(args.GetDouble(L"-dnan", 9.0), 9.0);
  EXPECT_EQ(args.GetDouble(L"-dinf", 9.0), 9.0);
  EXPECT_EQ(args.GetDouble(L"-dbad", 9.0), 9.0);
  EXPECT_EQ(args.GetDouble(L"-missing", 9.0), 9.0);
}

}  // namespace
