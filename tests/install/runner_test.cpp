// CInstaller and CUnInstaller with real children: the stand-in program plays
// the package and the uninstaller and writes the lines its scenario names
// (tests/standins/standin_main.cpp).

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "install/installer.h"
#include "install/uninstaller.h"
#include "tests/install/install_test_support.h"

namespace {

using namespace insttest;

// The codes these tests treat as ending a run.
bool IsFinal(int code) {
  return code == 2003 || code == 2004 || code == 5003 || code == 5004 || code == 5005;
}

// Waits for the final event, then a little longer so that a second one
// would be seen.
void WaitForEnd(EventRecorder& events) {
  // A fatal failure here returns only from this helper, and the calling test goes on with the
  // failure recorded. The 200 ms sleep lets a second final event show up.
  ASSERT_TRUE(events.WaitFor([](const Event& e) { return IsFinal(e.code); }));
  std::this_thread::sleep_for(200ms);
}

// events is declared before installer, so installer is destroyed first and the recorder that its
// callback points to outlives it.
struct PackageRun {
  quillon_test::TempDir temp;
  std::wstring package;
  std::wstring folder;
  EventRecorder events;
  std::unique_ptr<CInstaller> installer;

  // A package in a folder with a blank and characters outside the ANSI code
  // page, installing into another such folder.
  PackageRun() {
    package = temp.Path() + L"用户 Zoë\\__Package_Quillon.exe";
    folder = temp.Path() + L"用户 Zoë\\Apps\\Quillon";
    EXPECT_TRUE(CopyStandin(package));
    // The package path is passed quoted; the folder is not.
    installer = std::make_unique<CInstaller>(events.Callback(), L"\"" + package + L"\"", folder,
                                             true, false, true);
  }
};

TEST(InstallerRunTest, DefaultPackageInstallsAndReportsItsFacts) {
  PackageRun run;
  const std::wstring log = run.temp.Path() + L"standin.log";
  ScopedEnv logEnv(L"QUILLON_STANDIN_LOG", log);
  ScopedEnv scenario(L"QUILLON_STANDIN_PACKAGE", L"");
  run.installer->SetInstallLanguage(L"zh-CN");
  run.installer->Run();
  WaitForEnd(run.events);
  // The installer is destroyed before files and the log are checked.
  run.installer.reset();

  const std::wstring f = run.folder;
  // The full sequence, with progress in steps of 0.2; texts keep the carriage return of the CRLF
  // lines.
  const std::vector<Event> expected = {{2001, 0.0, L""},
                                       {2002, 0.0, L""},
                                       {2002, 0.2, L""},
                                       {2002, 0.4, L""},
                                       {2002, 0.6, L""},
                                       {2002, 0.8, L""},
                                       {2002, 1.0, L""},
                                       {3000, 0.0, f + L"\r"},
                                       {3001, 0.0, f + L"\\Tessaro.exe\r"},
                                       {3003, 0.0, f + L"\\uninst.ep\r"},
                                       {3005, 2.0, L""},
                                       {2003, 0.0, L""}};
  EXPECT_EQ(expected, run.events.Events());
  EXPECT_TRUE(Exists(f + L"\\Tessaro.exe"));
  EXPECT_TRUE(Exists(f + L"\\uninst.ep"));

  const std::vector<StandinStart> starts = ReadStandinLog(log);
  ASSERT_EQ(1u, starts.size());
  EXPECT_EQ(L"package", starts[0].role);
  // Exact command line, quoted language and folder, and the unquoted /D= last.
  EXPECT_EQ(L"\"" + run.package +
                L"\" /S -console=show -version=1.0.0 -adminact=true -authorizationact=true"
                L" -dsc=false -ssc=true -inslang=\"zh-CN\" -instdir=\"" +
                f + L"\" /D=" + f,
            starts[0].commandLine);
}

// One package or uninstaller scenario; final is compared with Event equality, so value and text
// must match exactly.
struct ScenarioCase {
  const char* name;
  const wchar_t* scenario;
  std::vector<int> codes;  // without progress
  Event final;
};

void PrintTo(const ScenarioCase& c, std::ostream* os) { *os << c.name; }

// The literals hold backslash escapes, for example \\r\\n is a backslash followed by r, not a
// control character. In CrashedAfterItsFiles the exit code 0xC0000005 read as a signed 32-bit int
// is 3221225477 - 4294967296 = -1073741819, which is the final value, while the text shows it in
// hex.
const ScenarioCase kPackageCases[] = {
    {"SuccessSplitAcrossWrites",
     L"out:Progress=0.5\\r\\n|out:State=Suc|sleep:150|out:cess\\r\\n",
     {2001, 2003},
     {2003, 0.0, L""}},
    {"ErrorCutBetweenWrites",
     L"out:Err|sleep:150|out:or=disk full\\r\\n",
     {2001, 2004},
     {2004, 0.0, L"disk full\r"}},
    {"ErrorJustBeforeExit",
     L"out:Error=disk full\\r\\n|exit:0",
     {2001, 2004},
     {2004, 0.0, L"disk full\r"}},
    {"FailWithoutLineFeedAtExit", L"out:State=Fail", {2001, 2004}, {2004, 0.0, L"安装包安装失败"}},
    // Without a State line the exit code decides, 259 (STILL_ACTIVE) included.
    {"NothingWrittenExitCode0", L"exit:0", {2001, 2003}, {2003, 1.0, L""}},
    {"ExitCode259IsSeenToEnd", L"exit:259", {2001, 2004}, {2004, 259.0, L"安装包异常退出（退出码 259）"}},
    {"NothingWrittenExitCode3", L"exit:3", {2001, 2004}, {2004, 3.0, L"安装包异常退出（退出码 3）"}},
    {"CrashedAfterItsFiles",
     L"files|out:InstPath={dir}\\r\\n|exit:0xC0000005",
     {2001, 3000, 2004},
     {2004, -1073741819.0, L"安装包异常退出（退出码 0xC0000005）"}},
    // A State line decides whatever the exit code.
    {"SuccessThenExitCode1", L"out:State=Success\\r\\n|exit:1", {2001, 2003}, {2003, 0.0, L""}},
    // A NUL byte drops only itself: the State line in the same write counts.
    {"NulByteBeforeTheStateLine",
     L"out:Progress=0.5\\x00\\r\\nState=Fail\\r\\n",
     {2001, 2004},
     {2004, 0.0, L"安装包安装失败"}},
    // A line too long to keep (progress that only ever returns the carriage)
    // is dropped; the lines after it are read.
    {"OverlongLineThenState",
     L"cr:200000|out:\\r\\nState=Fail\\r\\n",
     {2001, 2004},
     {2004, 0.0, L"安装包安装失败"}},
    {"KeepsWritingAfterSuccess",
     L"out:State=Success\\r\\n|junk:300000|out:Error=late\\r\\n",
     {2001, 2003},
     {2003, 0.0, L""}},
    {"StandardErrorBeyondAPipeBuffer",
     L"err:300000|out:State=Success\\r\\n",
     {2001, 2003},
     {2003, 0.0, L""}},
    {"MultiByteCharacterCutBetweenWrites",
     L"out:Encode=UTF8\\r\\nMessage=\\xE7\\x94|sleep:150|out:\\xA8\\xE6\\x88\\xB7\\r\\n",
     {2001, 3009, 2003},
     {2003, 1.0, L""}},
};

class InstallerScenarioTest : public ::testing::TestWithParam<ScenarioCase> {};

// Each case uses a fresh PackageRun and checks the codes without progress, then the last event in
// full. Split writes 150 ms apart must be joined, and a last line without a line end still counts.
TEST_P(InstallerScenarioTest, SendsExactlyOneFinalEventAfterTheChildEnded) {
  const ScenarioCase& c = GetParam();
  PackageRun run;
  ScopedEnv scenario(L"QUILLON_STANDIN_PACKAGE", c.scenario);
  run.installer->Run();
  WaitForEnd(run.events);
  run.installer.reset();

  EXPECT_EQ(c.codes, run.events.Codes());
  EXPECT_EQ(c.final, run.events.Events().back());
  // The character whose bytes were split two and one across writes must arrive joined.
  if (std::string(c.name) == "MultiByteCharacterCutBetweenWrites") {
    EXPECT_EQ(L"用户\r", run.events.Find(3009).text);
  }
}

// Test names come from the case names.
INSTANTIATE_TEST_SUITE_P(Scenarios, InstallerScenarioTest, ::testing::ValuesIn(kPackageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An empty package starts no process: 2001, then 2004 with value 1.
TEST(InstallerRunTest, EmptyPackageEndsWithoutAProcess) {
  EventRecorder events;
  CInstaller installer(events.Callback(), L"", L"C:\\x", true, true, true);
  installer.Run();
  WaitForEnd(events);
  EXPECT_EQ((std::vector<Event>{{2001, 0.0, L""}, {2004, 1.0, L""}}), events.Events());
}

TEST(InstallerRunTest, CommandLinesThatCannotStartFailVisibly) {
  quillon_test::TempDir temp;
  const std::wstring package = temp.Path() + L"p.exe";
  ASSERT_TRUE(CopyStandin(package));
  struct Case {
    const char* name;
    std::wstring package;
    std::wstring folder;
  } cases[] = {
      {"missing package", L"\"" + temp.Path() + L"missing.exe\"", L"C:\\x"},
      // 2 * 470 characters of folder push the line past 1023.
      {"1024 characters", L"\"" + package + L"\"", L"C:\\" + std::wstring(470, L'a')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EventRecorder events;
    CInstaller installer(events.Callback(), c.package, c.folder, true, true, true);
    installer.Run();
    WaitForEnd(events);
    // Each case stops after 2002 at 0 and ends with 2004 at value 2.
    EXPECT_EQ((std::vector<Event>{{2001, 0.0, L""}, {2002, 0.0, L""}, {2004, 2.0, L""}}),
              events.Events());
  }
  // The longest line that still starts.
  EventRecorder events;
  // Empty folder here, so the language alone sets the length.
  CInstaller installer(events.Callback(), L"\"" + package + L"\"", L"", true, true, true);
  ScopedEnv scenario(L"QUILLON_STANDIN_PACKAGE", L"out:State=Success\\n");
  // The subtraction of 12 expects the language to lengthen the line by its own length plus 12; the
  // ASSERT below confirms exactly 1023.
  installer.SetInstallLanguage(std::wstring(1023 - installer.BuildCommandLine().size() - 12, L'x'));
  ASSERT_EQ(1023u, installer.BuildCommandLine().size());
  installer.Run();
  WaitForEnd(events);
  // At 1023 characters the package starts and ends with 2003.
  EXPECT_EQ(2003, events.Events().back().code);
}

TEST(InstallerRunTest, StopEndsTheReadingAtOnceAndNothingFollows) {
  PackageRun run;
  ScopedEnv scenario(L"QUILLON_STANDIN_PACKAGE", L"out:Progress=0.1\\n|hang");
  run.installer->Run();
  // Progress above zero means the child is running and its output is being read.
  ASSERT_TRUE(run.events.WaitFor([](const Event& e) { return e.code == 2002 && e.value > 0; }));
  const auto before = std::chrono::steady_clock::now();
  run.installer->Stop();
  // Stop returns within 5 seconds although the child hangs.
  EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
  const size_t count = run.events.Events().size();
  std::this_thread::sleep_for(300ms);
  // No event arrives after Stop, final or otherwise.
  EXPECT_EQ(count, run.events.Events().size());
  for (const Event& e : run.events.Events()) EXPECT_FALSE(IsFinal(e.code));
  // Run after Stop starts nothing.
  run.installer->Run();
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(count, run.events.Events().size());
}

// The window's end: a package that hangs without a word is ended once the
// grace period has passed, and a package that ends within it is not touched.
TEST(InstallerRunTest, StopWithAGracePeriodEndsAHungPackage) {
  // false hangs past the grace period; true exits with 7 within it.
  for (const bool endsInTime : {false, true}) {
    PackageRun run;
    ScopedEnv scenario(L"QUILLON_STANDIN_PACKAGE", endsInTime
                                                       ? L"out:Message={pid}\\n|sleep:300|exit:7"
                                                       : L"out:Message={pid}\\n|sleep:60000");
    run.installer->Run();
    ASSERT_TRUE(run.events.WaitFor([](const Event& e) { return e.code == 3009; }));
    const DWORD pid = static_cast<DWORD>(std::stoul(run.events.Events().back().text));
    // Opened before Stop, so the exit code can still be read after the child ends.
    Utils::ScopedHandle child(
        OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    ASSERT_TRUE(child);
    const auto before = std::chrono::steady_clock::now();
    run.installer->Stop(2000);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
    ASSERT_EQ(WaitForSingleObject(child.Get(), 5000), WAIT_OBJECT_0) << endsInTime;
    DWORD exitCode = 0;
    GetExitCodeProcess(child.Get(), &exitCode);
    // A hung child is ended with ERROR_CANCELLED; one that ended by itself keeps its own 7.
    EXPECT_EQ(exitCode, endsInTime ? 7u : static_cast<DWORD>(ERROR_CANCELLED));
    // Stop with a grace period sends no final event either.
    for (const Event& e : run.events.Events()) EXPECT_FALSE(IsFinal(e.code));
  }
}

// What a child started: a helper of a hung child is ended with it when the
// grace period runs out (package and uninstaller alike); a helper of a
// package that ended by itself, such as the product it started, keeps
// running.
TEST(ChildJobTest, GracePeriodEndsAHungChildWithWhatItStarted) {
  struct Case {
    const char* name;
    bool uninstaller;
    const wchar_t* scenario;
    bool hangs;
  } cases[] = {
      {"hung package", false, L"spawn|out:Message=spawned\\n|sleep:60000", true},
      {"hung uninstaller", true, L"spawn|out:Progress=0.5\\n|sleep:60000", true},
      {"package that ends", false, L"spawn|out:State=Success\\r\\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quillon_test::TempDir temp;
    const std::wstring program = temp.Path() + L"用户 Zoë\\__Package_Quillon.exe";
    const std::wstring pidFile = temp.Path() + L"child.pid";
    ASSERT_TRUE(CopyStandin(program));
    ScopedEnv pidEnv(L"QUILLON_STANDIN_CHILD_PID", pidFile);
    ScopedEnv scenario(c.uninstaller ? L"QUILLON_STANDIN_UNINSTALL" : L"QUILLON_STANDIN_PACKAGE",
                       c.scenario);
    EventRecorder events;
    std::unique_ptr<CInstaller> installer;
    std::unique_ptr<CUnInstaller> uninstaller;
    if (c.uninstaller) {
      uninstaller =
          std::make_unique<CUnInstaller>(events.Callback(), program, temp.Path() + L"old");
      uninstaller->Run();
    } else {
      installer = std::make_unique<CInstaller>(events.Callback(), L"\"" + program + L"\"",
                                               temp.Path() + L"app", true, false, true);
      installer->Run();
    }
    // The line after spawn (or the end) says the id is in its file.
    ASSERT_TRUE(events.WaitFor([&](const Event& e) {
      return c.hangs ? (e.code == 3009 || (e.code == 5002 && e.value > 0)) : IsFinal(e.code);
    }));
    const std::vector<std::wstring> lines = ReadUtf8Lines(pidFile);
    // The file holds exactly one id.
    ASSERT_EQ(1u, lines.size());
    // PROCESS_TERMINATE lets the test end a helper that stays alive.
    Utils::ScopedHandle helper(::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE,
                                             static_cast<DWORD>(std::stoul(lines[0]))));
    ASSERT_TRUE(helper);
    if (c.hangs) {
      if (installer) installer->Stop(500);
      if (uninstaller) uninstaller->Stop(500);
      EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(helper.Get(), 10000));
    } else {
      installer->Stop(500);
      EXPECT_EQ(2003, events.Events().back().code);
      // The helper is still alive after 1 second; the test ends it so it does not outlive the
      // test.
      EXPECT_EQ(WAIT_TIMEOUT, ::WaitForSingleObject(helper.Get(), 1000));
      ::TerminateProcess(helper.Get(), 0);
      ::WaitForSingleObject(helper.Get(), 10000);
    }
  }
}

// ---- Uninstaller

struct UninstallRun {
  quillon_test::TempDir temp;
  std::wstring copy;    // the uninstaller copy, in a folder with a blank
  std::wstring oldDir;  // the installation being removed
  std::wstring log;
  EventRecorder events;

  UninstallRun() {
    // The copy sits in a folder named Temp Files.
    copy = temp.Path() + L"Temp Files\\Quillon_un_asa.exe";
    oldDir = temp.Path() + L"用户 Zoë\\Quillon";
    log = temp.Path() + L"standin.log";
    EXPECT_TRUE(CopyStandin(copy));
    EXPECT_TRUE(CopyStandin(oldDir + L"\\Tessaro.exe"));
    EXPECT_TRUE(CopyStandin(oldDir + L"\\uninst.ep"));
    // What an unquoted command line would start first.
    EXPECT_TRUE(CopyStandin(temp.Path() + L"Temp.exe"));
  }
};

TEST(UnInstallerRunTest, DefaultUninstallerRemovesTheOldInstallation) {
  UninstallRun run;
  ScopedEnv logEnv(L"QUILLON_STANDIN_LOG", run.log);
  ScopedEnv scenario(L"QUILLON_STANDIN_UNINSTALL", L"");
  // Unlike CInstaller's package, the uninstaller path is passed unquoted.
  CUnInstaller uninstaller(run.events.Callback(), run.copy, run.oldDir);
  uninstaller.Run();
  WaitForEnd(run.events);

  // Progress 0, 0.5, 1, then 5003.
  EXPECT_EQ(
      (std::vector<Event>{{5002, 0.0, L""}, {5002, 0.5, L""}, {5002, 1.0, L""}, {5003, 0.0, L""}}),
      run.events.Events());
  EXPECT_FALSE(Exists(run.oldDir));
  const std::vector<StandinStart> starts = ReadStandinLog(run.log);
  ASSERT_EQ(1u, starts.size());
  // The started program is the copy, not Temp.exe.
  EXPECT_EQ(run.copy, starts[0].program);
  const std::wstring tail = L" -console=show _?=" + run.oldDir;
  // The line begins with the quoted copy and /S -adminact=, and ends with the old folder after _?=
  // with no quotes.
  EXPECT_EQ(0u, starts[0].commandLine.find(L"\"" + run.copy + L"\" /S -adminact="));
  EXPECT_EQ(tail, starts[0].commandLine.substr(starts[0].commandLine.size() - tail.size()));
}

TEST(UnInstallerRunTest, ScenariosGiveOneFinalEvent) {
  // With exit code 259 and no State line the uninstaller gives 5003 at value 1, while the
  // installer gives 2004 for the same exit.
  const ScenarioCase cases[] = {
      {"ErrorJustBeforeExit", L"out:Error=locked\\r\\n", {5005}, {5005, 0.0, L"locked\r"}},
      {"SuccessThenError", L"out:State=Success\\r\\nError=late\\r\\n", {5003}, {5003, 0.0, L""}},
      {"FailWithoutLineFeed",
       L"out:Progress=0.3\\r\\nState=Fail",
       {5005},
       {5005, 0.0, L"安装包卸载失败"}},
      {"NothingWritten", L"exit:259", {5003}, {5003, 1.0, L""}},
  };
  for (const ScenarioCase& c : cases) {
    SCOPED_TRACE(c.name);
    UninstallRun run;
    ScopedEnv scenario(L"QUILLON_STANDIN_UNINSTALL", c.scenario);
    CUnInstaller uninstaller(run.events.Callback(), run.copy, run.oldDir);
    uninstaller.Run();
    WaitForEnd(run.events);
    EXPECT_EQ(c.codes, run.events.Codes());
    EXPECT_EQ(c.final, run.events.Events().back());
  }
}

TEST(UnInstallerRunTest, MissingOrUnstartableUninstallerGives5004Only) {
  quillon_test::TempDir temp;
  const std::wstring copy = temp.Path() + L"Quillon_un_asa.exe";
  ASSERT_TRUE(CopyStandin(copy));
  struct Case {
    const char* name;
    std::wstring path;
    std::wstring oldDir;
    std::vector<Event> events;
  } cases[] = {
      {"copy that no longer exists",
       temp.Path() + L"gone.exe",
       L"C:\\old",
       {{5004, 1.0, L"可执行卸载文件不存在"}}},
      {"empty path", L"", L"C:\\old", {{5004, 1.0, L"可执行卸载文件不存在"}}},
      {"1024 characters",
       copy,
       L"C:\\" + std::wstring(1000, L'a'),
       {{5002, 0.0, L""}, {5004, 2.0, L""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EventRecorder events;
    CUnInstaller uninstaller(events.Callback(), c.path, c.oldDir);
    uninstaller.Run();
    WaitForEnd(events);
    EXPECT_EQ(c.events, events.Events());
  }
}

}  // namespace
