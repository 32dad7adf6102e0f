// The support log file: masking, the default file and the newest five, UTF-8
// lines with the log prefix, and lines that survive a crash.
#include "util/log_file.h"

#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"
#include "util/log.h"
#include "util/log_format.h"

namespace {

using quillon_test::Utf8;

std::vector<std::wstring> FolderNames(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileW((folder + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  std::sort(names.begin(), names.end());
  return names;
}

// Sets TMP for the scope (GetTempPathW reads it on every call).
class ScopedTmp {
 public:
  explicit ScopedTmp(const std::wstring& value) {
    wchar_t buffer[32768];
    const DWORD length = ::GetEnvironmentVariableW(L"TMP", buffer, 32768);
    m_Had = length > 0 && length < 32768;
    if (m_Had) m_Old.assign(buffer, length);
    ::SetEnvironmentVariableW(L"TMP", value.c_str());
  }
  ~ScopedTmp() { ::SetEnvironmentVariableW(L"TMP", m_Had ? m_Old.c_str() : nullptr); }

 private:
  std::wstring m_Old;
  bool m_Had = false;
};

// Stops the process's log file however the test ends.
struct ScopedLogFileStop {
  ~ScopedLogFileStop() { Utils::StopLogFile(); }
};

TEST(SupportLogMask, CredentialsNeverReachTheLog) {
  const struct {
    const wchar_t* line;
    const wchar_t* masked;
  } cases[] = {
      {L"GET http://user:pa55@host:8080/a?x=1", L"GET http://***@host:8080/a?x=1"},
      {L"url=https://只有用户@h/p done", L"url=https://***@h/p done"},
      {L"proxy admin:s3cret@10.0.0.1:3128 used", L"proxy ***@10.0.0.1:3128 used"},
      {L"proxy=\"socks5h://u:p@[::1]:1080\"", L"proxy=\"socks5h://***@[::1]:1080\""},
      {L"two http://a:b@x and ftp://c:d@y", L"two http://***@x and ftp://***@y"},
      {L"password with colon http://u:a:b@h/", L"password with colon http://***@h/"},
      {L"mail support@korvelsoft.example stays", L"mail support@korvelsoft.example stays"},
      {L"<P00001><T00002><2026-01-02 03:04:05.006>(X)<0007>: no at sign",
       L"<P00001><T00002><2026-01-02 03:04:05.006>(X)<0007>: no at sign"},
      {L"trailing @ and @@", L"trailing @ and @@"},
      {L"", L""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8(Utils::MaskCredentials(c.line)), Utf8(c.masked)) << Utf8(c.line);
  }
}

TEST(SupportLogFiles, NameAndNewestFiveRule) {
  Utils::LogTime time;
  time.year = 2026;
  time.month = 3;
  time.day = 4;
  time.hour = 5;
  time.minute = 6;
  time.second = 7;
  EXPECT_EQ(Utf8(Utils::SupportLogFileName(time)), "setup-20260304-050607.log");

  const std::vector<std::wstring> names = {L"setup-20251231-235959.log",
                                           L"setup-20260101-000000.log",
                                           L"setup-20240101-120000.log",
                                           L"SETUP-20260102-000000.LOG",
                                           L"setup-20260103-000000.log",
                                           L"setup-20260104-000000.log",
                                           L"setup-notes.log",
                                           L"setup-2026010-000000.log",
                                           L"other.txt",
                                           L"setup-20260105-000000.log.bak"};
  // Six support logs (the upper-case name counts); the oldest goes.
  const std::vector<std::wstring> expected = {L"setup-20240101-120000.log"};
  EXPECT_EQ(Utils::SupportLogsToDelete(names, 5), expected);
  EXPECT_EQ(
      Utils::SupportLogsToDelete(names, 4),
      (std::vector<std::wstring>{L"setup-20240101-120000.log", L"setup-20251231-235959.log"}));
  EXPECT_TRUE(Utils::SupportLogsToDelete(names, 6).empty());
  EXPECT_EQ(Utils::SupportLogsToDelete(names, 0).size(), 6u);
}

TEST(SupportLogFiles, DefaultFileInTempKeepsTheNewestFive) {
  quillon_test::TempDir temp;
  const std::wstring tmp = temp.Path() + L"用户 Zoë";
  ASSERT_TRUE(::CreateDirectoryW(tmp.c_str(), nullptr));
  const std::wstring folder = tmp + L"\\Quillon\\";
  ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
  const std::vector<std::wstring> old = {L"setup-20200101-000000.log",
                                         L"setup-20200102-000000.log",
                                         L"setup-20200103-000000.log",
                                         L"setup-20200104-000000.log",
                                         L"setup-20200105-000000.log",
                                         L"setup-20200106-000000.log",
                                         L"notes.txt"};
  for (const auto& name : old) {
    FILE* file = _wfopen((folder + name).c_str(), L"wb");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
  }
  ScopedTmp scopedTmp(tmp);
  ScopedLogFileStop stop;

  const std::wstring path = Utils::StartLogFile(L"");
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(Utf8(Utils::LogFilePath()), Utf8(path));
  ASSERT_EQ(Utf8(path.substr(0, folder.size())), Utf8(folder));
  const std::wstring name = path.substr(folder.size());
  EXPECT_TRUE(std::regex_match(Utf8(name), std::regex(R"(setup-20\d{6}-\d{6}\.log)")))
      << Utf8(name);

  std::vector<std::wstring> expected = {L"notes.txt",
                                        L"setup-20200103-000000.log",
                                        L"setup-20200104-000000.log",
                                        L"setup-20200105-000000.log",
                                        L"setup-20200106-000000.log",
                                        name};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FolderNames(folder), expected);
}

TEST(SupportLogFiles, LinesInUtf8WithThePrefix) {
  quillon_test::TempDir temp;
  const std::wstring path = temp.Path() + L"日志 Zoë.log";
  ScopedLogFileStop stop;
  ASSERT_EQ(Utf8(Utils::StartLogFile(path)), Utf8(path));
  DEBUG_LOG_LINE(L"安装包 %s, %d%%", L"Zoë", 42);
  DEBUG_LOG(L"state %d\r\n", 3);
  DEBUG_LOG(L"no terminator");
  DebugLogLine(L"Proxy::Use", 9, L"proxy http://u:p4ss@proxy.example:8080");
  Utils::StopLogFile();
  DEBUG_LOG_LINE(L"after the stop");

  const std::string text = quillon_test::ReadFileBytes(path);
  const std::string prefix = R"(<P\d{5}><T\d{5}><\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}>)";
  const std::regex expected(prefix + R"(\([^\r\n]*TestBody\)<\d{4}>: )" +
                            "\xE5\xAE\x89\xE8\xA3\x85\xE5\x8C\x85 Zo\xC3\xAB, 42%\r\n" + prefix +
                            R"(\([^\r\n]*TestBody\)<\d{4}>: state 3\r\n)" + prefix +
                            R"(\([^\r\n]*TestBody\)<\d{4}>: no terminator\r\n)" + prefix +
                            R"(\(Proxy::Use\)<0009>: proxy http://\*\*\*@proxy\.example:8080\r\n)");
  EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

// The child logs two lines and dies at once, without any clean-up; it runs
// under DbgCapture, which also shows the debugger output masked the same way
// (on its own where the test bed runs no debugger).
TEST(SupportLogFiles, LinesLoggedBeforeACrashAreInTheFile) {
  quillon_test::TempDir temp;
  const std::wstring path = temp.Path() + L"crash 崩溃.log";
  const std::wstring probe = quillon_test::TestProgramDir() + L"util_log_probe.exe";
  const bool debugged = quillon_test::DebuggingUnavailableReason().empty();
  const quillon_test::ChildResult run =
      debugged ? quillon_test::RunChild(
                     quillon_test::TestProgramDir() + L"..\\tools\\dbgcapture\\DbgCapture.exe",
                     {probe, L"logcrash", path})
               : quillon_test::RunChild(probe, {L"logcrash", path});
  ASSERT_TRUE(run.started);
  // The emulated bed reports the write to address 0 as an illegal
  // instruction (so the fault reaches Wine through qemu); either way the crash's
  // own code is the exit code.
  if (quillon_test::TestBed() == "emulated") {
    EXPECT_THAT(run.exitCode, ::testing::AnyOf(static_cast<unsigned long>(EXCEPTION_ACCESS_VIOLATION),
                                               static_cast<unsigned long>(EXCEPTION_ILLEGAL_INSTRUCTION)));
  } else {
    EXPECT_EQ(run.exitCode, static_cast<unsigned long>(EXCEPTION_ACCESS_VIOLATION));
  }

  const std::string text = quillon_test::ReadFileBytes(path);
  const std::string prefix = R"(<P\d{5}><T\d{5}><\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}>)";
  const std::regex expected(prefix + R"(\(quillon_probe::LogCrash\)<\d{4}>: before the crash: )" +
                            "\xE5\xAE\x89\xE8\xA3\x85 Zo\xC3\xAB" +
                            R"(, proxy http://\*\*\*@127\.0\.0\.1:3128/\r\n)" + prefix +
                            R"(\(quillon_probe::LogCrash\)<\d{4}>: last line, no terminator\r\n)");
  EXPECT_TRUE(std::regex_match(text, expected)) << text;
  EXPECT_EQ(run.out.find("s3cret"), std::string::npos) << run.out;
  if (debugged) {
    EXPECT_NE(run.out.find("http://***@127.0.0.1:3128/"), std::string::npos) << run.out;
  }
}

}  // namespace
