#pragma once
// When queued records are sent. Reports that are not urgent only count as
// pending; an urgent report flushes at once with up to 3 attempts. While the
// last send has not succeeded, the work goes to the dispatcher's one worker
// thread so that the reporting thread never waits for an unreachable
// collector; the worker takes the requests in the order they came and is
// stopped and joined at shutdown.
//
// Dispatch and AddPending may be called from any thread; Shutdown once, by
// the owner, after the last report.

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "util/scoped_resource.h"
#include "util/stop_token.h"

namespace analytics {

// The longest the shutdown's own flushes take together, in milliseconds.
constexpr unsigned kShutdownSendMs = 3000;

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
  // otherwise the pending count grows by one. When the work goes to the
  // worker, the caller waits for it at most waitMs milliseconds (a crash
  // report waits so that the record leaves before the process ends).
  void Dispatch(bool flushNow, unsigned waitMs = 0);

  // Lets no new attempt start, ends the worker's attempt under way (its
  // send ends at once) and joins the worker, then makes up to 3 further
  // flushes while records are pending, all within kShutdownSendMs and
  // without starting a proxy look-up (nobody would wait for its answer).
  // What is not sent stays queued. Returns whether nothing is pending.
  bool Shutdown();

  // Number of worker threads started so far: at most one (tests).
  int ThreadsStarted() const { return m_ThreadsStarted.load(); }

 private:
  void Work(bool flushNow);
  bool FlushOnce();
  // The worker: waits for queued requests or the stop request.
  void Run();

  std::function<bool()> m_FlushAll;
  std::atomic<int32_t> m_Pending{0};
  std::atomic<int> m_ThreadsStarted{0};
  // Requested by Shutdown: ends the worker's wait and its attempts.
  Utils::StopToken m_Stop;
  // One flush at a time; held only around the flush itself, never over a
  // pause.
  std::mutex m_SendLock;

  std::mutex m_QueueLock;          // guards everything below
  Utils::ScopedHandle m_Wake;      // auto reset: requests were queued
  std::condition_variable m_Done;  // m_Finished moved, or shutdown began
  std::thread m_Worker;            // started by the first Dispatch that needs it
  int m_QueuedPlain = 0;
  int m_QueuedUrgent = 0;
  uint64_t m_Queued = 0;    // requests handed to the worker so far
  uint64_t m_Finished = 0;  // the last of them the worker has done
  bool m_ShutDown = false;
};

}  // namespace analytics
