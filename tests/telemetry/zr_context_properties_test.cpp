// Context properties, the A/B value rule and the enumeration texts.
#include "telemetry/tracker/zr_context_properties.h"

#include <gtest/gtest.h>

#include <functional>

#include "telemetry/tracker/ab_value.h"
#include "telemetry/tracker/zr_exception.h"

namespace {

using korvel::telemetry::ZrClickType;
using korvel::telemetry::ZrContextProperties;
using korvel::telemetry::ZrEventKind;
using korvel::telemetry::ZrException;
using korvel::telemetry::ZrResult;

// Runs the call and returns the ZrException it throws ("" message and
// function when nothing is thrown).
template <typename Call>
ZrException Thrown(Call call) {
  // Only ZrException is caught; any other exception escapes and fails the test. The empty fallback
  // lets callers compare the message with "" when nothing was thrown.
  try {
    call();
  } catch (const ZrException& e) {
    return e;
  }
  return ZrException("", "", 0, "");
}

// Each property is rendered as name=value, dereferencing the stored value, in the order
// getEventProperties returns them.
std::vector<std::string> Names(const ZrContextProperties& context, ZrEventKind kind) {
  std::vector<std::string> names;
  for (const auto& entry : context.getEventProperties(kind))
    names.push_back(entry.name + "=" + *entry.value);
  return names;
}

// From the table: one to three characters, the first A to Z and the rest A to Z or 0 to 9; an
// empty value attaches nothing and throws nothing.
TEST(ZrContextPropertiesTest, AbValuesAttachedOrRejected) {
  struct Case {
    const wchar_t* ab;
    const char* attached;  // "zrc_ab=..." or nullptr when nothing is attached
    const char* error;     // message of the ZrException, nullptr when none
  };
  const Case cases[] = {
      {L"IN", "zrc_ab=IN", nullptr},
      {L"A", "zrc_ab=A", nullptr},
      {L"B7", "zrc_ab=B7", nullptr},
      {L"X9Z", "zrc_ab=X9Z", nullptr},
      {L"", nullptr, nullptr},
      {L"ABCD", nullptr, "value's length is great than 3."},
      {L"in", nullptr, "First char is not in A to Z"},
      {L"9A", nullptr, "First char is not in A to Z"},
      {L"Ab", nullptr, "second char is not in A to Z and 0 to 9"},
      {L"A_", nullptr, "second char is not in A to Z and 0 to 9"},
      {L"AB_", nullptr, "third char is not in A to Z and 0 to 9"},
      {L"\u00C4B", nullptr, "First char is not in A to Z"},  // two UTF-8 bytes + one: three bytes
  };
  for (const Case& c : cases) {
    // The row index comes from pointer subtraction within the array.
    SCOPED_TRACE(testing::Message() << "AB value #" << (&c - cases));
    ZrContextProperties context;
    const ZrException e = Thrown([&] {
      // The value is taken from the extra entry with key AB and attached as zrc_ab to Click and
      // Task only.
      AttachAbValue({{L"AB", c.ab}}, {ZrEventKind::Click, ZrEventKind::Task}, context);
    });
    EXPECT_EQ(c.error ? c.error : "", e.message);
    if (c.error) {
      EXPECT_STREQ(c.error, e.what());
      EXPECT_EQ("ZrContextProperties", e.file);
      EXPECT_EQ("isValidABValue", e.function);
      // Validation failures carry -1 as both code and subcode.
      EXPECT_EQ(-1, e.code);
      EXPECT_EQ(-1, e.subCode);
    }
    const std::vector<std::string> want =
        c.attached ? std::vector<std::string>{c.attached} : std::vector<std::string>{};
    EXPECT_EQ(want, Names(context, ZrEventKind::Click));
    EXPECT_EQ(want, Names(context, ZrEventKind::Task));
    EXPECT_TRUE(Names(context, ZrEventKind::View).empty());
  }
}

// The key lookup is case-sensitive: ab does not match, and a valid value under another key is
// ignored.
TEST(ZrContextPropertiesTest, ExtraWithoutAbKeyAttachesNothing) {
  ZrContextProperties context;
  AttachAbValue({{L"ab", L"IN"}, {L"X", L"IN"}}, {ZrEventKind::Task}, context);
  EXPECT_TRUE(Names(context, ZrEventKind::Task).empty());
}

// The duplicate is rejected even with a different set of kinds; the first value stays and Click
// gets nothing, so the check comes before anything is stored.
TEST(ZrContextPropertiesTest, DuplicateNameThrowsAndStoresNothing) {
  ZrContextProperties context;
  context.setProperty("zrc_ab", "IN", {ZrEventKind::Task});
  const ZrException e = Thrown([&] {
    context.setProperty("zrc_ab", "B", {ZrEventKind::Click, ZrEventKind::Task});
  });
  EXPECT_EQ("Property[zrc_ab] already exist!", e.message);
  EXPECT_EQ("setProperty", e.function);
  EXPECT_EQ("ZrContextProperties", e.file);
  EXPECT_EQ(std::vector<std::string>{"zrc_ab=IN"}, Names(context, ZrEventKind::Task));
  EXPECT_TRUE(Names(context, ZrEventKind::Click).empty());
}

// The valid kinds are 0 to 14, so 15 overflows; the message prints the raw number, including a
// negative one.
TEST(ZrContextPropertiesTest, KindOutOfRangeOverflows) {
  ZrContextProperties context;
  const auto kind15 = static_cast<ZrEventKind>(15);
  ZrException e = Thrown([&] { context.setProperty("p", "v", {ZrEventKind::Click, kind15}); });
  EXPECT_EQ("ZrEvent[15] overflow!", e.message);
  EXPECT_EQ("setProperty", e.function);
  // Nothing of the failed call remains: the name can be set again.
  EXPECT_TRUE(Names(context, ZrEventKind::Click).empty());
  // Reusing the name succeeds, so the failed call stored nothing, not even for the valid Click
  // kind.
  context.setProperty("p", "w", {ZrEventKind::AppOpenNotification});
  EXPECT_EQ(std::vector<std::string>{"p=w"}, Names(context, ZrEventKind::AppOpenNotification));

  e = Thrown([&] { context.getEventProperties(kind15); });
  EXPECT_EQ("ZrEvent[15] overflow!", e.message);
  EXPECT_EQ("getEventProperties", e.function);
  e = Thrown([&] { context.getEventProperties(static_cast<ZrEventKind>(-1)); });
  EXPECT_EQ("ZrEvent[-1] overflow!", e.message);
}

TEST(ZrEnumerationsTest, TextsAndOutOfRangeMessages) {
  using korvel::telemetry::toString;
  const char* const results[] = {"Success", "Cancelled", "Fail", "Unknown"};
  // ZrResult has four texts, ZrClickType five and ZrEventKind fifteen; any value past them throws
  // from toString.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(results[i], toString(static_cast<ZrResult>(i)));
  const char* const clicks[] = {"Button", "Banner", "Tutorial", "File", "Others"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(clicks[i], toString(static_cast<ZrClickType>(i)));
  const char* const kinds[] = {
      "Activity", "PaLaunchPal", "Login",  "Click",   "View",
      "Cashier",  "Share",       "Task",   "File",    "Order",
      "Payment",  "Uninstall",   "Update", "Crashed", "AppOpenNotification"};
  for (int i = 0; i < 15; ++i) EXPECT_EQ(kinds[i], toString(static_cast<ZrEventKind>(i)));

  struct OutOfRange {
    std::function<void()> call;
    const char* message;
  };
  const OutOfRange cases[] = {
      {[] { toString(static_cast<ZrResult>(4)); }, "Unknown task result [4]!"},
      {[] { toString(static_cast<ZrResult>(-1)); }, "Unknown task result [-1]!"},
      {[] { toString(static_cast<ZrClickType>(5)); }, "Unknown ClickType [5]!"},
      {[] { toString(static_cast<ZrEventKind>(15)); }, "Unknown Event [15]!"},
  };
  for (const OutOfRange& c : cases) {
    const ZrException e = Thrown(c.call);
    EXPECT_EQ(c.message, e.message);
    EXPECT_EQ("toString", e.function);
  }
}

}  // namespace
