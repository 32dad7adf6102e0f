// The process entry: the order of its steps, the single-instance rule with a
// real second process, and the crash report of a crashing installer.
#include "app/process_entry.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/collector/collector_client.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "util/scoped_resource.h"

namespace {

std::wstring ChildExe() {
  wchar_t buildDir[MAX_PATH] = {};
  const DWORD length = GetEnvironmentVariableW(L"QUILLON_BUILD_DIR", buildDir, MAX_PATH);
  if (length > 0 && length < MAX_PATH)
    return std::wstring(buildDir) + L"\\tests\\installer_entry_child.exe";
  return QUILLON_ENTRY_CHILD_EXE;
}

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Records the steps; the instance guard uses a name of its own.
class RecordingSteps : public ProcessSteps {
 public:
  class Ui : public InstallerUi {
   public:
    Ui(std::vector<std::string>& log, bool paints) : m_Log(log), m_Paints(paints) {}
    ~Ui() override { m_Log.push_back("destroy window"); }
    void Prepare() override { m_Log.push_back("prepare"); }
    void SetFinishStartup(FinishStartup finish) override { m_Finish = std::move(finish); }
    // A window that paints finishes the start-up (the second call is its
    // first installation start, which finds nothing left to do).
    void Run() override {
      m_Log.push_back("run");
      if (m_Paints && m_Finish) {
        m_Log.push_back("first paint");
        m_Finish();
        m_Finish();
      }
    }
    void StopWorkers() override { m_Log.push_back("stop workers"); }
    int ExitCode() const override { return kExitDiskFull; }

   private:
    std::vector<std::string>& m_Log;
    bool m_Paints;
    FinishStartup m_Finish;
  };

  explicit RecordingSteps(const wchar_t* mutexName) : m_MutexName(mutexName) {}
  void HardenDllSearch() override { log.push_back("harden"); }
  void PreloadLibraries() override { log.push_back("preload"); }
  DisplayLevel ReadDisplayLevel() override {
    log.push_back("display level");
    return display;
  }
  void InstallCrashFilter() override { log.push_back("filter"); }
  void InitCurl() override { log.push_back("curl init"); }
  std::unique_ptr<SingleInstanceGuard> AcquireInstance() override {
    log.push_back("mutex");
    return std::make_unique<SingleInstanceGuard>(m_MutexName);
  }
  void CreateTracker(bool startLater) override {
    log.push_back(startLater ? "tracker held" : "tracker");
  }
  void FinishTrackerStart() override { log.push_back("tracker start"); }
  void ApplyCommandLine() override { log.push_back("options"); }
  void StartSupportLog() override { log.push_back("support log"); }
  HRESULT BeginCom() override {
    log.push_back("com");
    return S_OK;
  }
  void EndCom(HRESULT) override { log.push_back("com end"); }
  std::unique_ptr<InstallerUi> MakeUi() override {
    log.push_back("window");
    return std::make_unique<Ui>(log, paints);
  }
  void ReleaseTracker() override { log.push_back("release tracker"); }
  void CleanupCurl() override { log.push_back("curl cleanup"); }

  std::vector<std::string> log;
  DisplayLevel display = DisplayLevel::Full;
  bool paints = true;

