/*
 * Checks that a Utils::Thread starts suspended and runs its callable once, with its argument, only
 * after Resume. Join waits for it, then clears Handle to null and sets Id to 0xFFFFFFFF. The
 * destructor waits for a resumed callable, and ends a never-resumed thread without running it. An
 * empty name falls back to "t" plus the id.
 */
#include "util/thread.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

TEST(UtilThread, RunsOnlyAfterResumeWithItsArgument) {
  std::atomic<int> calls{0};
  std::atomic<bool> wasCurrent{false};
  Utils::Thread* self = nullptr;
  struct Context {
    std::atomic<int>* calls;
    std::atomic<bool>* wasCurrent;
    Utils::Thread** self;
  } context{&calls, &wasCurrent, &self};

  Utils::Thread thread(&context, L"ABDEF", [](void* argument) {
    auto* c = static_cast<Context*>(argument);
    c->wasCurrent->store((*c->self)->IsCurrent());
    ++*c->calls;
  });
  // Set after construction; this is fine because the callable cannot read it until Resume.
  self = &thread;
  ASSERT_NE(thread.Handle(), nullptr);
  EXPECT_NE(thread.Id(), 0u);
  EXPECT_FALSE(thread.IsCurrent());
  ::Sleep(50);
  EXPECT_EQ(calls.load(), 0);  // created suspended

  EXPECT_TRUE(thread.Resume());
  thread.Join();
  EXPECT_EQ(calls.load(), 1);
  EXPECT_TRUE(wasCurrent.load());
  EXPECT_EQ(thread.Handle(), nullptr);
  EXPECT_EQ(thread.Id(), 0xFFFFFFFFu);

  // After Join the handle is gone, so Join returns immediately and Resume fails.
  thread.Join();  // a second join returns at once
  EXPECT_FALSE(thread.Resume());
}

TEST(UtilThread, DestructorWaitsForTheCallable) {
  std::atomic<bool> finished{false};
  {
    Utils::Thread thread(&finished, L"", [](void* argument) {
      ::Sleep(100);
      static_cast<std::atomic<bool>*>(argument)->store(true);
    });
    ASSERT_TRUE(thread.Resume());
  }
  EXPECT_TRUE(finished.load());
}

TEST(UtilThread, WithoutThreadNothingRunsAndDestructionIsImmediate) {
  const DWORD start = ::GetTickCount();
  {
    // An empty Callable creates no thread, so Handle stays null.
    Utils::Thread thread(nullptr, L"ABDEF", Utils::Thread::Callable());
    EXPECT_EQ(thread.Handle(), nullptr);
    EXPECT_FALSE(thread.Resume());
    EXPECT_FALSE(thread.IsCurrent());
    thread.Join();
  }
  // Unsigned tick subtraction stays correct across wraparound; under a second means nothing was
  // waited on.
  EXPECT_LT(::GetTickCount() - start, 1000u);
}

TEST(UtilThread, NeverResumedThreadEndsWithoutRunningOnDestruction) {
  std::atomic<int> calls{0};
  const DWORD start = ::GetTickCount();
  {
    Utils::Thread thread(&calls, L"UnInstaller",
                         [](void* a) { ++*static_cast<std::atomic<int>*>(a); });
    ASSERT_NE(thread.Handle(), nullptr);
  }
  EXPECT_EQ(calls.load(), 0);
  EXPECT_LT(::GetTickCount() - start, 1000u);
}

TEST(UtilThread, DebuggerNames) {
  EXPECT_EQ(Utils::ThreadDebuggerName(L"ABDEF", 4711), "ABDEF");
  EXPECT_EQ(Utils::ThreadDebuggerName(L"UnInstaller", 1), "UnInstaller");
  EXPECT_EQ(Utils::ThreadDebuggerName(L"", 4711), "t4711");
  EXPECT_EQ(Utils::ThreadDebuggerName(L"", 0), "t0");
}

TEST(UtilThread, ManyThreadsNamedAtOnce) {
  // Naming raises an exception on the creating thread; concurrent creators
  // and the exception handler they install must not disturb each other.
  std::atomic<int> calls{0};
  auto create = [&calls] {
    for (int i = 0; i < 20; ++i) {
      Utils::Thread t(&calls, i % 2 ? L"ABDEF" : L"",
                      [](void* a) { ++*static_cast<std::atomic<int>*>(a); });
      t.Resume();
    }
  };
  // Two creators each make 20 threads, so 40 calls are expected.
  Utils::Thread a(&create, L"creator", [](void* f) { (*static_cast<decltype(create)*>(f))(); });
  Utils::Thread b(&create, L"creator", [](void* f) { (*static_cast<decltype(create)*>(f))(); });
  a.Resume();
  b.Resume();
  a.Join();
  b.Join();
  EXPECT_EQ(calls.load(), 40);
}

}  // namespace
