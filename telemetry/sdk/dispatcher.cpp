/*
 * Sends telemetry through a flush function. It sends inline while the last send succeeded, and
 * otherwise through a worker thread that the first such Dispatch starts. m_Pending counts requests
 * not yet sent, and m_QueueLock guards the queued counts and the tickets by which a caller waits
 * for the worker's pass. Shutdown stops the worker and makes a final, time-bounded series of
 * attempts.
 */
#include "telemetry/sdk/dispatcher.h"

#include <chrono>
#include <system_error>

#include "telemetry/sdk/http_sender.h"
#include "telemetry/sdk/sdk.h"

namespace analytics {
namespace {

constexpr int kAttempts = 3;
constexpr DWORD kAttemptPauseMs = 1;

}  // namespace

Dispatcher::Dispatcher(std::function<bool()> flushAll)
    : m_FlushAll(flushAll ? std::move(flushAll) : [] { return Sdk::Flush(); }),
      m_Wake(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

Dispatcher::~Dispatcher() { Shutdown(); }

bool Dispatcher::FlushOnce() {
  // Keeps sends from callers and from the worker from running at the same time.
  std::lock_guard<std::mutex> send(m_SendLock);
  return m_FlushAll();
}

void Dispatcher::Work(bool flushNow) {
  if (!flushNow) {
    m_Pending.fetch_add(1);
    return;
  }
  // Only urgent requests send, and only while something is pending. They make up to three tries 1
  // ms apart, the first without a pause, and a success clears the count.
  for (int attempt = 0; attempt < kAttempts && m_Pending.load() > 0; ++attempt) {
    // The shutdown makes its own attempts.
    if (attempt > 0 ? m_Stop.WaitFor(kAttemptPauseMs) : m_Stop.StopRequested()) return;
    if (FlushOnce()) {
      m_Pending.store(0);
      return;
    }
  }
}

void Dispatcher::Run() {
  // The shutdown ends the send under way at once.
  const ScopedSendLimits limits(&m_Stop, ScopedSendLimits::Clock::time_point::max(), true);
  for (;;) {
    const HANDLE stop = m_Stop.Event();
    if (m_Wake && stop) {
      const HANDLE waits[2] = {stop, m_Wake.Get()};
      ::WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    } else {
      m_Stop.WaitFor(10);  // an event is missing (its creation failed): short slices
    }
    if (m_Stop.StopRequested()) return;
    int plain = 0;
    int urgent = 0;
    uint64_t upTo = 0;
    {
      std::lock_guard<std::mutex> lock(m_QueueLock);
      plain = m_QueuedPlain;
      urgent = m_QueuedUrgent;
      // This pass covers every ticket issued so far. For example, tickets 1 to 3 taken together
      // release all three waiters once m_Finished becomes 3.
      upTo = m_Queued;
      m_QueuedPlain = 0;
      m_QueuedUrgent = 0;
    }
    if (plain > 0) m_Pending.fetch_add(plain);
    for (int i = 0; i < urgent && !m_Stop.StopRequested(); ++i) Work(true);
    {
      std::lock_guard<std::mutex> lock(m_QueueLock);
      m_Finished = upTo;
    }
    m_Done.notify_all();
  }
}

void Dispatcher::Dispatch(bool flushNow, unsigned waitMs) {
  if (LastSendSucceeded()) {
    Work(flushNow);
    return;
  }
  ::OutputDebugStringA("[telemetry] Sending messages asynchronously");
  uint64_t ticket = 0;
  {
    std::lock_guard<std::mutex> lock(m_QueueLock);
    if (m_ShutDown) return;
    if (!m_Worker.joinable()) {
      // A failed thread start is caught, so the ticket stays 0 and the work runs on the caller.
      try {
        m_Worker = std::thread([this] { Run(); });
        m_ThreadsStarted.fetch_add(1);
      } catch (const std::system_error&) {
      }
    }
    if (m_Worker.joinable()) {
      ++(flushNow ? m_QueuedUrgent : m_QueuedPlain);
      ticket = ++m_Queued;
    }
  }
  if (ticket == 0) {
    Work(flushNow);  // no thread to be had: the caller does the work
    return;
  }
  ::SetEvent(m_Wake.Get());
  if (waitMs > 0) {
    std::unique_lock<std::mutex> lock(m_QueueLock);
    m_Done.wait_for(lock, std::chrono::milliseconds(waitMs),
                    [&] { return m_Finished >= ticket || m_ShutDown; });
  }
}

bool Dispatcher::Shutdown() {
  {
    std::lock_guard<std::mutex> lock(m_QueueLock);
    // Later calls only report whether anything is still unsent.
    if (m_ShutDown) return m_Pending.load() <= 0;
    // The flag is set before the stop and the join, so no Dispatch can start a new worker
    // afterwards.
    m_ShutDown = true;  // from here on, nothing writes m_Worker
  }
  m_Done.notify_all();
  m_Stop.RequestStop();
  if (m_Worker.joinable()) m_Worker.join();
  {
    // Requests the worker did not take still count.
    std::lock_guard<std::mutex> lock(m_QueueLock);
    // Plain requests move into m_Pending. Queued urgent requests never added to it, and they are
    // dropped here.
    m_Pending.fetch_add(m_QueuedPlain);
    m_QueuedPlain = 0;
    m_QueuedUrgent = 0;
  }
  const ScopedSendLimits limits(
      nullptr, ScopedSendLimits::Clock::now() + std::chrono::milliseconds(kShutdownSendMs), false);
  // At most three tries are made within kShutdownSendMs, and the result is true only when nothing
  // is left unsent.
  for (int attempt = 0; attempt < kAttempts && m_Pending.load() > 0 && !limits.Ended();
       ++attempt) {
    if (FlushOnce()) m_Pending.store(0);
  }
  return m_Pending.load() <= 0;
}

}  // namespace analytics
