#pragma once
// When queued records are sent. Reports that are not urgent only count as
// pending; an urgent report flushes at once with up to 3 attempts. While the
// last send has not succeeded, the work runs on a new thread so that the
// reporting thread never waits for an unreachable collector; those threads
// belong to the dispatcher, which waits for them at shutdown.
//
// Dispatch and AddPending may be called from any thread; Shutdown once, by
// the owner, after the last report.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace analytics {

class Dispatcher {
 public:
  // flushAll sends every queued record (true on success); the SDK flush by
  // default.
  explicit Dispatcher(std::function<bool()> flushAll = nullptr);
  // Runs Shutdown.
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  void AddPending(int32_t count = 1) { m_Pending.fetch_add(count); }
  int32_t Pending() const { return m_Pending.load(); }

  // flushNow: the urgent work (up to 3 flushes while records are pending);
  // otherwise the pending count grows by one. When the work runs on a new
  // thread, the caller waits for it at most waitMs milliseconds (a crash
  // report waits so that the record leaves before the process ends).
  void Dispatch(bool flushNow, unsigned waitMs = 0);

  // Lets no new attempt start, waits for running work (each attempt ends
  // within the send time-out per failing batch), then makes up to 3 further
  // flushes while records are pending. Returns whether nothing is pending.
  bool Shutdown();

  // Number of dispatch threads started so far (tests).
  int ThreadsStarted() const { return m_ThreadsStarted.load(); }

 private:
  struct Job {
    std::thread thread;
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
  };

  void Work(bool flushNow);
  void ReapFinishedLocked();

  std::function<bool()> m_FlushAll;
  std::atomic<int32_t> m_Pending{0};
  std::atomic<bool> m_Stopping{false};
  std::atomic<int> m_ThreadsStarted{0};
  std::mutex m_SendLock;  // serialises dispatch work
  std::mutex m_JobsLock;
  std::list<std::shared_ptr<Job>> m_Jobs;
  bool m_ShutDown = false;
};

}  // namespace analytics
