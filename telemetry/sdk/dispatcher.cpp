#include "telemetry/sdk/dispatcher.h"

#include <windows.h>

#include <chrono>
#include <system_error>

#include "telemetry/sdk/http_sender.h"
#include "telemetry/sdk/sdk.h"

namespace analytics {
namespace {

constexpr int kAttempts = 3;

}  // namespace

Dispatcher::Dispatcher(std::function<bool()> flushAll)
    : m_FlushAll(flushAll ? std::move(flushAll) : [] { return Sdk::Flush(); }) {}

Dispatcher::~Dispatcher() { Shutdown(); }

void Dispatcher::Work(bool flushNow) {
  std::lock_guard<std::mutex> send(m_SendLock);
  if (!flushNow) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    m_Pending.fetch_add(1);
    return;
  }
  for (int attempt = 0; attempt < kAttempts && m_Pending.load() > 0; ++attempt) {
    if (m_Stopping.load()) return;  // the shutdown makes its own attempts
    if (m_FlushAll()) {
      m_Pending.store(0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void Dispatcher::ReapFinishedLocked() {
  for (auto it = m_Jobs.begin(); it != m_Jobs.end();) {
    bool done = false;
    {
      std::lock_guard<std::mutex> lock((*it)->lock);
      done = (*it)->done;
    }
    if (done) {
      (*it)->thread.join();
      it = m_Jobs.erase(it);
    } else {
      ++it;
    }
  }
}

void Dispatcher::Dispatch(bool flushNow, unsigned waitMs) {
  if (LastSendSucceeded()) {
    Work(flushNow);
    return;
  }
  ::OutputDebugStringA("[telemetry] Sending messages asynchronously");
  std::shared_ptr<Job> job = std::make_shared<Job>();
  {
    std::lock_guard<std::mutex> lock(m_JobsLock);
    ReapFinishedLocked();
    if (m_ShutDown) return;
    try {
      job->thread = std::thread([this, job, flushNow] {
        Work(flushNow);
        std::lock_guard<std::mutex> lock(job->lock);
        job->done = true;
        job->finished.notify_all();
      });
    } catch (const std::system_error&) {
      job.reset();
    }
    if (job) {
      m_Jobs.push_back(job);
      m_ThreadsStarted.fetch_add(1);
    }
  }
  if (!job) {
    Work(flushNow);  // no thread to be had: the caller does the work
    return;
  }
  if (waitMs > 0) {
    std::unique_lock<std::mutex> lock(job->lock);
    job->finished.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return job->done; });
  }
}

bool Dispatcher::Shutdown() {
  std::list<std::shared_ptr<Job>> jobs;
  {
    std::lock_guard<std::mutex> lock(m_JobsLock);
    if (m_ShutDown) return m_Pending.load() <= 0;
    m_ShutDown = true;
    jobs.swap(m_Jobs);
  }
  m_Stopping.store(true);
  for (const auto& job : jobs) job->thread.join();
  std::lock_guard<std::mutex> send(m_SendLock);
  for (int attempt = 0; attempt < kAttempts && m_Pending.load() > 0; ++attempt) {
    if (m_FlushAll()) m_Pending.store(0);
  }
  return m_Pending.load() <= 0;
}

}  // namespace analytics
