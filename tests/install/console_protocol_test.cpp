// The console protocol as the runners read it: reads as they come from the
// pipe, lines assembled across reads, decoding by the code page in force, the
// keys, and the first final line kept for the end. Wine's ANSI code page here
// is 1252, so expected ANSI decodings come from that table.

#include "install/console_protocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "install/console_runner.h"
#include "install/install_events.h"
#include "install/installer.h"
#include "tests/install/install_test_support.h"

namespace {

using install::ConsoleProtocol;
using insttest::Event;

// One table row: the reads are fed in order, then the recorded events, the final line, the result
// and the code page are compared.
struct ProtocolCase {
  // Also the test's name, so each name must be unique and made only of letters, digits and
  // underscores.
  const char* name;
  ConsoleProtocol::Speaker speaker;
  std::vector<std::string> reads;
  std::vector<Event> events;  // ordinary events, in order
  Event final;                // code 0: no final line
  // Package results: 1 for a success final line, 1000 for a failure; 0 when no final line came.
  int result;                 // the last non-zero Feed/Finish result
  // The protocol's code page after all reads; 0 where no `Encode` line, or a reset, is in force.
  int codePage;
};

// Makes gtest print only the case name for a failing row instead of dumping its bytes.
void PrintTo(const ProtocolCase& c, std::ostream* os) { *os << c.name; }

constexpr auto kPackage = ConsoleProtocol::Speaker::Package;
constexpr auto kUninstaller = ConsoleProtocol::Speaker::Uninstaller;

std::wstring Repeat(size_t count) { return std::wstring(count, L'a'); }

// Lines end at `\n`, so texts keep a trailing `\r`. A bare Fail state gets a fixed message.
// Progress is clamped into 0 to 1; non-numbers give 0, and trailing junk after a number is
// ignored. `Encode` with a non-number or ACP resets the code page to 0, while an unknown number is
// kept and still lets a failure through. Keys count only at line start and are case-sensitive. The
// uninstaller uses its own codes, accepts only UTF8 as an encoding, and ignores the package's info
// keys.
const ProtocolCase kCases[] = {
    {"ProgressAndSuccessInOneRead",
     kPackage,
     {"Progress=0.5\r\nState=Success\r\n"},
     {{2002, 0.5, L""}},
     {2003, 0.0, L""},
     1,
     0},
    {"SuccessSplitAcrossReads", kPackage, {"State=Suc", "cess\r\n"}, {}, {2003, 0.0, L""}, 1, 0},
    {"CrAndLfInDifferentReads", kPackage, {"State=Success\r", "\n"}, {}, {2003, 0.0, L""}, 1, 0},
    {"ErrorSplitAcrossReads",
     kPackage,
     {"Progress=0.2\r\nErr", "or=disk ", "full\r\n"},
     {{2002, 0.2, L""}},
     {2004, 0.0, L"disk full\r"},
     1000,
     0},
    {"LastLineWithoutLineFeed",
     kPackage,
     {"Progress=1\r\nState=Fail"},
     {{2002, 1.0, L""}},
     {2004, 0.0, L"安装包安装失败"},
     1000,
     0},
    {"FirstFinalLineWins",
     kPackage,
     {"State=Success\r\nError=late\r\nProgress=0.9\r\nInstPath=x\r\n"},
     {},
     {2003, 0.0, L""},
     1,
     0},
    {"Utf8PathAfterEncode",
     kPackage,
     {"Encode=UTF8\r\n", "InstPath=D:\\\xE7\x94\xA8\xE6\x88\xB7\r\n"},
     {{3000, 0.0, L"D:\\用户\r"}},
     {},
     0,
     65001},
    {"MultiByteCharacterCutBetweenReads",
     kPackage,
     {"Encode=UTF8\r\nInstPath=\xE7\x94", "\xA8\xE6\x88\xB7\r\n"},
     {{3000, 0.0, L"用户\r"}},
     {},
     0,
     65001},
    {"AnsiCodePageBeforeEncode",
     kPackage,
     {"InstPath=\xC3\xA9\r\n"},
     {{3000, 0.0, L"\u00C3\u00A9\r"}},
     {},
     0,
     0},
    {"Encode936",
     kPackage,
     {"Encode=936\r\nInstPath=\xD3\xC3\xBB\xA7\r\n"},
     {{3000, 0.0, L"用户\r"}},
     {},
     0,
     936},
    {"EncodeNotANumber", kPackage, {"Encode=936\r\n", "Encode=abc\r\n"}, {}, {}, 0, 0},
    {"EncodeAcp", kPackage, {"Encode=UTF8\r\nEncode=ACP\r\n"}, {}, {}, 0, 0},
    // A code page the system cannot convert with must not silence a failure.
    {"UnknownCodePageStillReadsFailure",
     kPackage,
     {"Encode=12345\r\nError=x\r\n"},
     {},
     {2004, 0.0, L"x\r"},
     1000,
     12345},
    {"TrailingCrKept",
     kPackage,
     {"InstPath=D:\\Apps\\Quillon\r\n"},
     {{3000, 0.0, L"D:\\Apps\\Quillon\r"}},
     {},
     0,
     0},
    {"StartupStyles",
     kPackage,
     {"StartupStyle=AutoStartup\r\nStartupStyle=Never\r\nStartupStyle= UserStartup \r\n"
      "StartupStyle=NonStartup\n"},
     {{3005, 1.0, L""}, {3005, 0.0, L""}, {3005, 2.0, L""}, {3005, 0.0, L""}},
     {},
     0,
     0},
    {"Detentions",
     kPackage,
     {"TopShowDetention=5\r\nTopShowDetention=\r\nFinsihCloseDetention=3000\r\n"
      "TopShowDetention=-1\r\nFinsihCloseDetention=abc\r\n"},
     {{3007, 5.0, L""}, {3007, 0.0, L""}, {3008, 3000.0, L""}, {3008, 0.0, L""}},
     {},
     0,
     0},
    {"ProgressClampedIntoAFraction",
     kPackage,
     {"Progress=1.5\nProgress=-0.2\nProgress=abc\nProgress=nan\nProgress=\n"
      "Progress=0.4217\r\nProgress= 0.3x\nProgress=1e-1\nProgress=0.123456789012345678\n"},
     {{2002, 1.0, L""},
      {2002, 0.0, L""},
      {2002, 0.0, L""},
      {2002, 0.0, L""},
      {2002, 0.0, L""},
      {2002, 0.4217, L""},
      {2002, 0.3, L""},
      {2002, 0.1, L""},
      {2002, 0.123456789012345678, L""}},
     {},
     0,
     0},
    {"InfoKeys",
     kPackage,
     {"ExePath=e\nStartExe=s\nUninstExePath=u1\nUninstExe=u2\nUninstEp=ep\nStartUrl=url\n"
      "Message=m\nInstallVersion=1.2.3\n"},
     {{3001, 0.0, L"e"},
      {3001, 0.0, L"s"},
      {3002, 0.0, L"u1"},
      {3002, 0.0, L"u2"},
      {3003, 0.0, L"ep"},
      {3004, 0.0, L"url"},
      {3009, 0.0, L"m"}},
     {},
     0,
     0},
    {"KeysOnlyAtLineStartAndCaseSensitive",
     kPackage,
     {" State=Success\nstate=Success\nState=Other\nState=success\n"},
     {},
     {},
     0,
     0},
    {"TextOf771CharactersKept",
     kPackage,
     {"Message=" + std::string(771, 'a') + "\nMessage=" + std::string(772, 'a') + "\n"},
     {{3009, 0.0, Repeat(771)}, {3009, 0.0, L""}},
     {},
     0,
     0},
    // A line over the 64 KiB bound is dropped whole (before, it was parsed:
    // here a message too long to show, delivered as "").
    {"LineOverTheBoundDropped",
     kPackage,
     {"Message=" + std::string(70000, 'a') + "\nMessage=m\n"},
     {{3009, 0.0, L"m"}},
     {},
     0,
     0},
    {"UninstallerSuccess",
     kUninstaller,
     {"Progress=0.25\r\nState=Success\r\n"},
     {{5002, 0.25, L""}},
     {5003, 0.0, L""},
     1,
     0},
    {"UninstallerErrorSplitAcrossReads",
     kUninstaller,
     {"Error=loc", "ked\r\n", "State=Success\r\n"},
     {},
     {5005, 0.0, L"locked\r"},
     1000,
     0},
    {"UninstallerStateFail",
     kUninstaller,
     {"State= Fail\r\n"},
     {},
     {5005, 0.0, L"安装包卸载失败"},
     1000,
     0},
    {"UninstallerEncodeOnlyUtf8", kUninstaller, {"Encode=UTF8\r\n"}, {}, {}, 0, 65001},
    {"UninstallerEncodeOtherIsAnsi", kUninstaller, {"Encode=UTF8\r\nEncode=936\r\n"}, {}, {}, 0, 0},
    {"UninstallerIgnoresPackageKeys", kUninstaller, {"InstPath=x\nMessage=y\n"}, {}, {}, 0, 0},
};

class ConsoleProtocolTest : public ::testing::TestWithParam<ProtocolCase> {};

TEST_P(ConsoleProtocolTest, ReadsLinesAcrossReads) {
  const ProtocolCase& c = GetParam();
  std::vector<Event> events;
  // Each ordinary event is appended in order; bytes are decoded with the runners' own console
  // decoder.
  ConsoleProtocol protocol(
      c.speaker,
      [&](int code, double value, const std::wstring& text) {
        events.push_back({code, value, text});
      },
      &install::DecodeConsoleBytes);
  // The result is the last nonzero value from `Feed`, overridden by `Finish` if nonzero. `Finish`
  // handles a last line that has no line feed.
  int result = 0;
  for (const std::string& read : c.reads) {
    const int r = protocol.Feed(read.data(), read.size());
    if (r != 0) result = r;
  }
  const int last = protocol.Finish();
  if (last != 0) result = last;

  EXPECT_EQ(c.events, events);
  EXPECT_EQ(c.final.code, protocol.Final().code);
  // Values are compared exactly as doubles, so a parsed progress must equal the literal's double,
  // for example the 18-digit one.
  EXPECT_EQ(c.final.value, protocol.Final().value);
  EXPECT_EQ(c.final.text, protocol.Final().text);
  EXPECT_EQ(c.result, result);
  EXPECT_EQ(c.codePage, protocol.CodePage());
}

// Each row is named by its `name` field in the test output.
INSTANTIATE_TEST_SUITE_P(Table, ConsoleProtocolTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Zero bytes go one by one; nothing else of their read is lost.
TEST(ConsoleLineAssemblerTest, DropsOnlyTheZeroBytes) {
  install::ConsoleLineAssembler lines;
  // The literal holds embedded zero bytes; `sizeof - 1` excludes only the terminating one.
  const char read[] = "A=1\nB\0\0junk\nState=Fail\r\n";
  lines.Append(read, sizeof(read) - 1);
  // This read ends with a zero and a line feed, so it yields the line "=2".
  lines.Append("=2\0\n", 4);
  std::vector<std::string> taken;
  std::string line;
  while (lines.TakeLine(line)) taken.push_back(line);
  // The zero bytes vanish without ending the line, which is how "B" and "junk" join.
  EXPECT_EQ((std::vector<std::string>{"A=1", "Bjunk", "State=Fail\r", "=2"}), taken);
  // Every byte ended in a line, so no partial remainder is left.
  EXPECT_FALSE(lines.TakeRemainder(line));
}

// A line longer than the bound is dropped whole, whether it comes in one
// read or in many; the buffer stays bounded all the while, and the lines
// after it are read.
TEST(ConsoleLineAssemblerTest, DropsOverlongLinesAndReadsOn) {
  const std::string progress = [] {
    std::string text;
    while (text.size() < 3 * install::kMaxConsoleLine) text += "Progress=0.5\r";
    return text;
  }();
  // A line of exactly `kMaxConsoleLine` bytes is within the bound and must be kept.
  const std::string fitting(install::kMaxConsoleLine, 'x');
  struct Case {
    const char* name;
    size_t readSize;  // the stream is fed in reads of this size
  };
  // With `npos` the loop step is the whole stream, so everything goes in one `Append`.
  for (const Case& c : {Case{"small reads", 1024}, Case{"one read", std::string::npos}}) {
    SCOPED_TRACE(c.name);
    const std::string stream =
        "A=1\n" + progress + "\n" + fitting + "\n" + progress + "\nState=Fail\r\n" + progress;
    install::ConsoleLineAssembler lines;
    std::vector<std::string> taken;
    std::string line;
    size_t largest = 0;
    for (size_t at = 0; at < stream.size(); at += std::min(c.readSize, stream.size())) {
      lines.Append(stream.data() + at, std::min(c.readSize, stream.size() - at));
      largest = std::max(largest, lines.BufferedBytes());
      while (lines.TakeLine(line)) taken.push_back(line);
    }
    if (c.readSize != std::string::npos) {
      // With small reads, the buffer never holds more than one bound plus two reads.
      EXPECT_LE(largest, install::kMaxConsoleLine + 2 * c.readSize);
    }
    EXPECT_EQ((std::vector<std::string>{"A=1", fitting, "State=Fail\r"}), taken);
    EXPECT_FALSE(lines.TakeRemainder(line));  // the overlong last line, too
    // Three lines are dropped: the two progress runs in the middle and the trailing one without a
    // line feed.
    EXPECT_EQ(3u, lines.DroppedLines());
  }
}

TEST(InstallerParseTest, SendsOrdinaryEventsAndKeepsTheFinalLine) {
  insttest::EventRecorder events;
  CInstaller installer(events.Callback(), L"\"p.exe\"", L"", true, true, true);
  // An `Encode` line is not a final line, so `Parse` returns 0 and only the code page changes.
  EXPECT_EQ(0, installer.Parse(L"Encode=UTF8\n"));
  EXPECT_EQ(65001, installer.CodePage());
  // `Parse` returns 1 for the Success line. The later Error line does not replace the kept final
  // line.
  EXPECT_EQ(1, installer.Parse(L"Progress=0.5\r\nState=Success\r\nError=x\r\n"));
  // Only the progress event is recorded.
  EXPECT_EQ((std::vector<int>{2002}), events.Codes(false));
  // Lines after the final one are read and dropped.
  EXPECT_EQ(0, installer.Parse(L"Encode=ACP\nProgress=1\n"));
  EXPECT_EQ(65001, installer.CodePage());
  EXPECT_EQ(1u, events.Events().size());
}

}  // namespace
