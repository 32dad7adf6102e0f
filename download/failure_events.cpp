/*
 * Keeps one process-wide failure listener behind a mutex as a shared pointer, so a notifier copies
 * the pointer under the lock and calls it outside. The scoped class swaps its listener in and puts
 * the old one back.
 */
#include "download/failure_events.h"

#include <memory>
#include <mutex>
#include <utility>

namespace download {
namespace {

std::mutex g_lock;  // guards g_listener
std::shared_ptr<const DownloadFailureListener> g_listener;

std::shared_ptr<const DownloadFailureListener> Exchange(DownloadFailureListener listener) {
  auto next = listener ? std::make_shared<const DownloadFailureListener>(std::move(listener))
                       : nullptr;
  std::lock_guard<std::mutex> guard(g_lock);
  // The swap hands back the previous listener, so setting a listener and the scoped restore share
  // one path; an empty listener is stored as null.
  std::swap(g_listener, next);
  return next;
}

}  // namespace

void SetDownloadFailureListener(DownloadFailureListener listener) { Exchange(std::move(listener)); }

void NotifyDownloadFailure(const DownloadFailure& failure) {
  std::shared_ptr<const DownloadFailureListener> listener;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    listener = g_listener;
  }
  // Called outside the lock: a listener may take its time (telemetry).
  if (listener) (*listener)(failure);
}

ScopedDownloadFailureListener::ScopedDownloadFailureListener(DownloadFailureListener listener) {
  const auto previous = Exchange(std::move(listener));
  if (previous) m_Previous = *previous;
}

ScopedDownloadFailureListener::~ScopedDownloadFailureListener() {
  Exchange(std::move(m_Previous));
}

}  // namespace download