 private:
  const wchar_t* m_MutexName;
};

TEST(ProcessEntry, StepsRunInTheirOrder) {
  using Log = std::vector<std::string>;
  struct Case {
    const char* name;
    DisplayLevel display;
    bool paints;
    Log expected;
  };
  // The display level is known before anything may show; the tracker is
  // held before the options are applied; the window's workers stop before
  // the tracker and libcurl go, the window object after them. A silent run
  // starts everything in place. With the window, the later preloads,
  // libcurl's start, the tracker's start and COM wait for its first paint, keep
  // their order, and come before anything the window does after the paint;
  // a window gone before painting has them made after its run.
  const Case cases[] = {
      {"window",
       DisplayLevel::Full,
       true,
       {"harden", "display level", "filter", "mutex", "tracker held", "options", "support log",
        "window", "prepare", "run", "first paint", "preload", "curl init", "tracker start",
        "com", "stop workers", "release tracker", "curl cleanup", "destroy window", "com end"}},
      {"window closed before its first paint",
       DisplayLevel::Full,
       false,
       {"harden", "display level", "filter", "mutex", "tracker held", "options", "support log",
        "window", "prepare", "run", "stop workers", "preload", "curl init", "tracker start",
        "com", "release tracker", "curl cleanup", "destroy window", "com end"}},
      {"silent",
       DisplayLevel::None,
       true,
       {"harden", "display level", "preload", "filter", "curl init", "mutex", "tracker",
        "options", "support log", "com", "window", "prepare", "run", "stop workers",
        "release tracker", "curl cleanup", "destroy window", "com end"}},
  };
  for (const Case& c : cases) {
    RecordingSteps steps(L"QuillonTest_EntryOrder");
    steps.display = c.display;
    steps.paints = c.paints;
    // The run's exit code is the window's (or the silent run's).
    EXPECT_EQ(RunInstallerProcess(steps), kExitDiskFull) << c.name;
    EXPECT_EQ(steps.log, c.expected) << c.name;
  }
}

TEST(ProcessEntry, SecondInstanceInTheSameNameEndsWithMinusOne) {
  SingleInstanceGuard first(L"QuillonTest_EntrySecond");
  ASSERT_TRUE(first.IsOwned());
  RecordingSteps steps(L"QuillonTest_EntrySecond");
  EXPECT_EQ(RunInstallerProcess(steps), -1);
  // Nothing that waits for the first paint happens.
  EXPECT_EQ(steps.log,
            (std::vector<std::string>{"harden", "display level", "filter", "mutex"}));
  // Silent: ERROR_INSTALL_ALREADY_RUNNING, which deployment tools retry on.
  RecordingSteps silent(L"QuillonTest_EntrySecond");
  silent.display = DisplayLevel::None;
  EXPECT_EQ(RunInstallerProcess(silent), 1618);
  EXPECT_EQ(silent.log, (std::vector<std::string>{"harden", "display level", "preload", "filter",
                                                  "curl init", "mutex", "curl cleanup"}));
}

TEST(ProcessEntry, InstanceGuardFreesTheNameWhenItEnds) {
  {
    SingleInstanceGuard first(L"QuillonTest_EntryGuard");
    EXPECT_TRUE(first.IsOwned());
    SingleInstanceGuard second(L"QuillonTest_EntryGuard");
    EXPECT_FALSE(second.IsOwned());
  }
  SingleInstanceGuard again(L"QuillonTest_EntryGuard");
  EXPECT_TRUE(again.IsOwned());
  EXPECT_STREQ(kInstanceMutexName, L"D1A547DB89C0BC61_Installer_Quillon");
}

TEST(ProcessEntry, ASecondInstallerExitsWithMinusOneWhileTheFirstRunsOn) {
  quillon_test::TempDir dir;
  const std::wstring prefix = L"QuillonTest_Entry_" + std::to_wstring(GetCurrentProcessId());
  Utils::ScopedHandle ready(CreateEventW(nullptr, TRUE, FALSE, (prefix + L"_ready").c_str()));
  Utils::ScopedHandle release(CreateEventW(nullptr, TRUE, FALSE, (prefix + L"_release").c_str()));
  ASSERT_TRUE(ready && release);
  const std::wstring dead = Wide(CollectorChannel::DeadUrl());

  std::wstring commandLine =
      L"\"" + ChildExe() + L"\" hold " + dead + L" \"" + dir.Path() + L"a\" " + prefix;
  STARTUPINFOW startup = {sizeof(startup)};
  PROCESS_INFORMATION process = {};
  ASSERT_TRUE(CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &process));
  Utils::ScopedHandle first(process.hProcess);
  Utils::ScopedHandle firstThread(process.hThread);
  ASSERT_EQ(WaitForSingleObject(ready.Get(), 60000), WAIT_OBJECT_0);

