// DbgCapture runs util_log_probe as a debugger would and prints its debug
// output: these tests see the log writer's real lines, the thread naming
// under a debugger and the exit code passed through.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <regex>

#include "tests/support/child_process.h"
#include "util/command_line_quote.h"

namespace {

using quillon_test::ChildResult;
using quillon_test::RunChild;
using quillon_test::SplitLines;
using ::testing::HasSubstr;

// Holds one parsed log line: the process and thread ids, the label between parentheses, and the
// text after ">: ".
struct LogLine {
  unsigned long pid = 0;
  unsigned long tid = 0;
  std::string label;
  std::string message;
};

std::wstring DbgCapturePath() {
  // DbgCapture is looked up one directory above the test programs, under tools\dbgcapture.
  return quillon_test::TestProgramDir() + L"..\\tools\\dbgcapture\\DbgCapture.exe";
}
std::wstring ProbePath() { return quillon_test::TestProgramDir() + L"util_log_probe.exe"; }

ChildResult Capture(std::vector<std::wstring> probeArgs, std::vector<std::wstring> options = {}) {
  // The options go before the probe path so DbgCapture reads them as its own. Everything after the
  // path goes to the probe.
  std::vector<std::wstring> args = options;
  args.push_back(ProbePath());
  args.insert(args.end(), probeArgs.begin(), probeArgs.end());
  return RunChild(DbgCapturePath(), args);
}

// The log lines among the output, in order; every one must match the prefix.
std::vector<LogLine> LogLines(const std::string& out) {
  // Captures the pid and tid (five or more digits each), a timestamp, the label in group 10, a
  // number of four or more digits, and the message in group 12.
  static const std::regex prefix(
      R"(^<P(\d{5,})><T(\d{5,})><(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2})\.(\d{3})>)"
      R"(\(([^)]*)\)<(\d{4,})>: (.*)$)");
  std::vector<LogLine> lines;
  for (const std::string& text : SplitLines(out)) {
    // Lines not starting with "<P" are the probe's own prints, such as "pid=" or "verdict=", and
    // are skipped. A "<P" line that fails the regex is reported, leaves m empty, and is dropped.
    if (text.compare(0, 2, "<P") != 0) continue;
    std::smatch m;
    EXPECT_TRUE(std::regex_match(text, m, prefix)) << text;
    if (m.empty()) continue;
    const int month = std::stoi(m[4]), day = std::stoi(m[5]), hour = std::stoi(m[6]);
    // Only the ranges are checked, not whether the date actually exists.
    EXPECT_TRUE(month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour <= 23) << text;
    lines.push_back({std::stoul(m[1]), std::stoul(m[2]), m[10], m[12]});
  }
  return lines;
}

// Zero-pads to the five-digit minimum the prefix uses, so 42 becomes "00042" and 123456 stays as
// it is.
std::string PadId(unsigned long id) {
  std::string text = std::to_string(id);
  return std::string(text.size() < 5 ? 5 - text.size() : 0, '0') + text;
}

TEST(DbgCapture, LogLinesOfEveryFormAndTheExitCode) {
  QUILLON_SKIP_WITHOUT_DEBUGGER();
  const ChildResult r = Capture({L"lines", L"42"});
  ASSERT_TRUE(r.started);
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 42u);

  std::smatch ids;
  ASSERT_TRUE(std::regex_search(r.out, ids, std::regex(R"(pid=(\d+) tid=(\d+))"))) << r.out;
  const unsigned long pid = std::stoul(ids[1]), tid = std::stoul(ids[2]);

  // Exact bytes: the writer's own terminators, and the capture's line feed
  // after a string without one.
  const std::string prefix = "<P" + PadId(pid) + "><T" + PadId(tid) + ">";
  EXPECT_THAT(r.out, HasSubstr("(quillon_probe::LineWriter::WriteLines)"));
  EXPECT_THAT(r.out, HasSubstr(">: plain line 42\r\n"));
  // The wide string arrives without a terminator, so a bare "\n" followed by the next line's
  // prefix shows that the capture added only a line feed. The probe's other lines keep their own
  // "\r\n".
  EXPECT_THAT(r.out, HasSubstr(">: no terminator wide text\n" + prefix));
  EXPECT_THAT(r.out, HasSubstr(">: percent 100% 1234567890123\r\n"));

  const std::vector<LogLine> lines = LogLines(r.out);
  std::vector<std::string> mainMessages;
  for (const LogLine& line : lines) {
    EXPECT_EQ(line.pid, pid);
    // Every line must carry the probe's pid. The lines from the main thread are collected in the
    // order they were written.
    if (line.tid == tid) {
      EXPECT_EQ(line.label, "quillon_probe::LineWriter::WriteLines");
      mainMessages.push_back(line.message);
    }
  }
  EXPECT_EQ(mainMessages,
            (std::vector<std::string>{"plain line 42", "no terminator wide text",
                                      "percent 100% 1234567890123", "from lambda 7"}));

