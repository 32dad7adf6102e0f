// The markup parser: grammar, limits, references, error texts and locations.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_dir.h"
#include "ui/framework/markup.h"

using quillon_test::Utf8;
using SkinUI::CXmlMarkup;
using SkinUI::CXmlMarkupNode;

namespace {

// The message must match its fixed text, and the location is the unread input from where parsing
// stopped, empty when the input ran out.
struct ErrorCase {
  const wchar_t* markup;
  const wchar_t* message;
  const wchar_t* location;
};

// Single-quoted values are refused, and the location starts at the quote. A blank before '>' in an
// end tag is accepted, but text after the root element is not. "<abc></ab>" shows that a closing
// name that is only a prefix of the open one is still a mismatch. For an unterminated comment or
// declaration, the location starts just after its '<'.
TEST(Markup, SyntaxErrorsGiveFixedTextAndLocation) {
  const ErrorCase cases[] = {
      {L"<a x='1'/>", L"Expected attribute value", L"'1'/>"},
      {L"<a><b></c></a>", L"Unmatched closing tag", L"c></a>"},
      {L"<a></a >x", L"Expected start tag", L"x"},
      {L"<a x=\"1\"", L"Expected start-tag closing", L""},
      {L"<a x=\"1", L"Error while parsing attribute string", L""},
      {L"<a x y=\"1\"/>", L"Error while parsing attributes", L"y=\"1\"/>"},
      {L"<a x>", L"Error while parsing attributes", L">"},
      {L"<a", L"Error parsing element name", L""},
      {L"<a x=\"1\" ?>", L"Error while parsing attributes", L"?>"},
      {L"<a x=\"1\"/ >", L"Expected start-tag closing", L"/ >"},
      {L"<a><b><c>text", L"Expected end-tag start", L""},
      {L"<a>1<b/>2<", L"Expected start tag", L"2<"},
      {L"<a></b>", L"Unmatched closing tag", L"b>"},
      {L"<abc></ab>", L"Unmatched closing tag", L"ab>"},
      {L"<a></a", L"Unmatched closing tag", L""},
      {L"x<a/>", L"Expected start tag", L"x<a/>"},
      // Unterminated comment and declaration: nothing after them is read.
      {L"<a/><!-- open", L"Expected start tag", L"!-- open"},
      {L"<?xml version=\"1.0\"", L"Expected start tag", L"?xml version=\"1.0\""},
  };
  for (const ErrorCase& c : cases) {
    CXmlMarkup xml;
    EXPECT_FALSE(xml.Load(c.markup)) << Utf8(c.markup);
    EXPECT_STREQ(c.message, xml.GetLastErrorMessage()) << Utf8(c.markup);
    EXPECT_STREQ(c.location, xml.GetLastErrorLocation()) << Utf8(c.markup);
    EXPECT_FALSE(xml.IsValid());
  }
}

// The location keeps at most 49 of the 80 characters that follow the root.
TEST(Markup, ErrorLocationHoldsAtMost49Characters) {
  std::wstring tail(80, L'z');
  CXmlMarkup xml;
  EXPECT_FALSE(xml.Load((L"<a/>" + tail).c_str()));
  EXPECT_EQ(std::wstring(49, L'z'), xml.GetLastErrorLocation());
  wchar_t small[5];
  // The buffered overloads copy max-1 characters and always terminate, so a buffer of 5 gets 4
  // characters.
  xml.GetLastErrorLocation(small, 5);
  EXPECT_STREQ(L"zzzz", small);  // max-1 characters, terminated
  xml.GetLastErrorMessage(small, 5);
  EXPECT_STREQ(L"Expe", small);
}

// The declaration, the comments and the blank text between elements are skipped: GetChild returns
// the first child element, and "Box" has no sibling after it.
TEST(Markup, TreeWithCommentsDeclarationsAndText) {
  CXmlMarkup xml;
  ASSERT_TRUE(
      xml.Load(L"<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<!-- 窗口 -->\n"
               L"<Window size=\"400,300\">\n  <!-- 中文注释 -->\n  <Label text=\"a\" />\n"
               L"  <Box><Inner>some text</Inner></Box>\n</Window>\n"));
  CXmlMarkupNode root = xml.GetRoot();
  EXPECT_STREQ(L"Window", root.GetName());
  EXPECT_STREQ(L"400,300", root.GetAttributeValue(L"size"));
  CXmlMarkupNode label = root.GetChild();
  EXPECT_STREQ(L"Label", label.GetName());
  EXPECT_FALSE(label.HasChildren());
  CXmlMarkupNode box = label.GetSibling();
  EXPECT_STREQ(L"Box", box.GetName());
  EXPECT_FALSE(box.GetSibling().IsValid());
  // The text inside an element comes back as that child's value.
  EXPECT_STREQ(L"some text", box.GetChild().GetValue());
  // A default-constructed node is invalid, and its name is null.
  EXPECT_EQ(nullptr, CXmlMarkupNode().GetName());
}

// Only the five named references are replaced. The numeric "&#65;" and a bare '&' stay as written,
// and whitespace is kept by default.
TEST(Markup, ReferencesAndWhitespace) {
  CXmlMarkup xml;
  ASSERT_TRUE(
      xml.Load(L"<a v=\"1&amp;2\" n=\"&#65;\" all=\"&lt;&gt;&quot;&apos;&amp;\" bare=\"a & b\" "
               L"two=\"&amp;&amp;x\" ws=\"  a \t b  \" after=\"z\">x&amp;y</a>"));
  CXmlMarkupNode a = xml.GetRoot();
  EXPECT_STREQ(L"1&2", a.GetAttributeValue(L"v"));
  EXPECT_STREQ(L"&#65;", a.GetAttributeValue(L"n"));
  EXPECT_STREQ(L"<>\"'&", a.GetAttributeValue(L"all"));
  EXPECT_STREQ(L"a & b", a.GetAttributeValue(L"bare"));
  EXPECT_STREQ(L"&&x", a.GetAttributeValue(L"two"));
  EXPECT_STREQ(L"  a \t b  ", a.GetAttributeValue(L"ws"));
  // Decoding leaves gaps; the attribute after them is still found.
  EXPECT_STREQ(L"z", a.GetAttributeValue(L"after"));
  // All seven attributes are counted, including the one after the decoded values.
  EXPECT_EQ(7, a.GetAttributeCount());
  EXPECT_STREQ(L"x&y", a.GetValue());
}

TEST(Markup, WhitespaceCollapsedWhenNotPreserved) {
  CXmlMarkup xml;
  // The setting has to come before Load, which then collapses the run of four spaces into one.
  xml.SetPreserveWhitespace(false);
  ASSERT_TRUE(xml.Load(L"<a v=\"x    y\"/>"));
  EXPECT_STREQ(L"x y", xml.GetRoot().GetAttributeValue(L"v"));
}

TEST(Markup, AttributesFollowTheNameAfterAnyBlank) {
  // The markup uses a tab, CR LF with spaces, and blanks around '='.
  for (const wchar_t* m : {L"<Window size=\"400,300\"/>", L"<Window\tsize=\"400,300\" />",
                           L"<Window\r\n   size = \"400,300\"></Window>"}) {
    CXmlMarkup xml;
    ASSERT_TRUE(xml.Load(m)) << Utf8(m) << " " << Utf8(xml.GetLastErrorMessage());
    EXPECT_STREQ(L"400,300", xml.GetRoot().GetAttributeValue(L"size"));
  }
}

// All 70 attributes are parsed, but only the first 64 can be reached.
TEST(Markup, SeventyAttributesExposeSixtyFour) {
  std::wstring m = L"<a";
  for (int i = 0; i < 70; ++i)
    m += L" k" + std::to_wstring(i) + L"=\"" + std::to_wstring(i) + L"\"";
  m += L"/>";
  CXmlMarkup xml;
  ASSERT_TRUE(xml.Load(m.c_str()));
  CXmlMarkupNode a = xml.GetRoot();
  EXPECT_EQ(64, a.GetAttributeCount());
  EXPECT_STREQ(L"k63", a.GetAttributeName(63));
  EXPECT_STREQ(L"63", a.GetAttributeValue(63));
  // Out-of-range indexes on either side give an empty string, while a name lookup past the limit
  // gives null.
  EXPECT_STREQ(L"", a.GetAttributeName(64));
  EXPECT_STREQ(L"", a.GetAttributeValue(-1));
  EXPECT_EQ(nullptr, a.GetAttributeValue(L"k64"));
  wchar_t buffer[3];
  EXPECT_TRUE(a.GetAttributeValue(L"k10", buffer, 3));
  EXPECT_STREQ(L"10", buffer);
  // The buffered lookup returns true even when it truncates; max 2 keeps one character.
  EXPECT_TRUE(a.GetAttributeValue(L"k10", buffer, 2));
  EXPECT_STREQ(L"1", buffer);                            // at most max-1 characters, terminated
  EXPECT_FALSE(a.GetAttributeValue(L"K10", buffer, 3));  // case-sensitive
}

TEST(Markup, EndOfTextEndsEveryScan) {
  // Text after the last end tag, blanks, and an embedded terminator.
  CXmlMarkup xml;
  // Trailing blanks after the root are accepted, and the same object is reused, each Load
  // replacing the previous result.
  EXPECT_TRUE(xml.Load(L"<a></a>  \r\n\t"));
  const uint8_t embedded[] = {'<', 'a', '>', '<', '/', 'a', '>', 0, '<', 'b'};
  // Reading stops at the embedded zero, so the "<b" after it is never parsed.
  EXPECT_TRUE(xml.LoadFromMem(embedded, sizeof embedded));
  EXPECT_STREQ(L"a", xml.GetRoot().GetName());
  EXPECT_TRUE(xml.Load(L""));  // an empty document parses, without a root
  EXPECT_FALSE(xml.GetRoot().IsValid());
}

TEST(Markup, DeepNestingFailsInsteadOfExhaustingTheStack) {
  std::wstring m;
  for (int i = 0; i < 100000; ++i) m += L"<a>";
  CXmlMarkup xml;
  // 100000 unclosed open tags hit the nesting limit and come back as an ordinary error.
  EXPECT_FALSE(xml.Load(m.c_str()));
  EXPECT_STREQ(L"Elements nested too deeply", xml.GetLastErrorMessage());
}

TEST(Markup, Encodings) {
  CXmlMarkup xml;
  const uint8_t utf8[] = {0xEF, 0xBB, 0xBF, '<',  'a', ' ', 't', '=',
                          '"',  0xE4, 0xB8, 0xAD, '"', '/', '>'};
  // The third argument is 0 for the 8-bit buffer and 1 for the two-byte ones, and each array opens
  // with a byte-order mark.
  ASSERT_TRUE(xml.LoadFromMem(utf8, sizeof utf8, 0));
  EXPECT_STREQ(L"\x4E2D", xml.GetRoot().GetAttributeValue(L"t"));
  const uint8_t le[] = {0xFF, 0xFE, '<', 0, 'b', 0, '/', 0, '>', 0};
  ASSERT_TRUE(xml.LoadFromMem(le, sizeof le, 1));
  EXPECT_STREQ(L"b", xml.GetRoot().GetName());
  const uint8_t be[] = {0xFE, 0xFF, 0, '<', 0, 'c', 0, '/', 0, '>'};
  ASSERT_TRUE(xml.LoadFromMem(be, sizeof be, 1));
  EXPECT_STREQ(L"c", xml.GetRoot().GetName());
  const uint8_t noMark[] = {'<', 0, 'b', 0, '/', 0, '>', 0};
  // With the two-byte setting but no leading mark, the load fails.
  EXPECT_FALSE(xml.LoadFromMem(noMark, sizeof noMark, 1));
}

}  // namespace
