/*
 * Checks StopToken's stop flag and its waitable event: RequestStop sets both and can be repeated,
 * Reset clears both, and WaitFor and WaitForHandle return at once while a stop is pending.
 */
#include "util/stop_token.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "util/scoped_resource.h"

namespace {

TEST(StopToken, FlagAndEventFollowRequestAndReset) {
  Utils::StopToken token;
  ASSERT_NE(token.Event(), nullptr);
  EXPECT_FALSE(token.StopRequested());
  EXPECT_EQ(::WaitForSingleObject(token.Event(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  // WaitFor(0) only polls; it is false while no stop is pending.
  EXPECT_FALSE(token.WaitFor(0));

  token.RequestStop();
  token.RequestStop();  // a second request changes nothing
  EXPECT_TRUE(token.StopRequested());
  EXPECT_EQ(::WaitForSingleObject(token.Event(), 0), WAIT_OBJECT_0);
  EXPECT_TRUE(token.WaitFor(0));
  EXPECT_TRUE(token.WaitFor(INFINITE));  // returns at once once stopped

  token.Reset();
  EXPECT_FALSE(token.StopRequested());
  EXPECT_EQ(::WaitForSingleObject(token.Event(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST(StopToken, AWaitingWorkerWakesOnRequestFromAnotherThread) {
  Utils::StopToken token;
  std::atomic<bool> woke{false};
  // The worker may start waiting before or after RequestStop; either way its WaitFor returns true,
  // so it ends and join returns.
  std::thread worker([&] { woke = token.WaitFor(INFINITE); });
  token.RequestStop();
  worker.join();
  EXPECT_TRUE(woke.load());
}

TEST(StopToken, WaitForHandleTellsHandleStopAndTimeOutApart) {
  Utils::StopToken token;
  Utils::ScopedHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ASSERT_TRUE(event);
  using R = Utils::StopToken::WaitResult;

  EXPECT_EQ(token.WaitForHandle(event.Get(), 0), R::TimedOut);
  ::SetEvent(event.Get());
  EXPECT_EQ(token.WaitForHandle(event.Get(), 0), R::Signalled);
  token.RequestStop();  // both signalled: the stop wins
  EXPECT_EQ(token.WaitForHandle(event.Get(), 0), R::Stopped);
  ::ResetEvent(event.Get());
  EXPECT_EQ(token.WaitForHandle(event.Get(), INFINITE), R::Stopped);
  EXPECT_EQ(token.WaitForHandle(nullptr, 0), R::Stopped);  // stop checked before the handle
  token.Reset();
  // After Reset there is no stop and the handle is null, so there is nothing to wait on and the
  // result is Failed rather than TimedOut.
  EXPECT_EQ(token.WaitForHandle(nullptr, 0), R::Failed);
}

}  // namespace