  const auto second = quillon_test::RunChild(
      ChildExe(), {L"quit", dead, dir.Path() + L"b", prefix + L"_unused"}, 60000);
  ASSERT_TRUE(second.started);
  EXPECT_EQ(second.exitCode, static_cast<unsigned long>(-1));
  EXPECT_EQ(WaitForSingleObject(first.Get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));

  SetEvent(release.Get());
  ASSERT_EQ(WaitForSingleObject(first.Get(), 60000), WAIT_OBJECT_0);
  DWORD exitCode = 1;
  GetExitCodeProcess(first.Get(), &exitCode);
  EXPECT_EQ(exitCode, 0u);

  // Once the first has ended, a new start runs.
  const auto third = quillon_test::RunChild(
      ChildExe(), {L"quit", dead, dir.Path() + L"c", prefix + L"_unused"}, 60000);
  EXPECT_EQ(third.exitCode, 0u);
}

// A fault, and a C++ exception that ends the process (through std::terminate
// with the process's own handler), both end as a crash the filter reports.
TEST(ProcessEntry, CrashReportsReachTheCollectorBeforeTheProcessEnds) {
  for (const std::wstring mode : {L"crash", L"throw", L"terminate"}) {
    SCOPED_TRACE(std::string(mode.begin(), mode.end()));
    quillon_test::TempDir dir;
    CollectorChannel channel("entry-crash");
    const auto result = quillon_test::RunChild(
        ChildExe(), {mode, Wide(channel.Url()), dir.Path() + L"data", L"QuillonTest_unused"},
        120000);
    ASSERT_TRUE(result.started);
    EXPECT_FALSE(result.timedOut);
    EXPECT_NE(result.exitCode, 0u);
    // The process's terminate handler ended it, not the runtime's abort.
    if (mode == L"terminate") {
      EXPECT_EQ(result.exitCode, kTerminateExceptionCode);
    }
    const std::vector<std::string> records = channel.Records();
    ASSERT_EQ(records.size(), 3u) << channel.RecordsText();
    EXPECT_NE(records[0].find("\"event\":\"ZrEventView\""), std::string::npos) << records[0];
    // "崩溃退出", then the crash with its reason "崩溃".
    EXPECT_NE(
        records[1].find("\"zr_task_name\":\"\xE5\xB4\xA9\xE6\xBA\x83\xE9\x80\x80\xE5\x87\xBA\""),
        std::string::npos)
        << records[1];
    EXPECT_NE(records[2].find("\"event\":\"AppCrashed\""), std::string::npos) << records[2];
    EXPECT_NE(records[2].find("\"app_crashed_reason\":\"\xE5\xB4\xA9\xE6\xBA\x83\""),
              std::string::npos);
  }
}

// A crash while the crashed thread holds the tracker's lock: the reports
// cannot be made, and the process still ends within the reports' deadline,
// with the exception's code (1603 in a silent run), instead of waiting for
// ever.
TEST(ProcessEntry, ACrashHoldingTheTrackersLockEndsWithinTheDeadline) {
  for (const bool silent : {false, true}) {
    SCOPED_TRACE(silent ? "silent" : "window");
    quillon_test::TempDir dir;
    CollectorChannel channel("entry-crash-locked");
    std::vector<std::wstring> args = {L"crash-locked", Wide(channel.Url()), dir.Path() + L"data",
                                      L"QuillonTest_unused"};
    if (silent) args.push_back(L"/S");
    const auto started = std::chrono::steady_clock::now();
    const auto result = quillon_test::RunChild(ChildExe(), args, 120000);
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(result.started);
    ASSERT_FALSE(result.timedOut) << "still running after 120 s";
    // The deadline (6 s) and the start of a child under Wine, generously.
    EXPECT_LT(took, std::chrono::seconds(60));
    if (silent) {
      EXPECT_EQ(result.exitCode, static_cast<DWORD>(kExitFatal));
    } else {
      EXPECT_NE(result.exitCode, 0u);
      EXPECT_NE(result.exitCode, static_cast<DWORD>(STILL_ACTIVE));
    }
  }
}

}  // namespace
