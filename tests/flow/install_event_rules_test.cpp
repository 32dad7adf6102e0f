/*
 * Drives InstallEventRules through scripted sequences of downloader, installer and uninstaller
 * event codes and checks each EventDecision it returns: percent, reports, tips, page, outcome and
 * flags. The fixture builds every rules object with a download scale of 0.7 and an existence check
 * backed by its own files set. The fake system facts supply the tick count used for elapsed times
 * and long waits. Most tests first begin an attempt and accept it with a true install
 * notification, as the window does. The tests then check how failure, abandonment and success free
 * or block the next attempt. The failure-reason formatters are checked on their own at the end.
 */
#include "flow/install_event_rules.h"

#include <gtest/gtest.h>

#include <set>

#include "download/downloader.h"
#include "install/install_events.h"
#include "tests/support/fake_system_facts.h"

namespace {

using quillon_test::FakeSystemFacts;

// Rules with a chosen set of existing files and a chosen clock.
class InstallEventRulesTest : public ::testing::Test {
 protected:
  // The 0.7 is the download share of the bar: a download report of 0.5 shows as 0.5 × 0.7 × 100 =
  // 35. The existence callback answers from files, so each test decides which product paths are on
  // disk by filling that set before the rules look.
  InstallEventRules MakeRules(bool hasOldInstall = false) {
    return InstallEventRules(0.7, hasOldInstall,
                             [this](const std::wstring& path) { return files.count(path) > 0; });
  }
  // Collects report names in order so a run of events can be compared with one expected list.
  static std::vector<std::wstring> Names(const EventDecision& d) {
    std::vector<std::wstring> names;
    for (const TaskReport& r : d.reports) names.push_back(r.name);
    return names;
  }
  // A failing ASSERT here leaves only this helper, as gtest fatal assertions do in a subroutine;
  // the calling test keeps running and relies on its later checks to fail too.
  static void Accept(InstallEventRules& rules, const std::wstring& folder = L"D:\\Apps\\Quillon",
                     int page = PAGE_WELCOME) {
    ASSERT_TRUE(rules.BeginAttempt({folder, true, true}, page));
    ASSERT_TRUE(rules.OnInstallNotification(true));
  }

