// When records are sent: pending counts, the urgent work, the thread it runs
// on, and a shutdown that waits for running work.
#include "telemetry/sdk/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "telemetry/sdk/http_sender.h"
#include "tests/collector/collector_client.h"

namespace {

using analytics::Dispatcher;
using Clock = std::chrono::steady_clock;

struct FlushLog {
  std::mutex lock;
  std::vector<std::thread::id> threads;
  std::atomic<int> calls{0};
  std::atomic<int> finished{0};
  bool result = true;
  std::chrono::milliseconds duration{0};
  std::chrono::milliseconds firstDuration{0};  // the first call only, when set
  std::shared_future<void> gate;               // when valid, every call waits for it

  std::function<bool()> Flush() {
    return [this] {
      {
        std::lock_guard<std::mutex> guard(lock);
        threads.push_back(std::this_thread::get_id());
      }
      const bool first = ++calls == 1;
      if (gate.valid()) gate.wait();
      std::this_thread::sleep_for(first && firstDuration.count() ? firstDuration : duration);
      ++finished;
      return result;
    };
  }
};

class DispatcherTest : public testing::Test {
 protected:
  void SetUp() override { analytics::SetLastSendSucceeded(false); }
  void TearDown() override { analytics::SetLastSendSucceeded(false); }
};

TEST_F(DispatcherTest, FirstUrgentDispatchRunsOnANewThreadLaterOnesOnTheCaller) {
  FlushLog log;
  Dispatcher dispatcher(log.Flush());
  dispatcher.AddPending();
  dispatcher.Dispatch(true, 10000);
  ASSERT_EQ(1, log.calls.load());
  EXPECT_NE(std::this_thread::get_id(), log.threads[0]);
  EXPECT_EQ(1, dispatcher.ThreadsStarted());
  EXPECT_EQ(0, dispatcher.Pending());

  analytics::SetLastSendSucceeded(true);  // as a successful send leaves it
  dispatcher.AddPending();
  dispatcher.Dispatch(true);
  ASSERT_EQ(2, log.calls.load());
  EXPECT_EQ(std::this_thread::get_id(), log.threads[1]);
  EXPECT_EQ(1, dispatcher.ThreadsStarted());
}

TEST_F(DispatcherTest, UrgentWorkMakesThreeAttemptsAndOnlyWhilePending) {
  FlushLog log;
  log.result = false;
  analytics::SetLastSendSucceeded(true);
  Dispatcher dispatcher(log.Flush());
  dispatcher.Dispatch(true);
  EXPECT_EQ(0, log.calls.load());  // nothing pending
  dispatcher.Dispatch(false);
  EXPECT_EQ(1, dispatcher.Pending());
  dispatcher.Dispatch(true);
  EXPECT_EQ(3, log.calls.load());
  EXPECT_EQ(1, dispatcher.Pending());
  // The shutdown's own three attempts.
  EXPECT_FALSE(dispatcher.Shutdown());
  EXPECT_EQ(6, log.calls.load());
}

TEST_F(DispatcherTest, CrashDispatchWaitsForItsSendOnTheNewThread) {
  FlushLog log;
  log.duration = std::chrono::milliseconds(400);
  Dispatcher dispatcher(log.Flush());
  dispatcher.AddPending();
  dispatcher.Dispatch(true, 10000);
  EXPECT_EQ(1, log.finished.load());
}

TEST_F(DispatcherTest, ShutdownWaitsForRunningWorkAndStartsNoNewAttempt) {
  FlushLog log;
  log.firstDuration = std::chrono::milliseconds(2000);
  log.result = false;
  auto dispatcher = std::make_unique<Dispatcher>(log.Flush());
  dispatcher->AddPending();
  dispatcher->Dispatch(true);  // returns at once; the work runs on its thread
  for (int i = 0; i < 200 && log.calls.load() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(1, log.calls.load());
  const auto started = Clock::now();
  dispatcher.reset();
  // The running attempt finished, the thread's second attempt never started,
  // and the shutdown made its own three.
  EXPECT_EQ(4, log.calls.load());
  EXPECT_EQ(4, log.finished.load());
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(10));
}

TEST_F(DispatcherTest, ManyThreadsEndBeforeTheDispatcher) {
  FlushLog log;
  log.duration = std::chrono::milliseconds(2);
  {
    Dispatcher dispatcher(log.Flush());
    for (int i = 0; i < 50; ++i) dispatcher.Dispatch(false);
    for (int i = 0; i < 5; ++i) dispatcher.Dispatch(true);
    EXPECT_EQ(1, dispatcher.ThreadsStarted());
  }
  // Every thread was joined by the destructor; a late one would count here.
  const int calls = log.calls.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(calls, log.calls.load());
}

// While a send hangs, urgent reports queue up on the one worker instead of
// starting a thread each, and the pending count does not wait for the send.
TEST_F(DispatcherTest, AHangingSendNeitherMultipliesThreadsNorBlocksOtherReports) {
  FlushLog log;
  log.result = false;
  std::promise<void> release;
  log.gate = release.get_future().share();
  Dispatcher dispatcher(log.Flush());
  dispatcher.AddPending();
  for (int i = 0; i < 10; ++i) dispatcher.Dispatch(true);
  for (int i = 0; i < 500 && log.calls.load() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(1, log.calls.load());
  EXPECT_EQ(1, dispatcher.ThreadsStarted());

  // A report that only counts, made on the reporting thread once sends
  // succeed again, does not wait for the send that still hangs.
  analytics::SetLastSendSucceeded(true);
  auto counted = std::async(std::launch::async, [&] { dispatcher.Dispatch(false); });
  EXPECT_EQ(std::future_status::ready, counted.wait_for(std::chrono::seconds(10)));
  EXPECT_EQ(0, log.finished.load());
  EXPECT_EQ(2, dispatcher.Pending());
  release.set_value();
  counted.wait();
}

// A collector that never answers in time: the shutdown ends the worker's
// send under way at once and gives its own flushes kShutdownSendMs in all,
// instead of a full time-out for each of its three attempts after the one
// under way. What was not sent stays pending.
TEST_F(DispatcherTest, ShutdownWithADeadCollectorEndsWithinItsBound) {
  CollectorChannel channel("dispatcher-dead");
  for (int i = 0; i < 8; ++i) channel.Script("delay_ms=20000");
  analytics::HttpSender sender(channel.Url());
  std::atomic<int> sends{0};
  auto dispatcher = std::make_unique<Dispatcher>([&] {
    ++sends;
    return sender.Send("[{\"k\":1}]");
  });
  dispatcher->AddPending();
  dispatcher->Dispatch(true);  // the worker's send starts
  for (int i = 0; i < 500 && sends.load() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(1, sends.load());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  const auto started = Clock::now();
  EXPECT_FALSE(dispatcher->Shutdown());
  const auto took = Clock::now() - started;
  // Three time-outs of 3 s each took at least 9 s; the bound and slack for
  // the emulated test bed stay well below.
  EXPECT_LT(took, std::chrono::milliseconds(analytics::kShutdownSendMs + 3500));
  EXPECT_GE(sends.load(), 2);  // the shutdown tried
  EXPECT_EQ(1, dispatcher->Pending());
}

}  // namespace
