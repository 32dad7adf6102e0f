#pragma once
// The one way to ask a worker to stop: a flag that is set once (until the
// owner resets it), read cheaply from any thread, and also a manual-reset
// event, so that a worker can wait for it beside a process, a pipe or a timer
// in one WaitForMultipleObjects.
//
// The owner holds the token and outlives every worker that reads it; workers
// get a reference (or pointer), never a copy. RequestStop, StopRequested,
// Event and the waits may be called from any thread; Reset only by the owner
// while no worker that reads the token runs.

#include <windows.h>

#include <atomic>

#include "util/scoped_resource.h"

namespace Utils {

class StopToken {
 public:
  StopToken();
  ~StopToken() = default;
  StopToken(const StopToken&) = delete;
  StopToken& operator=(const StopToken&) = delete;

  // Sets the flag and the event; a second call changes nothing.
  void RequestStop();
  bool StopRequested() const { return m_Stopped.load(std::memory_order_acquire); }
  // Clears the flag and the event for the owner's next run.
  void Reset();

  // The manual-reset event, signalled once stop is requested. Owned by the
  // token: never close it.
  HANDLE Event() const { return m_Event.Get(); }

  // Waits up to timeoutMs (INFINITE allowed) and returns true when stop was
  // requested, before or during the wait; false when the time ran out.
  bool WaitFor(DWORD timeoutMs) const;

  enum class WaitResult { Signalled, Stopped, TimedOut, Failed };
  // Waits for handle or for the stop request, whichever comes first. A stop
  // that was already requested wins over a handle that is also signalled.
  WaitResult WaitForHandle(HANDLE handle, DWORD timeoutMs) const;

 private:
  std::atomic<bool> m_Stopped{false};
  ScopedHandle m_Event;
};

}  // namespace Utils