  // Paths the rules' existence check reports as present; empty unless a test inserts them.
  std::set<std::wstring> files;
  FakeSystemFacts facts;
  // Declared after facts so the fake outlives the scope that installs it; facts.tick then serves
  // as the clock the rules read, as the elapsed-time checks show.
  Utils::ScopedSystemFacts scopedFacts{facts};
};

TEST_F(InstallEventRulesTest, ASecondInstallIsRefusedWhileOneIsPendingOrRunning) {
  InstallEventRules rules = MakeRules();
  // The first attempt stays pending until the network verdict arrives through
  // OnInstallNotification.
  ASSERT_TRUE(rules.BeginAttempt({L"D:\\A\\Quillon", true, true}, PAGE_WELCOME));
  // The network check is running: the install button clicked again.
  EXPECT_FALSE(rules.BeginAttempt({L"D:\\B\\Quillon", false, false}, PAGE_CUSTOM));
  // A true verdict accepts the pending attempt; the folder and page kept are A's, not those of the
  // refused B.
  EXPECT_TRUE(rules.OnInstallNotification(true));
  EXPECT_FALSE(rules.OnInstallNotification(true));  // queued notifications collapse
  // Once accepted, the attempt is running, so a new start is still refused.
  EXPECT_FALSE(rules.BeginAttempt({L"D:\\B\\Quillon", false, false}, PAGE_CUSTOM));
  EXPECT_EQ(rules.AcceptedAttempt().folder, L"D:\\A\\Quillon");
  EXPECT_EQ(rules.PageBeforeInstall(), PAGE_WELCOME);

  // A refused check and a bad network verdict free the start again.
  InstallEventRules refused = MakeRules();
  ASSERT_TRUE(refused.BeginAttempt({L"D:\\A\\Quillon", true, true}, PAGE_WELCOME));
  // Abandoning a pending attempt lets the same start be made again.
  refused.AbandonAttempt();
  ASSERT_TRUE(refused.BeginAttempt({L"D:\\A\\Quillon", true, true}, PAGE_WELCOME));
  // A false verdict drops the pending attempt instead of accepting it, so the rules go idle and a
  // later true verdict has nothing to accept.
  EXPECT_FALSE(refused.OnInstallNotification(false));
  EXPECT_FALSE(refused.IsBusy());
  EXPECT_FALSE(refused.OnInstallNotification(true));  // stale: nothing pending
}

TEST_F(InstallEventRulesTest, NetworkVerdictUsesTheHighHalf) {
  // Only the high 16 bits decide: 0x0000FFFF has them all zero and is usable, while 65536 (1 <<
  // 16) and 2 << 16 set them and are refused.
  EXPECT_TRUE(InstallEventRules::IsNetworkUsable(0x0000FFFF));
  EXPECT_FALSE(InstallEventRules::IsNetworkUsable(65536));
  EXPECT_FALSE(InstallEventRules::IsNetworkUsable(2 << 16));
}

TEST_F(InstallEventRulesTest, DefaultRunReportsInOrderAndSucceeds) {
  // Walks one full run: download start, progress and success, install start and progress, the
  // installer's info lines, then the State-line success with value 0.0.
  InstallEventRules rules = MakeRules();
  // The group set before the run is what AbValue gives back at the end.
  rules.SetAbGroup(L"IN");
  Accept(rules);
  // The download start is stamped at tick 1000; the success at 5500 gives (5500 − 1000) / 1000 =
  // 4.5 seconds in the success report.
  facts.tick = 1000;
  std::vector<std::wstring> names;
  // Feeds one event and appends its report names, so the final list covers every event of the run
  // in order.
  auto feed = [&](int code, double value, const std::wstring& text) {
    EventDecision d = rules.OnEvent(code, value, text);
    for (auto& n : Names(d)) names.push_back(n);
    return d;
  };
  EXPECT_EQ(feed(DL_CODE_START, 0, L"").percent, 0);
  EXPECT_EQ(feed(DL_CODE_PROGRESS, 0.5, L"").percent, 35);
  facts.tick = 5500;
  EventDecision done = feed(DL_CODE_SUCCESS, 0, L"");
  EXPECT_FLOAT_EQ(done.reports.at(0).elapsedSeconds, 4.5f);
  // Settings are written when the installer starts, not when the download ends.
  EXPECT_TRUE(feed(IST_CODE_START, 0, L"").writeSettingsIni);
  // With the download share full at 70, the first installation report of 0 already moves the bar
  // to 74, the same first step InstallProgress gives for scale 0.7.
  EXPECT_EQ(feed(IST_CODE_PROGRESS, 0.0, L"").percent, 74);
  // Each info line carries a trailing CR or CRLF that the rules strip before storing the value;
  // InstallDir and UninstEp below return the clean forms.
  feed(IST_INFO_INST_PATH, 0, L"D:\\Apps\\Quillon\r");
  feed(IST_INFO_EXE_PATH, 0, L"D:\\Apps\\Quillon\\Tessaro.exe\r");
  feed(IST_INFO_UNINST_EP, 0, L"D:\\Apps\\Quillon\\uninst.exe\r\n");
  // Trimming the trailing space and CR leaves a URL longer than 5 characters, so PlanLaunch keeps
  // it.
  feed(IST_INFO_START_URL, 0, L"https://quillon.example/welcome \r");
  // A startup style of 1 is what sets launchProduct; without this line Finish reports false, as
  // the next test shows.
  feed(IST_INFO_STARTUP_STYLE, 1, L"");
  // A top-show delay of 0 replaces the default of 3000 ms.
  feed(IST_INFO_TOP_SHOW, 0, L"");
  feed(IST_INFO_FINISH_CLOSE, 5000, L"");
  // The State line's 0.0 means success without any disk check; the decision moves to the finished
  // page at 100 percent.
  EventDecision success = feed(IST_CODE_SUCCESS, 0.0, L"");
  EXPECT_TRUE(success.succeeded);
  EXPECT_EQ(success.page, PAGE_FINISHED);
  EXPECT_EQ(success.percent, 100);
  EXPECT_EQ(names, (std::vector<std::wstring>{L"下载器启动", L"开始下载大包", L"大包下载完毕",
                                              L"安装成功"}));
  EXPECT_EQ(rules.AbValue(), L"IN");

  EXPECT_EQ(rules.InstallDir(), L"D:\\Apps\\Quillon");
  EXPECT_EQ(rules.UninstEp(), L"D:\\Apps\\Quillon\\uninst.exe");
  const FinishActions finish = rules.Finish();
  EXPECT_TRUE(finish.launchProduct);
  EXPECT_EQ(finish.topShowDelay, 0u);
  EXPECT_EQ(finish.finishCloseDelay, 5000u);

  // Only now does the reported executable exist, so PlanLaunch names it and takes the working
  // folder from its parent.
  files.insert(L"D:\\Apps\\Quillon\\Tessaro.exe");
  const LaunchPlan plan = rules.PlanLaunch();
  EXPECT_EQ(plan.url, L"https://quillon.example/welcome");
  EXPECT_EQ(plan.productExe, L"D:\\Apps\\Quillon\\Tessaro.exe");
  EXPECT_EQ(plan.workingFolder, L"D:\\Apps\\Quillon");
  // A finished installation is not started again.
  EXPECT_FALSE(rules.BeginAttempt({L"D:\\Apps\\Quillon", true, true}, PAGE_FINISHED));
}

TEST_F(InstallEventRulesTest, FinishDefaultsAndShortAddresses) {
  // No attempt is begun here: info lines are still stored, and Finish and PlanLaunch read only
  // those stored values.
  InstallEventRules rules = MakeRules();
  rules.OnEvent(IST_INFO_START_URL, 0, L"a.cn\r");
  rules.OnEvent(IST_INFO_EXE_PATH, 0, L"D:\\Q\\Tessaro.exe");
  const FinishActions finish = rules.Finish();
  EXPECT_FALSE(finish.launchProduct);
  // Without STARTUP_STYLE, TOP_SHOW and FINISH_CLOSE lines the values are no launch, 3000 ms and
  // 4294967295, the largest 32-bit unsigned value.
  EXPECT_EQ(finish.topShowDelay, 3000u);
  EXPECT_EQ(finish.finishCloseDelay, 4294967295u);
  const LaunchPlan plan = rules.PlanLaunch();
  EXPECT_EQ(plan.url, L"");         // 5 characters or fewer
  EXPECT_EQ(plan.productExe, L"");  // not on disk
}

TEST_F(InstallEventRulesTest, EndWithoutAStateLineNeedsTheProductOnDisk) {
  struct Case {
    const wchar_t* reportedExe;
    const wchar_t* existing;
    bool success;
  };
  // Each case pairs the executable the package reports, if any, with the one path that exists.
  // With no report, the expected product is the install folder plus Tessaro.exe; with one, the
  // trimmed reported path is checked, so a copy in the install folder does not count.
  const Case cases[] = {
      {L"", L"", false},
      {L"", L"D:\\Apps\\Quillon\\Tessaro.exe", true},
      {L"E:\\P\\Tessaro.exe\r", L"E:\\P\\Tessaro.exe", true},
      {L"E:\\P\\Tessaro.exe", L"D:\\Apps\\Quillon\\Tessaro.exe", false},
  };
  for (const Case& c : cases) {
    // Replaces the set so that only this case's path exists.
    files = {c.existing};
    InstallEventRules rules = MakeRules();
    Accept(rules);
    rules.OnEvent(DL_CODE_START, 0, L"");
    // The download share is full before the end, so a failure here also resets the progress.
    rules.OnEvent(DL_CODE_PROGRESS, 1.0, L"");
    rules.SetInstallDir(L"D:\\Apps\\Quillon");
    if (*c.reportedExe) rules.OnEvent(IST_INFO_EXE_PATH, 0, c.reportedExe);
    // A value of 1.0 is not the State line's 0.0, so success depends on whether the expected
    // executable is on disk.
    const EventDecision d = rules.OnEvent(IST_CODE_SUCCESS, 1.0, L"");
    EXPECT_EQ(d.succeeded, c.success) << c.reportedExe << " / " << c.existing;
    // A missing product ends the run like an installer failure: back to the welcome page, a tip,
    // one failure-reason report and idle rules.
    if (!c.success) {
      EXPECT_EQ(d.page, PAGE_WELCOME);
      ASSERT_TRUE(d.tip);
      EXPECT_EQ(d.tip->text, L"安装失败");
      EXPECT_EQ(Names(d), std::vector<std::wstring>{L"安装失败原因"});
      EXPECT_TRUE(d.resetProgress);
      EXPECT_FALSE(rules.IsBusy());
    }
  }
  // A State line's success (0.0) is taken as it is.
  files.clear();
  InstallEventRules rules = MakeRules();
  // With files empty any disk check would fail, so this success shows that 0.0 skips it.
  EXPECT_TRUE(rules.OnEvent(IST_CODE_SUCCESS, 0.0, L"").succeeded);
}

TEST_F(InstallEventRulesTest, InstallationFailureReturnsToTheWelcomePage) {
  struct Case {
    double downloaded;
    int installReports;
    const wchar_t* text;
    bool reset;
    const wchar_t* tip;
    const wchar_t* reasonMsg;
  };
  // The package's line ends (CR included) are not part of its text.
  const Case cases[] = {
      {1.0, 3, L"磁盘写入失败", true, L"磁盘写入失败", L"磁盘写入失败"},        // at 83
      {0.58, 0, L"", false, L"安装失败", L""},                                  // at 40
      {1.0, 1, L"磁盘写入失败 \r\n", true, L"磁盘写入失败", L"磁盘写入失败"},  // at 74
  };
  // First case: a full download and three install reports put the bar at 83, past the download
  // share of 70, so it resets. Second: 0.58 × 70 = 40.6 shows 40, below the full share, so it
  // stays, and the empty text falls back to a default tip with an empty msg. Third: full download
  // and one report, 74, so it resets.
  for (const Case& c : cases) {
    InstallEventRules rules = MakeRules();
    // Accepted from the custom page, yet every failure here sends the window to the welcome page.
    Accept(rules, L"D:\\Apps\\Quillon", PAGE_CUSTOM);
    rules.OnEvent(DL_CODE_START, 0, L"");
    rules.OnEvent(DL_CODE_PROGRESS, c.downloaded, L"");
    for (int i = 0; i < c.installReports; ++i) rules.OnEvent(IST_CODE_PROGRESS, 0, L"");
    // The 7.0 value becomes code=7 in the reason; the trimmed text becomes both the tip and the
    // msg.
    const EventDecision d = rules.OnEvent(IST_CODE_FAIL, 7.0, c.text);
    EXPECT_EQ(d.resetProgress, c.reset);
    ASSERT_TRUE(d.tip);
    EXPECT_EQ(d.tip->skin, L"MessageBox2Wnd.xml");
    EXPECT_EQ(d.tip->text, c.tip);
    EXPECT_EQ(d.tip->caption, L"温馨提示");
    EXPECT_EQ(d.page, PAGE_WELCOME);
    ASSERT_EQ(d.reports.size(), 1u);
    // The reason keeps the leading colon of the short format checked at the end of this file.
    EXPECT_EQ(d.reports[0].reason, std::wstring(L":1.code=7；2.msg=") + c.reasonMsg);
    // A new install from page 0 may start (a new orchestrator run).
    EXPECT_TRUE(rules.BeginAttempt({L"D:\\Apps\\Quillon", true, true}, PAGE_WELCOME));
  }
}

TEST_F(InstallEventRulesTest, DownloadFailurePromptAndItsRetry) {
  // Runs with and without an older install; only the cancel answer differs between the two.
  for (bool hasOld : {false, true}) {
    InstallEventRules rules = MakeRules(hasOld);
    // The attempt asks for no desktop shortcut but a quick-launch entry, so the retry below can be
    // told apart from the defaults.
    ASSERT_TRUE(rules.BeginAttempt({L"E:\\Custom\\Quillon", false, true}, PAGE_CUSTOM));
    ASSERT_TRUE(rules.OnInstallNotification(true));
    rules.OnEvent(DL_CODE_START, 0, L"");
    // A download failure ends the attempt at once and asks the window both to send the failure
    // report and to show the prompt.
    const EventDecision failed = rules.OnEvent(DL_CODE_FAIL, 28, L"Timeout was reached");
    EXPECT_TRUE(failed.reportDownloadFailure);
    EXPECT_TRUE(failed.downloadFailurePrompt);
    EXPECT_FALSE(rules.IsBusy());

    // Cancelling closes the window only when an older install exists; otherwise the window stays
    // on the custom page.
    const PromptDecision later = rules.DecideAfterDownloadPrompt(TIP_CANCEL);
    EXPECT_EQ(later.closeWindow, hasOld);
    EXPECT_FALSE(later.retry);
    EXPECT_EQ(later.page, PAGE_CUSTOM);

    // Any other answer closes nothing and retries nothing.
    const PromptDecision nothing = rules.DecideAfterDownloadPrompt(TIP_OTHER);
    EXPECT_FALSE(nothing.closeWindow);
    EXPECT_FALSE(nothing.retry);

    // "重新安装" repeats the accepted attempt exactly, whatever the page.
    const PromptDecision retry = rules.DecideAfterDownloadPrompt(TIP_OK);
    EXPECT_FALSE(retry.closeWindow);
    ASSERT_TRUE(retry.retry);
    EXPECT_EQ(retry.retry->folder, L"E:\\Custom\\Quillon");
    EXPECT_FALSE(retry.retry->desktopShortcut);
    EXPECT_TRUE(retry.retry->quickLaunch);
    EXPECT_EQ(retry.page, PAGE_CUSTOM);
    // The returned attempt can be begun directly, since the failure already freed the rules.
    EXPECT_TRUE(rules.BeginAttempt(*retry.retry, retry.page));
  }
}

TEST_F(InstallEventRulesTest, UninstallerFailureAndPackageMessage) {
  // Both uninstaller codes end the attempt the same way, with and without an older install.
  for (int code : {UNIST_CODE_FAIL, UNIST_CODE_ERROR}) {
    for (bool hasOld : {false, true}) {
      InstallEventRules rules = MakeRules(hasOld);
      Accept(rules, L"D:\\Q", PAGE_CUSTOM);
      // The tip uses the one-button skin and keeps the custom page; the window closes only when an
      // older install exists.
      const EventDecision d = rules.OnEvent(code, 1.0, L"");
      ASSERT_TRUE(d.tip);
      EXPECT_EQ(d.tip->skin, L"MessageBox1Wnd.xml");
      EXPECT_EQ(d.tip->text, L"安装程序检测到Quillon\r\n正在运行，请退出程序后再安装");
      EXPECT_EQ(d.page, PAGE_CUSTOM);
      EXPECT_EQ(d.closeWindow, hasOld);
      EXPECT_FALSE(rules.IsBusy());
    }
  }
  InstallEventRules rules = MakeRules();
  // A message line from the package is shown without its trailing CR, on the message caption, and
  // needs no attempt.
  const EventDecision message = rules.OnEvent(IST_INFO_MESSAGE, 0, L"请重启电脑\r");
  ASSERT_TRUE(message.tip);
  EXPECT_EQ(message.tip->skin, L"MessageBox1Wnd.xml");
  EXPECT_EQ(message.tip->text, L"请重启电脑");
  EXPECT_EQ(message.tip->caption, L"消息");
}

// How an attempt ends, as a run without a window reads it: only the event
// that ends the attempt carries an outcome, and a refused package is told
// from a download that failed by a check failure (1006) of the same attempt.
TEST_F(InstallEventRulesTest, OutcomeOfEachEnd) {
  struct Event {
    int code;
    double value;
  };
  struct Case {
    const char* name;
    std::vector<Event> events;
    RunOutcome outcome;
  };
  // In the no-State-line case the install ends with value 1 and files holds no product, so it
  // counts as a package failure. The two refusal cases differ in whether the retry's download also
  // has an MD5 event before its failure.
  const std::vector<Case> cases = {
      {"success", {{DL_CODE_START, 1}, {DL_CODE_SUCCESS, 0}, {IST_CODE_START, 0},
                   {IST_CODE_SUCCESS, 0}}, RunOutcome::Succeeded},
      {"no State line, no product", {{DL_CODE_START, 1}, {IST_CODE_SUCCESS, 1}},
       RunOutcome::PackageFailed},
      {"package failed", {{DL_CODE_START, 1}, {IST_CODE_FAIL, 1}}, RunOutcome::PackageFailed},
      {"download failed", {{DL_CODE_START, 1}, {DL_CODE_FAIL, 28}}, RunOutcome::DownloadFailed},
      {"refused twice", {{DL_CODE_START, 1}, {DL_CODE_MD5, 0}, {DL_CODE_RETRY, 0},
                         {DL_CODE_START, 1}, {DL_CODE_MD5, 0}, {DL_CODE_FAIL, 0}},
       RunOutcome::PackageRefused},
      {"refused, then the retry's download failed",
       {{DL_CODE_START, 1}, {DL_CODE_MD5, 0}, {DL_CODE_RETRY, 0}, {DL_CODE_START, 1},
        {DL_CODE_FAIL, 7}},
       RunOutcome::DownloadFailed},
      {"uninstaller missing", {{UNIST_CODE_FAIL, 1}}, RunOutcome::OldVersionNotRemoved},
      {"uninstaller error", {{UNIST_CODE_PROGRESS, 0}, {UNIST_CODE_ERROR, 0}},
       RunOutcome::OldVersionNotRemoved},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // Every case runs with an older install present.
    InstallEventRules rules = MakeRules(true);
    Accept(rules);
    for (size_t i = 0; i < test.events.size(); ++i) {
      const EventDecision d = rules.OnEvent(test.events[i].code, test.events[i].value, L"");
      const bool last = i + 1 == test.events.size();
      EXPECT_EQ(d.outcome, last ? test.outcome : RunOutcome::None) << "event " << i;
    }
  }
}

TEST_F(InstallEventRulesTest, IgnoredCodesChangeNothing) {
  InstallEventRules rules = MakeRules();
  Accept(rules);
  // DL_CODE_RETRY and the uninstaller's start, progress and success are mixed with unknown codes;
  // none of them fills any output field.
  for (int code :
       std::initializer_list<int>{DL_CODE_RETRY, IST_INFO_UNINST_EXE, UNIST_CODE_START,
                                  UNIST_CODE_PROGRESS, UNIST_CODE_SUCCESS, 3006, 0, 9999}) {
    const EventDecision d = rules.OnEvent(code, 0.5, L"x");
    EXPECT_TRUE(d.reports.empty() && !d.percent && !d.tip && !d.page && !d.closeWindow &&
                !d.succeeded && !d.writeSettingsIni && !d.reportDownloadFailure)
        << code;
  }
  // Ignored codes also leave the attempt running.
  EXPECT_TRUE(rules.IsBusy());
  // An MD5 event is not ignored: it sends a failure reason with code 0 and its text while the
  // attempt goes on, which the retry cases of OutcomeOfEachEnd build on.
  const EventDecision md5 = rules.OnEvent(DL_CODE_MD5, 0, L"md5 mismatch");
  ASSERT_EQ(md5.reports.size(), 1u);
  EXPECT_EQ(md5.reports[0].name, L"下载失败原因");
  EXPECT_EQ(md5.reports[0].reason, L":1.code=0；2.msg=md5 mismatch");
}

TEST_F(InstallEventRulesTest, LauncherReportOnlyOnce) {
  InstallEventRules rules = MakeRules();
  // Only the first launcher message asks for a report; later ones return false.
  EXPECT_TRUE(rules.OnLauncherMessage());
  EXPECT_FALSE(rules.OnLauncherMessage());
  EXPECT_EQ(rules.OnEvent(DL_CODE_START, 0, L"").reports.size(), 1u);  // only "开始下载大包"
}

TEST_F(InstallEventRulesTest, PatientWordingAfterAMinuteOfDownload) {
  InstallEventRules rules = MakeRules();
  facts.tick = 100;
  rules.OnEvent(DL_CODE_START, 0, L"");
  // Exactly 60000 ms after the start is not yet a long wait, while 60100 ms is, so the switch lies
  // just past one minute.
  facts.tick = 60100;
  EXPECT_FALSE(rules.IsLongWait());
  facts.tick = 60200;
  EXPECT_TRUE(rules.IsLongWait());
}

TEST(FailureReasons, TextsAsTheCollectorReceivesThem) {
  // The short format starts with a colon; the long one adds disk space with two decimals, an
  // access text and the server status code.
  EXPECT_EQ(FormatShortFailureReason(28, L"Timeout"), L":1.code=28；2.msg=Timeout");
  EXPECT_EQ(
      FormatDownloadFailureReason(6, L"Couldn't resolve host name", 12.5, L"可读", 65536),
      L"1.code=6；2.msg=Couldn't resolve host name；3.缓存磁盘容量=12.50G；4.缓存读写权限=可读；"
      L"5.服务器连接状态code=65536");
  // A 400-character message is cut so the whole text is 199 characters, in both formats.
  EXPECT_EQ(FormatShortFailureReason(1, std::wstring(400, L'm')).size(), 199u);
  EXPECT_EQ(FormatDownloadFailureReason(1, std::wstring(400, L'm'), 0, L"无权限", 0).size(), 199u);
}

}  // namespace
