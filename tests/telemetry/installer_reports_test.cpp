// The installer's reports: what reaches the held tracker, and when nothing does.
#include "telemetry/tracker/installer_reports.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "telemetry/tracker/event_tracker_wrapper.h"
#include "telemetry/tracker/tracker_factory.h"
#include "telemetry/tracker/tracker_holder.h"
#include "telemetry/tracker/zr_exception.h"
#include "tests/support/mock_event_tracker.h"

namespace {

using namespace korvel::telemetry;
using telemetry_test::MockEventTracker;
using testing::_;
using testing::StrictMock;

// Every kind list but `kind` is empty; `kind` holds exactly the given entries.
void ExpectOnlyKind(const ZrContextProperties& context, ZrEventKind kind,
                    const std::vector<std::string>& entries) {
  // Walks every kind index up to kZrEventKindCount, so a stray property under any other kind fails
  // too, not only a wrong one under the expected kind.
  for (int32_t k = 0; k < korvel::telemetry::kZrEventKindCount; ++k) {
    std::vector<std::string> got;
    for (const auto& entry : context.getEventProperties(static_cast<ZrEventKind>(k))) {
      EXPECT_EQ(korvel::telemetry::ZrValueKind::String, entry.kind);
      // Each entry is flattened to name=value, so the vector comparison below also checks entry
      // order. The value is read only after the kind has been checked to be String.
      got.push_back(entry.name + "=" + *entry.value);
    }
    EXPECT_EQ(static_cast<ZrEventKind>(k) == kind ? entries : std::vector<std::string>{}, got)
        << "kind " << k;
  }
}

// Installs a strict mock as the held tracker before each test. Any report that reaches it without
// a matching EXPECT_CALL fails the test.
class InstallerReportsTest : public testing::Test {
 protected:
  void SetUp() override {
    korvel::telemetry::SetTrackerHolder(m_Tracker);
  }
  // Both the holder and the enabled switch are process-wide. Emptying the holder and turning
  // reports back on keeps the off test from silencing the tests that follow.
  void TearDown() override {
    korvel::telemetry::SetTrackerHolder(nullptr);
    SetReportsEnabled(true);
  }

  // Sends one report of each kind, in the order task, click, view, crash, all with the same AB
  // value. The crash report takes no AB value.
  static void ReportEverything(const std::wstring& ab) {
    ReportTask(L"下载失败原因", 1.5f, L"超时", {{L"AB", ab}});
    ReportClick({{L"AB", ab}}, L"立即安装");
    ReportView({{L"AB", ab}});
    ReportCrash();
  }

