/*
 * Checks that ListOtherThreads lists every thread of the process but the caller, marks workers of
 * the system thread pool with systemPool, and describes each start address as module name plus
 * offset. Three threads are parked on the same manual-reset event in a Gate: one from
 * CreateThread, one Utils::Thread and one pool work item. The process is listed while they wait;
 * then they are released, the own ones are joined, and it is listed again. The Gate must outlive
 * every thread that touches it, so the test waits for poolDone before it goes out of scope.
 */
#include "util/process_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "util/scoped_resource.h"
#include "util/thread.h"

namespace {

// Returns a pointer into the vector, or null when the id is absent; the pointer dangles once the
// next listing refills the vector.
const Utils::ProcessThread* FindThread(const std::vector<Utils::ProcessThread>& threads,
                                       DWORD id) {
  for (const Utils::ProcessThread& thread : threads) {
    if (thread.id == id) return &thread;
  }
  return nullptr;
}

// The executable's file name after the last backslash; with no backslash, npos + 1 wraps to 0 and
// the whole path is kept.
std::wstring OwnModuleName() {
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  const std::wstring text(path);
  return text.substr(text.find_last_of(L'\\') + 1);
}

// Manual-reset events stay signalled, so one SetEvent on release frees all three waiting threads
// at once.
struct Gate {
  Utils::ScopedHandle release{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  Utils::ScopedHandle poolEntered{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  Utils::ScopedHandle poolDone{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  std::atomic<DWORD> poolThread{0};
};

DWORD WINAPI WaitForRelease(void* gate) {
  ::WaitForSingleObject(static_cast<Gate*>(gate)->release.Get(), INFINITE);
  return 0;
}

DWORD WINAPI PoolWork(void* argument) {
  auto* gate = static_cast<Gate*>(argument);
  // The id is stored before poolEntered is signalled, so the test reads a filled id once its wait
  // returns.
  gate->poolThread = ::GetCurrentThreadId();
  ::SetEvent(gate->poolEntered.Get());
  ::WaitForSingleObject(gate->release.Get(), INFINITE);
  // The last touch of the gate: the test waits for it before the gate goes.
  ::SetEvent(gate->poolDone.Get());
  return 0;
}

// The program's own threads (created directly or as the installer's workers)
// are listed as such while they run and are gone once joined; a worker of
// the system's thread pool is told apart; the caller is never listed.
TEST(ProcessThreads, OwnThreadsAreToldFromTheSystemPoolsWorkers) {
  Gate gate;
  ASSERT_TRUE(gate.release && gate.poolEntered && gate.poolDone);
  DWORD directId = 0;
  Utils::ScopedHandle direct(::CreateThread(nullptr, 0, WaitForRelease, &gate, 0, &directId));
  ASSERT_TRUE(direct);
  Utils::Thread worker(&gate, L"census", [](void* g) { WaitForRelease(g); });
  ASSERT_TRUE(worker.Resume());
  ASSERT_TRUE(::QueueUserWorkItem(PoolWork, &gate, WT_EXECUTEDEFAULT));
  ASSERT_EQ(::WaitForSingleObject(gate.poolEntered.Get(), 30000), WAIT_OBJECT_0);

  std::vector<Utils::ProcessThread> threads;
  ASSERT_TRUE(Utils::ListOtherThreads(threads));
  const Utils::ProcessThread* listedDirect = FindThread(threads, directId);
  const Utils::ProcessThread* listedWorker = FindThread(threads, worker.Id());
  const Utils::ProcessThread* listedPool = FindThread(threads, gate.poolThread);
  ASSERT_NE(listedDirect, nullptr);
  ASSERT_NE(listedWorker, nullptr);
  ASSERT_NE(listedPool, nullptr);
  EXPECT_EQ(FindThread(threads, ::GetCurrentThreadId()), nullptr);
  EXPECT_FALSE(listedDirect->systemPool);
  EXPECT_FALSE(listedWorker->systemPool);
  EXPECT_TRUE(listedPool->systemPool) << listedPool->start;
  // Started at WaitForRelease, in this program.
  EXPECT_EQ(listedDirect->start.rfind(OwnModuleName() + L"+0x", 0), 0u) << listedDirect->start;
  EXPECT_EQ(listedPool->start.rfind(L"ntdll.dll+0x", 0), 0u) << listedPool->start;

  ::SetEvent(gate.release.Get());
  ASSERT_EQ(::WaitForSingleObject(direct.Get(), 30000), WAIT_OBJECT_0);
  ASSERT_EQ(::WaitForSingleObject(gate.poolDone.Get(), 30000), WAIT_OBJECT_0);
  // The worker's id is read before Join so the second listing can be searched for it.
  const DWORD workerId = worker.Id();
  worker.Join();
  ASSERT_TRUE(Utils::ListOtherThreads(threads));
  EXPECT_EQ(FindThread(threads, directId), nullptr);
  EXPECT_EQ(FindThread(threads, workerId), nullptr);
  // The pool thread may outlive its work item; it is only required to stay marked systemPool if it
  // is still listed.
  for (const Utils::ProcessThread& thread : threads) {
    if (thread.id == gate.poolThread) {
      EXPECT_TRUE(thread.systemPool);
    }
  }
}

}  // namespace