  // Worker lines: BEGIN, the callable's line, END, on the worker's own thread.
  std::vector<std::string> workerMessages;
  std::vector<unsigned long> workerThreads;
  for (const LogLine& line : lines) {
    if (line.tid == tid) continue;
    workerMessages.push_back(line.message);
    workerThreads.push_back(line.tid);
    if (line.message != "inside worker") {
      EXPECT_EQ(line.label, "Utils::Thread::CallBack");
    }
  }
  // Five lines from two workers are expected. The first worker writes BEGIN, its own line and END;
  // the second writes only BEGIN and END. The checks below pin each group to a single thread.
  EXPECT_EQ(workerMessages, (std::vector<std::string>{"THREAD BEGIN", "inside worker", "THREAD END",
                                                      "THREAD BEGIN", "THREAD END"}));
  ASSERT_EQ(workerThreads.size(), 5u);
  EXPECT_EQ(workerThreads[0], workerThreads[2]);
  EXPECT_EQ(workerThreads[3], workerThreads[4]);
  EXPECT_THAT(r.out, HasSubstr("calls=2"));
}

TEST(DbgCapture, ThreadNamesReachTheDebugger) {
  QUILLON_SKIP_WITHOUT_DEBUGGER();
  // With "--show-thread-names", DbgCapture writes each naming event to stderr as: thread <id>
  // named "<name>".
  const ChildResult r = Capture({L"lines", L"0"}, {L"--show-thread-names"});
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exitCode, 0u);
  // The named thread is the one that wrote the first worker lines.
  unsigned long namedWorker = 0;
  // The first "THREAD BEGIN" belongs to the first worker. If no such line appears, namedWorker
  // stays 0 and the stderr check below fails.
  for (const LogLine& line : LogLines(r.out)) {
    if (line.message == "THREAD BEGIN") {
      namedWorker = line.tid;
      break;
    }
  }
  EXPECT_THAT(r.err, HasSubstr("thread " + std::to_string(namedWorker) + " named \"ABDEF\"\n"))
      << r.err;
  std::smatch unnamed;
  // The probe prints the id of the thread it does not name itself. The debugger is expected to
  // report that thread as "t" followed by its id.
  ASSERT_TRUE(std::regex_search(r.out, unnamed, std::regex(R"(unnamed=(\d+))")));
  EXPECT_THAT(r.err,
              HasSubstr("thread " + unnamed[1].str() + " named \"t" + unnamed[1].str() + "\""));
  EXPECT_THAT(r.out, HasSubstr("calls=2"));
}

TEST(DbgCapture, NamingSurvivesADebuggerThatPassesItOn) {
  QUILLON_SKIP_WITHOUT_DEBUGGER();
  // Only completion is checked here: the probe's exit code 5, both calls and a final worker line.
  const ChildResult r = Capture({L"lines", L"5"}, {L"--pass-thread-names"});
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exitCode, 5u);
  EXPECT_THAT(r.out, HasSubstr("calls=2"));
  EXPECT_THAT(r.out, HasSubstr("THREAD END"));
}

TEST(DbgCapture, NetworkProbeLines) {
  QUILLON_SKIP_WITHOUT_DEBUGGER();
  struct Case {
    const wchar_t* created;
    const wchar_t* connectivity;
    const wchar_t* internet;
    const char* verdict;
    // The first three fields are passed to the probe as arguments. A non-empty line means exactly
    // one Utils::CheckNetwork log line is expected.
    const char* line;  // exact message with its (absent) terminator, or ""
  };
  const Case cases[] = {
      {L"1", L"0", L"0", "verdict=65536", "(Utils::CheckNetwork)<"},
      {L"1", L"2", L"0", "verdict=131074", "(Utils::CheckNetwork)<"},
      {L"1", L"64", L"1", "verdict=64", ""},
      {L"0", L"0", L"0", "verdict=0", ""},
  };
  // Indexed in step with cases; only the first two are read, because the last two cases expect no
  // log line.
  const char* messages[] = {"GetConnectivity 0\n", "get_IsConnectedToInternet:0\n", "", ""};
  // The sizeof division gives the element count, 4.
  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
    const Case& c = cases[i];
    const ChildResult r = Capture({L"network", c.created, c.connectivity, c.internet});
    ASSERT_TRUE(r.started);
    EXPECT_THAT(r.out, HasSubstr(c.verdict));
    const std::vector<LogLine> lines = LogLines(r.out);
    if (*c.line) {
      ASSERT_EQ(lines.size(), 1u) << r.out;
      EXPECT_EQ(lines[0].label, "Utils::CheckNetwork");
      // No terminator of its own: the capture's line feed follows directly.
      EXPECT_THAT(r.out, HasSubstr(std::string(">: ") + messages[i]));
    } else {
      EXPECT_TRUE(lines.empty()) << r.out;
    }
  }
}