  std::shared_ptr<StrictMock<MockEventTracker>> m_Tracker =
      std::make_shared<StrictMock<MockEventTracker>>();
};

// The wide-text arguments must arrive UTF-8 encoded. The AB value must show up only as zrc_ab
// under the Task kind, and aname must stay empty.
TEST_F(InstallerReportsTest, TaskCarriesUtf8TextsElapsedSuccessAndAbValue) {
  EXPECT_CALL(*m_Tracker, trackTask(_, _))
      .WillOnce([](const ZrEventTask& task, const ZrContextProperties& context) {
        EXPECT_EQ("", task.aname);
        EXPECT_EQ(u8"大包下载完毕", task.name);
        EXPECT_EQ(u8"连接超时 (28)", task.reason);
        ASSERT_TRUE(task.elapsed);
        EXPECT_FLOAT_EQ(12.5f, *task.elapsed);
        ASSERT_TRUE(task.result);
        EXPECT_EQ(ZrResult::Success, *task.result);
        ExpectOnlyKind(context, ZrEventKind::Task, {"zrc_ab=IN"});
      });
  // 12.5 is expected as the elapsed time, and the result is expected to be Success even though no
  // result is passed in.
  ReportTask(L"大包下载完毕", 12.5f, L"连接超时 (28)", {{L"AB", L"IN"}});
}

TEST_F(InstallerReportsTest, ClickIsAButtonNamedByItsLabel) {
  EXPECT_CALL(*m_Tracker, trackClick(_, _))
      .WillOnce([](const ZrEventClick& click, const ZrContextProperties& context) {
        EXPECT_EQ("", click.aname);
        EXPECT_EQ(u8"立即安装", click.name);
        EXPECT_EQ(ZrClickType::Button, click.clickType);
        EXPECT_EQ("", click.title);
        EXPECT_EQ("", click.module);
        EXPECT_EQ("", click.position);
        EXPECT_FALSE(click.tabIndex);
        EXPECT_EQ("", click.tabName);
        EXPECT_FALSE(click.bannerIndex);
        EXPECT_EQ("", click.bannerName);
        ExpectOnlyKind(context, ZrEventKind::Click, {"zrc_ab=B7"});
      });
  // Only the label is passed in, and it becomes the click's name. Every other click field must
  // stay empty or unset.
  ReportClick({{L"AB", L"B7"}}, L"立即安装");
}

TEST_F(InstallerReportsTest, ViewIsTheInstallingPage) {
  EXPECT_CALL(*m_Tracker, trackView(_, _))
      .WillOnce([](const ZrEventView& view, const ZrContextProperties& context) {
        EXPECT_EQ("", view.aname);
        EXPECT_EQ(u8"安装中", view.name);
        EXPECT_EQ("", view.title);
        EXPECT_EQ("", view.position);
        ExpectOnlyKind(context, ZrEventKind::View, {"zrc_ab=X9Z"});
      });
  // No page name is passed in, yet the view must be named with a fixed text.
  ReportView({{L"AB", L"X9Z"}});
}

TEST_F(InstallerReportsTest, CrashHasItsFixedReason) {
  // The crash report takes no argument, so the matcher pins the one fixed reason string.
  EXPECT_CALL(*m_Tracker, trackCrash(std::string(u8"崩溃")));
  ReportCrash();
}

TEST_F(InstallerReportsTest, InvalidOrMissingAbValueStillReportsWithoutIt) {
  // Lower-case letters, four characters, an underscore and an empty value are all rejected, unlike
  // the accepted values IN, B7 and X9Z used above. Every report must still go out, just without
  // zrc_ab.
  for (const wchar_t* ab : {L"ab", L"ABCD", L"A_", L""}) {
    SCOPED_TRACE(testing::Message() << "AB value " << ab);
    EXPECT_CALL(*m_Tracker, trackTask(_, _))
        .WillOnce([](const ZrEventTask&, const ZrContextProperties& c) {
          ExpectOnlyKind(c, ZrEventKind::Task, {});
        });
    EXPECT_CALL(*m_Tracker, trackClick(_, _))
        .WillOnce([](const ZrEventClick&, const ZrContextProperties& c) {
          ExpectOnlyKind(c, ZrEventKind::Click, {});
        });
    EXPECT_CALL(*m_Tracker, trackView(_, _))
        .WillOnce([](const ZrEventView&, const ZrContextProperties& c) {
          ExpectOnlyKind(c, ZrEventKind::View, {});
        });
    EXPECT_CALL(*m_Tracker, trackCrash(_));
    EXPECT_NO_THROW(ReportEverything(ab));
    // Checks this round's four calls and clears them, so the next AB value starts with fresh
    // expectations on the same mock.
    testing::Mock::VerifyAndClearExpectations(m_Tracker.get());
  }
  EXPECT_CALL(*m_Tracker, trackTask(_, _))
      .WillOnce([](const ZrEventTask&, const ZrContextProperties& c) {
        ExpectOnlyKind(c, ZrEventKind::Task, {});
      });
  // An empty property map also gives a task report with no properties at all.
  ReportTask(L"t", 0.0f, L"", {});
}

TEST_F(InstallerReportsTest, NothingReachesTheTrackerWhenTelemetryIsOff) {
  SetReportsEnabled(false);
  // Reports are off, so the strict mock fails the test if even one call reaches it.
  ReportEverything(L"IN");  // the strict mock fails on any call
}

TEST_F(InstallerReportsTest, EmptyHolderMakesEveryReportANoOp) {
  korvel::telemetry::SetTrackerHolder(nullptr);
  EXPECT_FALSE(korvel::telemetry::GetTrackerHolder());
  // Runs twice, with a valid and an invalid AB value: with no tracker held, neither path may
  // throw.
  EXPECT_NO_THROW(ReportEverything(L"IN"));
  EXPECT_NO_THROW(ReportEverything(L"bad"));
}

TEST_F(InstallerReportsTest, ThrowingTrackerDoesNotEscapeAReport) {
  // Both a standard exception and the telemetry's own exception type thrown by the tracker must be
  // caught inside the report function.
  EXPECT_CALL(*m_Tracker, trackCrash(_)).WillOnce([](const std::string&) {
    throw std::runtime_error("x");
  });
  EXPECT_CALL(*m_Tracker, trackView(_, _))
      .WillOnce([](const ZrEventView&, const ZrContextProperties&) {
        throw korvel::telemetry::ZrException("", "", 0, "y");
      });
  EXPECT_NO_THROW(ReportCrash());
  EXPECT_NO_THROW(ReportView({}));
}

// A tracker that blocks inside trackTask until released, and tells when it is
// destroyed.
class BlockingTracker : public StrictMock<MockEventTracker> {
 public:
  explicit BlockingTracker(std::promise<void>& destroyed) : m_Destroyed(destroyed) {}
  // Fulfilling the promise in the destructor lets the test see exactly when the last reference to
  // the tracker goes away.
  ~BlockingTracker() override { m_Destroyed.set_value(); }

