// The record model and its rules: the exact record text, member order,
// escapes, numbers and the checks that drop a record or a property.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "telemetry/sdk/record_rules.h"
#include "telemetry/sdk/sdk.h"

namespace {

using analytics::PropertiesNode;
using analytics::Sdk;

// Milliseconds since the epoch. Its last four digits, 0512, end every expected _track_id.
constexpr int64_t kNow = 1687312800512;  // 2023-06-21 02:00:00.512 UTC
constexpr char kDistinctId[] = "0F8A3C2E-7B1D-4E6F-9A2B-5C4D3E2F1A0B";

class SdkRecordTest : public testing::Test {
 protected:
  void SetUp() override {
    // Arguments: collector URL, empty wide path, distinct id and false. Every test starts with an
    // empty queue under this id.
    ASSERT_TRUE(Sdk::Init("http://localhost:1/sa?project=pc", L"", kDistinctId, false));
  }
  void TearDown() override { Sdk::Shutdown(); }

  static std::string OnlyRecord() {
    const std::vector<std::string> records = Sdk::QueuedRecords();
    EXPECT_EQ(1u, records.size());
    return records.empty() ? "" : records.front();
  }

  // "_track_id" 429370512: random draws 42 and 937, then the last four
  // digits of the time.
  analytics::ScopedSdkTestHooks m_Hooks{[] { return kNow; },
                                        [this] { return m_Draws[m_Draw++ % 2]; }};
  // The hook returns these two entries in turn. 735 and 3934 leave remainders of 42 and 937 when
  // divided by 99 and 999, the two draws the expected id is built from.
  uint32_t m_Draws[2] = {42 + 99 * 7, 937 + 999 * 3};
  int m_Draw = 0;
};

TEST_F(SdkRecordTest, TrackRecordHasEveryMemberInByteOrder) {
  PropertiesNode p;
  p.SetString("zr_name", "x");
  p.SetInt("count", -3);
  p.SetBool("$is_first_time", true);
  p.SetList("tags", {"a", "b\"c"});
  ASSERT_TRUE(Sdk::Track("ZrEventView", p));
  // Members, and keys inside properties, are in byte order: "$is_first_time" sorts before "$lib",
  // and "_track_id" before "distinct_id". The super properties $lib and $lib_version are added to
  // the event's own properties.
  EXPECT_EQ(
      "{\"_track_id\":429370512,\"distinct_id\":\"0F8A3C2E-7B1D-4E6F-9A2B-5C4D3E2F1A0B\","
      "\"event\":\"ZrEventView\",\"lib\":{\"$lib\":\"cpp\",\"$lib_method\":\"code\","
      "\"$lib_version\":\"0.9\"},\"properties\":{\"$is_first_time\":true,\"$lib\":\"cpp\","
      "\"$lib_version\":\"0.9\",\"count\":-3,\"tags\":[\"a\",\"b\\\"c\"],\"zr_name\":\"x\"},"
      "\"time\":1687312800512,\"type\":\"track\"}",
      OnlyRecord());
}

TEST_F(SdkRecordTest, SignupProfileAndLoginRecords) {
  ASSERT_TRUE(Sdk::ProfileSet("age", 7));
  ASSERT_TRUE(Sdk::TrackSignup("user-1"));
  ASSERT_TRUE(Sdk::ProfileAppend("tags", "x"));
  const std::vector<std::string> records = Sdk::QueuedRecords();
  ASSERT_EQ(3u, records.size());
  // A profile record carries no super properties and no "event".
  EXPECT_EQ(
      "{\"_track_id\":429370512,\"distinct_id\":\"0F8A3C2E-7B1D-4E6F-9A2B-5C4D3E2F1A0B\","
      "\"lib\":{\"$lib\":\"cpp\",\"$lib_method\":\"code\",\"$lib_version\":\"0.9\"},"
      "\"properties\":{\"age\":7},\"time\":1687312800512,\"type\":\"profile_set\"}",
      records[0]);
  // After the signup, distinct_id becomes the login id and original_id holds the id from Init. The
  // profile record made earlier still used the Init id.
  EXPECT_EQ(
      "{\"_track_id\":429370512,\"distinct_id\":\"user-1\",\"event\":\"$SignUp\","
      "\"lib\":{\"$lib\":\"cpp\",\"$lib_method\":\"code\",\"$lib_version\":\"0.9\"},"
      "\"original_id\":\"0F8A3C2E-7B1D-4E6F-9A2B-5C4D3E2F1A0B\","
      "\"properties\":{\"$lib\":\"cpp\",\"$lib_version\":\"0.9\"},\"time\":1687312800512,"
      "\"type\":\"track_signup\"}",
      records[1]);
  // A profile record made after the signup carries the login id and gets $is_login_id.
  EXPECT_EQ(
      "{\"_track_id\":429370512,\"distinct_id\":\"user-1\","
      "\"lib\":{\"$lib\":\"cpp\",\"$lib_method\":\"code\",\"$lib_version\":\"0.9\"},"
      "\"properties\":{\"$is_login_id\":true,\"tags\":[\"x\"]},\"time\":1687312800512,"
      "\"type\":\"profile_append\"}",
      records[2]);
}

TEST_F(SdkRecordTest, TimeAndProjectPropertiesBecomeMembers) {
  std::tm local{};
  local.tm_year = 2023 - 1900;
  local.tm_mon = 5;
  local.tm_mday = 21;
  local.tm_hour = 10;
  local.tm_isdst = -1;
  // mktime reads local time, so the formatted "when" below shows the same 10:00 regardless of the
  // machine's time zone.
  const int64_t seconds = static_cast<int64_t>(std::mktime(&local));

  PropertiesNode p;
  p.SetDateTime("$time", seconds, 250);
  p.SetDateTime("when", seconds, 7);
  p.SetString("$project", "demo");
  ASSERT_TRUE(Sdk::Track("e", p));
  const std::string record = OnlyRecord();
  // $time becomes the top-level time in milliseconds: seconds * 1000 + 250.
  EXPECT_NE(std::string::npos, record.find("\"time\":" + std::to_string(seconds * 1000 + 250)));
  // $project becomes a top-level member written just before properties. Neither special key
  // remains inside properties.
  EXPECT_NE(std::string::npos, record.find("\"project\":\"demo\",\"properties\""));
  EXPECT_NE(std::string::npos, record.find("\"when\":\"2023-06-21 10:00:00.007\""));
  EXPECT_EQ(std::string::npos, record.find("$time"));
  EXPECT_EQ(std::string::npos, record.find("$project"));
}

TEST_F(SdkRecordTest, EmptyProjectWritesNoProjectMember) {
  PropertiesNode p;
  p.SetString("$project", "");
  ASSERT_TRUE(Sdk::Track("e", p));
  const std::string record = OnlyRecord();
  EXPECT_EQ(std::string::npos, record.find("project"));
}

TEST_F(SdkRecordTest, EventPropertyReplacesSuperProperty) {
  PropertiesNode super;
  super.SetInt("a", 1);
  Sdk::RegisterSuperProperties(super);
  PropertiesNode p;
  p.SetInt("a", 2);
  ASSERT_TRUE(Sdk::Track("e", p));
  // The event's own "a":2 replaces the super property's "a":1 and sorts right after $lib_version.
  EXPECT_NE(std::string::npos, OnlyRecord().find("\"$lib_version\":\"0.9\",\"a\":2}"));
}

TEST_F(SdkRecordTest, ChecksThatDropTheWholeRecord) {
  struct Case {
    const char* name;
    std::string event;
    PropertiesNode properties;
    const char* message;  // on standard error, "" = accepted
  };
  PropertiesNode digitKey, hyphenKey, key100, key101, timeAsInt, projectAsInt;
  digitKey.SetInt("1a", 1);
  hyphenKey.SetInt("a-b", 1);
  key100.SetInt(std::string(100, 'k'), 1);
  key101.SetInt(std::string(101, 'k'), 1);
  timeAsInt.SetInt("$time", 5);
  projectAsInt.SetInt("$project", 5);
  const Case cases[] = {
      {"key starting with a digit", "e", digitKey,
       "The Property Key need to be a valid variable name.\n"},
      {"key with a hyphen", "e", hyphenKey, "The Property Key need to be a valid variable name.\n"},
      {"key of 100 bytes", "e", key100, ""},
      {"key of 101 bytes", "e", key101,
       "The Property Key is empty or too long, max length is 100\n"},
      {"$time as Int", "e", timeAsInt, "The property '$time' should be DateTime type.\n"},
      {"$project as Int", "e", projectAsInt, "The property '$project' should be String type.\n"},
      {"empty event name", "", PropertiesNode(),
       "The Event Name is empty or too long, max length is 100\n"},
      {"event name with a space", "my event", PropertiesNode(),
       "The Event Name need to be a valid variable name.\n"},
      {"event name $_9", "$_9", PropertiesNode(), ""},
  };
  for (const Case& c : cases) {
    // The SDK is restarted for each case so the queue count below starts at zero.
    Sdk::Shutdown();
    ASSERT_TRUE(Sdk::Init("http://localhost:1/", L"", "id", false));
    testing::internal::CaptureStderr();
    const bool added = Sdk::Track(c.event, c.properties);
    const std::string err = testing::internal::GetCapturedStderr();
    // An empty expected message means the record must be accepted: one queued record and nothing
    // on standard error.
    const bool accepted = std::string(c.message).empty();
    EXPECT_EQ(accepted, added) << c.name;
    EXPECT_EQ(accepted ? 1u : 0u, Sdk::QueuedRecords().size()) << c.name;
    EXPECT_EQ(c.message, err) << c.name;
  }
}

TEST(SdkInitTest, DistinctIdRulesAndNoInstanceMeansNoEffect) {
  // Before any Init, Track returns false.
  EXPECT_FALSE(Sdk::Track("e", PropertiesNode()));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(Sdk::Init("u", L"", "", false));
  EXPECT_FALSE(Sdk::Init("u", L"", std::string(256, 'x'), false));
  EXPECT_EQ(
      "The Distinct ID is empty.\n"
      "The Distinct ID is too long, max length is 255.\n",
      testing::internal::GetCapturedStderr());
  EXPECT_FALSE(Sdk::IsInitialized());
  ASSERT_TRUE(Sdk::Init("u", L"", std::string(255, 'x'), false));
  // A second Init returns true but changes nothing: the first distinct id stays.
  EXPECT_TRUE(Sdk::Init("v", L"", "other", true));  // no-op
  EXPECT_EQ(std::string(255, 'x'), Sdk::DistinctId());
  Sdk::Shutdown();
  EXPECT_FALSE(Sdk::IsInitialized());
}

TEST(SdkInitTest, TrackIdsMadeOnNewThreadsDiffer) {
  // A generator kept per thread and never seeded there would give every new
  // thread the same first draws, hence the same first five digits.
  ASSERT_TRUE(Sdk::Init("u", L"", "id", false));
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([] { Sdk::Track("e", PropertiesNode()); });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> prefixes;
  for (const std::string& record : Sdk::QueuedRecords()) {
    const std::string id =
        record.substr(record.find(':') + 1, record.find(',') - record.find(':') - 1);
    // The id text lies between the first ':' and the first ','. It is padded to nine digits, so
    // the first five are the two draws. For example, 7 becomes "000000007", giving "00000".
    prefixes.insert(std::string(9 - id.size(), '0').append(id).substr(0, 5));
  }
  Sdk::Shutdown();
  EXPECT_GT(prefixes.size(), 1u);
}

TEST(PropertiesNodeTest, StringAndNumberValuesThatAreLeftOut) {
  struct Case {
    const char* name;
    std::string value;
    bool stored;
    std::string message;
  };
  const std::string long8193(8193, 'a');
  const Case cases[] = {
      {"8192 bytes", std::string(8192, 'a'), true, ""},
      {"8193 bytes", long8193, false, "String property 'k' is too long, value: " + long8193 + "\n"},
      {"byte 0x01", "a\x01", false,
       "String property 'k' is not valid UTF-8 string, value: a\x01\n"},
      {"byte 0x7F", "a\x7F", false,
       "String property 'k' is not valid UTF-8 string, value: a\x7F\n"},
      {"Chinese", "\xE5\xAE\x89\xE8\xA3\x85", true, ""},
  };
  for (const Case& c : cases) {
    PropertiesNode p;
    testing::internal::CaptureStderr();
    p.SetString("k", c.value);
    EXPECT_EQ(c.message, testing::internal::GetCapturedStderr()) << c.name;
    // Strings of 8192 bytes or fewer that are valid UTF-8 are stored. A rejected value is logged
    // in full and not stored.
    EXPECT_EQ(c.stored, p.Find("k") != nullptr) << c.name;
  }
  for (const double bad : {std::nan(""), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()}) {
    PropertiesNode p;
    testing::internal::CaptureStderr();
    p.SetNumber("n", bad);
    testing::internal::GetCapturedStderr();
    // NaN and both infinities are silently not stored. Their messages are captured only to keep
    // them out of the output.
    EXPECT_EQ(nullptr, p.Find("n"));
  }
  PropertiesNode p;
  p.SetObject("o", PropertiesNode());  // a property set holds no nested object
  EXPECT_EQ(nullptr, p.Find("o"));
}

TEST(RecordTextTest, NumbersAsADefaultOutputStreamWritesThem) {
  const std::pair<double, const char*> cases[] = {
      {0.0000001, "1e-07"},
      {1234567, "1.23457e+06"},
      {12.5, "12.5"},
      {0.5, "0.5"},
      {0, "0"},
      {100000, "100000"},
      {1e6, "1e+06"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {-2.25, "-2.25"},
      {123456.7, "123457"},
      {1e100, "1e+100"},
      {999999.5, "1e+06"},
      {3.0, "3"},
      {1.0 / 3, "0.333333"},
  };
  // Each value is formatted like a default stream, six significant digits: 999999.5 rounds to
  // 1e+06, and 123456.7 to 123457.
  for (const auto& c : cases) EXPECT_EQ(c.second, analytics::FormatNumber(c.first)) << c.second;
}

TEST(RecordTextTest, SevenEscapesAndEverythingElseCopied) {
  analytics::utils::ObjectNode object;
  analytics::ValueNode text;
  text.kind = analytics::ValueKind::String;
  text.text = "\b\t\n\f\r\"\\/\x01\x7F\xC3\xA9";
  object.SetValue("k\"ey", text);
  // Only the seven listed characters are escaped in values. '/' and the bytes 0x01 and 0x7F are
  // copied raw, and the key is written without escaping.
  EXPECT_EQ(std::string("{\"k\"ey\":\"\\b\\t\\n\\f\\r\\\"\\\\/\x01\x7F\xC3\xA9\"}"),
            analytics::ToJson(object));
}

TEST(RecordTextTest, Utf8Rules) {
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"plain \t\r\n", true},
      {"\xC2\x80\xDF\xBF", true},
      {"\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80", true},
      {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", true},
      {"\xC1\xBF", false},          // overlong
      {"\xE0\x9F\xBF", false},      // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xE4\xBD", false},          // cut short
      {"\x80", false},
      {std::string("a\0b", 3), false},
      {"\x1B", false},
  };
  // Besides overlong forms, surrogates, values above U+10FFFF, truncated sequences and stray
  // continuation bytes, the NUL and ESC bytes are also rejected, while tab, CR and LF pass.
  for (const auto& c : cases) EXPECT_EQ(c.second, analytics::IsValidUtf8(c.first)) << c.first;
}

TEST(RecordTextTest, TrackIdDigits) {
  // Two digits of the first draw, three of the second, and the last four digits of the time: "42"
  // + "937" + "0512" gives 429370512.
  EXPECT_EQ(429370512, analytics::MakeTrackId(42, 937, 1687312800512));
  // Leading zeros vanish in the number: "00" + "000" + "0007".
  EXPECT_EQ(7, analytics::MakeTrackId(0, 0, 10007));
  // The largest parts give nine digits, "98" + "998" + "9999", which still fits in a 32-bit int.
  EXPECT_EQ(989989999, analytics::MakeTrackId(98, 998, 9999));
}

}  // namespace