TEST(DbgCapture, FreeSpaceFailureLine) {
  QUILLON_SKIP_WITHOUT_DEBUGGER();
  // Argument 21 makes the probe's free-space check fail. The output should show ok=0 available=0
  // and exactly one log line carrying that code.
  const ChildResult r = Capture({L"freespace", L"21"});
  ASSERT_TRUE(r.started);
  EXPECT_THAT(r.out, HasSubstr("ok=0 available=0"));
  const std::vector<LogLine> lines = LogLines(r.out);
  ASSERT_EQ(lines.size(), 1u) << r.out;
  EXPECT_EQ(lines[0].label, "Utils::HardDiskManager::CheckFreeSpace");
  EXPECT_THAT(r.out, HasSubstr(">: HardDiskManager::CheckFreeSpace FAIL code=21\r\n"));
}

TEST(DbgCapture, ArgumentsReachTheChildUnchanged) {
  QUILLON_SKIP_WITHOUT_DEBUGGER();
  // The set covers an empty argument, spaces, embedded quotes, trailing backslashes, backslashes
  // before a quote, a tab and non-ASCII characters. The probe echoes each one back as an "arg="
  // line in UTF-8.
  const std::vector<std::wstring> args = {L"",
                                          L"plain",
                                          L"a b",
                                          L"quote\"inside",
                                          L"\"",
                                          L"back\\slash\\",
                                          L"C:\\dir with space\\",
                                          L"two\\\\\"q",
                                          L"tab\tx",
                                          L"-x=\"1 2\"",
                                          L"\u00E9\u4E2D"};
  std::vector<std::wstring> probeArgs{L"args"};
  probeArgs.insert(probeArgs.end(), args.begin(), args.end());
  const ChildResult r = Capture(probeArgs);
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exitCode, 0u);
  std::string expected;
  for (const std::wstring& a : args) {
    std::string utf8;
    // Encodes single code units as one to three bytes. 0xE9 becomes C3 A9, and 0x4E2D becomes E4
    // B8 AD.
    for (wchar_t c : a) {
      if (c < 0x80) {
        utf8.push_back(static_cast<char>(c));
      } else if (c < 0x800) {
        utf8.push_back(static_cast<char>(0xC0 | (c >> 6)));
        utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
      } else {
        utf8.push_back(static_cast<char>(0xE0 | (c >> 12)));
        utf8.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
      }
    }
    expected += "arg=" + utf8 + "\n";
  }
  // The whole output is compared, so any extra or missing line fails.
  EXPECT_EQ(r.out, expected);
}

TEST(DbgCapture, ExceptionsGoBackToTheChild) {
  QUILLON_SKIP_WITHOUT_DEBUGGER();
  // The child's own handler must see its exception...
  const ChildResult handled = Capture({L"handled"});
  ASSERT_TRUE(handled.started);
  EXPECT_EQ(handled.exitCode, 0u);
  // The probe's own handler must catch the exception, print handled=1, and exit with 0.
  EXPECT_EQ(handled.out, "handled=1\n");
  // ... and an unhandled one ends the child with its code, without a hang.
  const ChildResult crash = Capture({L"crash"});
  ASSERT_TRUE(crash.started);
  EXPECT_FALSE(crash.timedOut);
  // An unhandled exception ends the child with the exception code as its exit code.
  EXPECT_EQ(crash.exitCode, static_cast<unsigned long>(EXCEPTION_ACCESS_VIOLATION));
  EXPECT_EQ(crash.out, "crashing\n");
}

TEST(DbgCapture, OwnFailures) {
  // With no arguments, DbgCapture prints a usage text to stderr and exits with 2. With a program
  // that does not exist, it exits with 3.
  const ChildResult usage = RunChild(DbgCapturePath(), {});
  ASSERT_TRUE(usage.started);
  EXPECT_EQ(usage.exitCode, 2u);
  EXPECT_THAT(usage.err, HasSubstr("usage"));

  const ChildResult missing =
      RunChild(DbgCapturePath(), {quillon_test::TestProgramDir() + L"no-such-program.exe"});
  ASSERT_TRUE(missing.started);
  EXPECT_EQ(missing.exitCode, 3u);
}

TEST(DbgCapture, QuotingRules) {
  const std::pair<const wchar_t*, const wchar_t*> cases[] = {
      {L"plain", L"plain"},           {L"", L"\"\""},     {L"a b", L"\"a b\""},
      {L"a\"b", L"\"a\\\"b\""},       {L"a\\b", L"a\\b"}, {L"a b\\", L"\"a b\\\\\""},
      {L"a\\\"b", L"\"a\\\\\\\"b\""},
  };
  for (const auto& c : cases) EXPECT_EQ(Utils::QuoteArgument(c.first), c.second) << c.first;

  std::wstring line;
  // Each element is quoted by those rules and joined with single spaces. The call returns false
  // for a program name containing a quote and for an empty list.
  EXPECT_TRUE(Utils::BuildCommandLine({L"C:\\My Tools\\x.exe", L"a b", L"c"}, line));
  EXPECT_EQ(line, L"\"C:\\My Tools\\x.exe\" \"a b\" c");
  EXPECT_FALSE(Utils::BuildCommandLine({L"bad\"name.exe"}, line));
  EXPECT_FALSE(Utils::BuildCommandLine({}, line));
}

}  // namespace