 private:
  // The promise belongs to the test and must outlive the tracker.
  std::promise<void>& m_Destroyed;
};

TEST_F(InstallerReportsTest, ReleasedTrackerLivesUntilARunningReportReturns) {
  std::promise<void> entered;
  std::promise<void> release;
  std::promise<void> destroyed;
  auto destroyedFuture = destroyed.get_future();
  {
    auto tracker = std::make_shared<BlockingTracker>(destroyed);
    std::shared_future<void> releaseFuture = release.get_future().share();
    // releaseFuture is captured by value so that it stays valid after this block ends. The other
    // captures are by reference to objects that outlive the thread.
    EXPECT_CALL(*tracker, trackTask(_, _))
        .WillOnce([&, releaseFuture](const ZrEventTask&, const ZrContextProperties&) {
          entered.set_value();
          // The wait is bounded, so a broken release cannot hang the test run.
          releaseFuture.wait_for(std::chrono::seconds(30));
        });
    // Once this block ends, the holder owns the only reference to the tracker.
    korvel::telemetry::SetTrackerHolder(tracker);
  }
  // The reporter blocks inside trackTask until release is set.
  std::thread reporter([] { ReportTask(L"worker", 0.0f, L"", {}); });
  const bool reportRunning =
      entered.get_future().wait_for(std::chrono::seconds(30)) == std::future_status::ready;

  // Emptying the holder must neither wait for the report nor free its tracker.
  korvel::telemetry::SetTrackerHolder(nullptr);
  EXPECT_TRUE(reportRunning);
  // A zero wait that must time out: emptying the holder did not destroy the tracker, because the
  // running report still holds a reference to it.
  EXPECT_EQ(std::future_status::timeout, destroyedFuture.wait_for(std::chrono::milliseconds(0)));
  release.set_value();
  reporter.join();
  // After release and join, the report's reference is the last one, so the destructor must have
  // run.
  EXPECT_EQ(std::future_status::ready, destroyedFuture.wait_for(std::chrono::seconds(30)));
}

// A tracker held before its start: the start runs once, before the first
// event reaches the tracker, whichever way it comes; and a tracker that never
// saw an event or FinishStart still starts before it shuts down (its
// shutdown saves settings the start loaded).
TEST(DeferredTrackerStart, RunsOnceBeforeAnythingReachesTheTracker) {
  struct Case {
    const char* name;
    void (*trigger)();  // nullptr: only the release
    std::vector<std::string> expected;
  };
  // Traces: in "report first", the first ReportTask runs the start and then logs a task, the
  // second logs a task, and FinishTrackerStart adds nothing. In "FinishTrackerStart first", only
  // the single ReportTask logs a task. In "released unused", the start runs only when the holder
  // is emptied, just before the tracker is destroyed.
  const Case cases[] = {
      {"report first", [] { ReportTask(L"a", 0.0f, L"", {}); },
       {"start", "task", "task", "destroyed"}},
      {"FinishTrackerStart first", [] { FinishTrackerStart(); },
       {"start", "task", "destroyed"}},
      {"released unused", nullptr, {"start", "destroyed"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> log;
    // The local tracker logs each trackTask call and its own destruction into the vector it shares
    // with the start callback, which gives one ordered log.
    class Recording : public MockEventTracker {
     public:
      explicit Recording(std::vector<std::string>& log) : m_Log(log) {
        ON_CALL(*this, trackTask(_, _)).WillByDefault([this](const ZrEventTask&, const ZrContextProperties&) {
          m_Log.push_back("task");
        });
      }
      ~Recording() override { m_Log.push_back("destroyed"); }

     private:
      std::vector<std::string>& m_Log;
    };
    // NiceMock keeps calls that have no expectation from raising warnings. Ownership moves into
    // the wrapper.
    auto tracker = std::make_unique<testing::NiceMock<Recording>>(log);
    SetTrackerHolder(std::make_shared<EventTrackerWrapper>(std::move(tracker),
                                                           [&log] { log.push_back("start"); }));
    if (c.trigger) {
      c.trigger();
      ReportTask(L"b", 0.0f, L"", {});
      FinishTrackerStart();
    }
    // Releasing the wrapper's only reference runs the start if it is still pending, and then
    // destroys the tracker.
    SetTrackerHolder(nullptr);
    EXPECT_EQ(c.expected, log) << c.name;
  }
}

// An event on another thread while the start runs waits for it; the start
// itself is never run twice.
TEST(DeferredTrackerStart, EventOfAnotherThreadWaitsForARunningStart) {
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> releaseFuture = release.get_future().share();
  std::vector<std::string> log;
  std::mutex logLock;
  // The start and the task run on different threads, so every push to the log goes through the
  // lock.
  auto push = [&](const char* what) {
    std::lock_guard<std::mutex> guard(logLock);
    log.push_back(what);
  };
  auto tracker = std::make_unique<testing::NiceMock<MockEventTracker>>();
  ON_CALL(*tracker, trackTask(_, _)).WillByDefault([&](const ZrEventTask&, const ZrContextProperties&) {
    push("task");
  });
  SetTrackerHolder(std::make_shared<EventTrackerWrapper>(std::move(tracker), [&] {
    push("start");
    entered.set_value();
    // The start blocks here until the test releases it, which keeps it running while the reporter
    // thread starts.
    releaseFuture.wait_for(std::chrono::seconds(30));
  }));
  // FinishTrackerStart runs on its own thread, because the start blocks until release.
  std::thread starter([] { FinishTrackerStart(); });
  ASSERT_EQ(std::future_status::ready, entered.get_future().wait_for(std::chrono::seconds(30)));
  std::thread reporter([] { ReportTask(L"worker", 0.0f, L"", {}); });
  // However long the reporter has run, it cannot pass the start.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  {
    std::lock_guard<std::mutex> guard(logLock);
    // After 100 ms, only "start" may be in the log. The reporter is still waiting and has not
    // reached the tracker.
    EXPECT_EQ((std::vector<std::string>{"start"}), log);
  }
  release.set_value();
  starter.join();
  reporter.join();
  SetTrackerHolder(nullptr);
  // The task comes after the start, and the start appears only once even though two threads needed
  // it.
  EXPECT_EQ((std::vector<std::string>{"start", "task"}), log);
}

}  // namespace
