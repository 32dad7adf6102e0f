#pragma once
// The events a test records from a downloader's or runner's callback, which
// arrive on their own threads, and waits on.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace quillon_test {

// Event has a public int `code`. Any thread.
template <typename Event>
class EventLog {
 public:
  void Add(Event event) {
    {
      std::lock_guard<std::mutex> guard(m_Lock);
      m_Events.push_back(std::move(event));
    }
    m_Changed.notify_all();
  }

  // False when no event matched within the timeout.
  bool WaitFor(std::chrono::milliseconds timeout, const std::function<bool(const Event&)>& match) {
    std::unique_lock<std::mutex> lock(m_Lock);
    return m_Changed.wait_for(lock, timeout, [&] {
      for (const Event& e : m_Events) {
        if (match(e)) return true;
      }
      return false;
    });
  }

  std::vector<Event> Events() const {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_Events;
  }

  // The first event with the code, or one with code 0 when none came.
  Event Find(int code) const {
    std::lock_guard<std::mutex> guard(m_Lock);
    for (const Event& e : m_Events) {
      if (e.code == code) return e;
    }
    return Event{};
  }

 private:
  mutable std::mutex m_Lock;
  std::condition_variable m_Changed;
  std::vector<Event> m_Events;
};

}  // namespace quillon_test
