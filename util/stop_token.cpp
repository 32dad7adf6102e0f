/*
 * Keeps the stop flag and a manual-reset event in step. RequestStop sets the flag before the
 * event, and Reset clears them in the opposite order, so a waiter woken by the event always finds
 * the flag set. Every wait reads the flag first; when the event could not be created, the waits
 * fall back to polling or to a plain wait on the handle alone.
 */
#include "util/stop_token.h"

namespace Utils {

// Manual-reset, initially unsignalled and unnamed; a failed creation leaves m_Event empty, and the
// waits then take their fallback paths.
StopToken::StopToken() : m_Event(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

void StopToken::RequestStop() {
  m_Stopped.store(true, std::memory_order_release);
  if (m_Event) ::SetEvent(m_Event.Get());
}

void StopToken::Reset() {
  if (m_Event) ::ResetEvent(m_Event.Get());
  m_Stopped.store(false, std::memory_order_release);
}

bool StopToken::WaitFor(DWORD timeoutMs) const {
  if (StopRequested()) return true;
  if (!m_Event) {
    // Without an event (creation failed) the flag is still honoured, in
    // short slices so that a stop is seen promptly.
    const DWORD start = ::GetTickCount();
    while (!StopRequested()) {
      // The unsigned subtraction stays right when the tick count wraps: a start of 0xFFFFFFF0 and
      // a reading of 0x10 give 32 ms.
      const DWORD elapsed = ::GetTickCount() - start;
      if (timeoutMs != INFINITE && elapsed >= timeoutMs) return false;
      ::Sleep(10);
    }
    return true;
  }
  ::WaitForSingleObject(m_Event.Get(), timeoutMs);
  // The wait's own result is ignored and the flag decides: a timeout returns false, and a wake by
  // the event returns true.
  return StopRequested();
}

StopToken::WaitResult StopToken::WaitForHandle(HANDLE handle, DWORD timeoutMs) const {
  if (StopRequested()) return WaitResult::Stopped;
  if (!m_Event) {
    const DWORD r = ::WaitForSingleObject(handle, timeoutMs);
    if (StopRequested()) return WaitResult::Stopped;
    if (r == WAIT_OBJECT_0) return WaitResult::Signalled;
    return r == WAIT_TIMEOUT ? WaitResult::TimedOut : WaitResult::Failed;
  }
  const HANDLE handles[2] = {m_Event.Get(), handle};
  const DWORD r = ::WaitForMultipleObjects(2, handles, FALSE, timeoutMs);
  // The stop event is index 0, so it wins when both handles are signalled; reading the flag also
  // catches a stop set during a failed or timed-out wait.
  if (r == WAIT_OBJECT_0 || StopRequested()) return WaitResult::Stopped;
  if (r == WAIT_OBJECT_0 + 1) return WaitResult::Signalled;
  return r == WAIT_TIMEOUT ? WaitResult::TimedOut : WaitResult::Failed;
}

}  // namespace Utils
