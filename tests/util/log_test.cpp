#include "util/log.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

#include "util/log_format.h"

namespace {

Utils::LogTime Time(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
                    uint16_t second, uint16_t ms) {
  Utils::LogTime t;
  t.year = year;
  t.month = month;
  t.day = day;
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  t.milliseconds = ms;
  return t;
}

std::wstring Format(uint32_t pid, uint32_t tid, const Utils::LogTime& time, const wchar_t* label,
                    int line, bool crlf, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  auto text = Utils::FormatLogLine(pid, tid, time, label, line, format, args, crlf);
  va_end(args);
  return text ? std::wstring(text.get()) : std::wstring(L"<null>");
}

const Utils::LogTime kTime = Time(2023, 1, 2, 3, 4, 5, 6);

TEST(UtilLogLine, FixedPrefix) {
  EXPECT_EQ(Format(5, 12, kTime, L"X", 7, true, L"finish recv"),
            L"<P00005><T00012><2023-01-02 03:04:05.006>(X)<0007>: finish recv\r\n");
  EXPECT_EQ(
      Format(4242, 7, Time(2023, 6, 21, 10, 4, 5, 123), L"CurlClient::Start", 222, true,
             L"end download"),
      L"<P04242><T00007><2023-06-21 10:04:05.123>(CurlClient::Start)<0222>: end download\r\n");
  // Widths are minimums: long ids and line numbers are printed in full.
  EXPECT_EQ(
      Format(123456, 1234567, Time(2024, 12, 31, 23, 59, 59, 999), L"A::B", 12345, false, L""),
      L"<P123456><T1234567><2024-12-31 23:59:59.999>(A::B)<12345>: ");
}

// A formatted line against the message expected after its prefix.
const wchar_t kLinePrefix[] = L"<P00005><T00012><2023-01-02 03:04:05.006>(X)<0007>: ";
struct FormatCase {
  std::wstring actual;
  std::wstring message;
};

TEST(UtilLogLine, MessageFormsAndConversions) {
  const std::wstring prefix = kLinePrefix;
  const FormatCase cases[] = {
      // DebugLog form: no terminator added.
      {Format(5, 12, kTime, L"X", 7, false, L"GetConnectivity %d", 0), L"GetConnectivity 0"},
      {Format(5, 12, kTime, L"X", 7, false, L"DL_TYPE=%d\r\n", 2), L"DL_TYPE=2\r\n"},
      {Format(5, 12, kTime, L"X", 7, false, L" %dM %dM   progress:%f%%  speed:%f \n", 3, 10, 30.5,
              1.25),
       L" 3M 10M   progress:30.500000%  speed:1.250000 \n"},
      // %s takes a wide string (Microsoft conventions), including non-ASCII text.
      {Format(5, 12, kTime, L"X", 7, true, L"error:%d:%s", 6, L"Couldn't resolve \u00E9\u4E2D"),
       L"error:6:Couldn't resolve \u00E9\u4E2D\r\n"},
      {Format(5, 12, kTime, L"X", 7, true, L"Download File Length %lld", 5368709120LL),
       L"Download File Length 5368709120\r\n"},
      {Format(5, 12, kTime, L"X", 7, false, L"code=%ld", -5L), L"code=-5"},
      {Format(5, 12, kTime, L"X", 7, true, L"100%%"), L"100%\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, prefix + c.message);

  // A label is an argument, never a format.
  EXPECT_EQ(Format(5, 12, kTime, L"a%sb", 7, false, L"x"),
            L"<P00005><T00012><2023-01-02 03:04:05.006>(a%sb)<0007>: x");
  // Long lines are not cut.
  const std::wstring longText(20000, L'z');
  EXPECT_EQ(Format(5, 12, kTime, L"X", 7, true, L"%s", longText.c_str()),
            prefix + longText + L"\r\n");
}

// A 64-bit argument takes two stack slots in the 32-bit program: read as 32
// bits, it would shift the string after it to the wrong slot.
TEST(UtilLogLine, SixtyFourBitValuesFollowedByStrings) {
  const std::wstring prefix = kLinePrefix;
  const FormatCase cases[] = {
      {Format(5, 12, kTime, L"X", 7, false, L"%lld bytes of %s", 4299161600LL, L"包.exe"),
       L"4299161600 bytes of 包.exe"},
      {Format(5, 12, kTime, L"X", 7, false, L"%lld|%s|%d", -5368709121LL, L"neg", 7),
       L"-5368709121|neg|7"},
      {Format(5, 12, kTime, L"X", 7, false, L"%llu %s", 18446744073709551615ULL, L"max"),
       L"18446744073709551615 max"},
      {Format(5, 12, kTime, L"X", 7, false, L"%-12llx|%s", 0x100000001ULL, L"hex"),
       L"100000001   |hex"},
      {Format(5, 12, kTime, L"X", 7, false, L"%*lld %s", 12, 4294967296LL, L"wide"),
       L"  4294967296 wide"},
      {Format(5, 12, kTime, L"X", 7, false, L"%zu %s %jd", static_cast<size_t>(4000000000u), L"z",
              static_cast<intmax_t>(-1)),
       L"4000000000 z -1"},
      {Format(5, 12, kTime, L"X", 7, false, L"%I64d %s", 4294967297LL, L"I64"),
       L"4294967297 I64"},
      {Format(5, 12, kTime, L"X", 7, false, L"%%lld %lld", 1LL), L"%lld 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, prefix + c.message);
}

// What msvcrt is given: only size prefixes every version of it reads.
TEST(UtilLogLine, SizePrefixesInMicrosoftSpelling) {
  const struct {
    const wchar_t* format;
    const wchar_t* handed;
  } cases[] = {
      {L"%lld %llu %llx", L"%I64d %I64u %I64x"},
      {L"%-+012.3lld|%*.*llu", L"%-+012.3I64d|%*.*I64u"},
      {L"%zu %zd %td %jd", L"%Iu %Id %Id %I64d"},
      {L"%%lld %% %d %ld %hs %s %I64d %Iu", L"%%lld %% %d %ld %hs %s %I64d %Iu"},
      {L"100%", L"100%"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utils::MsvcrtFormat(c.format), c.handed) << c.format;
}

TEST(UtilLogLine, WritingWithoutDebuggerHasNoVisibleEffect) {
  DebugLog(L"UtilLogLine::Test", __LINE__, L"GetConnectivity %d", 0);
  DebugLogLine(L"UtilLogLine::Test", __LINE__, L"%s %lld %%", L"text", 1LL);
  DEBUG_LOG_LINE(L"macro %d", 1);
  SUCCEED();
}

TEST(UtilLogLabel, FromCompilerSignatures) {
  const std::pair<const char*, const wchar_t*> cases[] = {
      {"int CurlClient::Start()", L"CurlClient::Start"},
      {"static unsigned int Utils::Thread::CallBack(void*)", L"Utils::Thread::CallBack"},
      {"void {anonymous}::X::operator()(int)", L"{anonymous}::X::operator()"},
      {"CDownloadInstaller::Start()::<lambda(int, double, const wchar_t*)>",
       L"CDownloadInstaller::Start"},
      {"C::Start()::<lambda(int, double, const wchar_t*)>::<lambda()>", L"C::Start"},
      {"static const std::map<int, T>& ns::Foo<T>::bar(T) [with T = int]", L"ns::Foo<T>::bar"},
      {"ns::Foo<T>::operator bool() const [with T = int]", L"ns::Foo<T>::operator bool"},
      {"bool ns::Foo<T>::operator<(const ns::Foo<T>&) const [with T = int]",
       L"ns::Foo<T>::operator<"},
      {"ns::Foo<T>& ns::Foo<T>::operator<<(int) [with T = int]", L"ns::Foo<T>::operator<<"},
      {"const char* X::operator const char*() const", L"X::operator const char*"},
      {"bool operator==(const A&, const A&)", L"operator=="},
      {"virtual std::wstring C::Name() const &", L"C::Name"},
      {"std::map<std::basic_string<wchar_t>, int> Utils::Make(const std::pair<int, int>&)",
       L"Utils::Make"},
      {"C::C()", L"C::C"},
      {"C::~C()", L"C::~C"},
      {"int main()", L"main"},
      {"void CMTCurlDownloader::downloadThreadFun(void*)", L"CMTCurlDownloader::downloadThreadFun"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utils::LogLabelFromSignature(c.first), c.second) << c.first;
  EXPECT_EQ(Utils::LogLabelFromSignature(nullptr), L"");
}

}  // namespace

namespace quillon_label_test {
struct Writer {
  static std::wstring Method() { return QUILLON_LOG_LABEL_(); }
  std::wstring FromLambda() const {
    auto lambda = [](int) { return std::wstring(QUILLON_LOG_LABEL_()); };
    return lambda(1);
  }
  template <typename T>
  static std::wstring Template(T) {
    return QUILLON_LOG_LABEL_();
  }
};
}  // namespace quillon_label_test

namespace {
TEST(UtilLogLabel, MacroLabelsOfThisCompiler) {
  EXPECT_EQ(quillon_label_test::Writer::Method(), L"quillon_label_test::Writer::Method");
  EXPECT_EQ(quillon_label_test::Writer().FromLambda(), L"quillon_label_test::Writer::FromLambda");
  EXPECT_EQ(quillon_label_test::Writer::Template(1.0), L"quillon_label_test::Writer::Template");
}
}  // namespace
