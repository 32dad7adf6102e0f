#pragma once
// Download failures that the rest of the installer wants to hear about. The
// download layer only names the failure; app/ registers the listener that
// turns it into a telemetry report, so nothing here looks up a layer.

#include <functional>
#include <string>

namespace download {

struct DownloadFailure {
  // The reason as the collector gets it (at most 200 characters).
  std::wstring reason;
};

using DownloadFailureListener = std::function<void(const DownloadFailure&)>;

// Replaces the listener; null removes it. A call that has already started
// still runs to its end on its own thread.
void SetDownloadFailureListener(DownloadFailureListener listener);

// Calls the listener, if any, on the calling thread (a transfer's worker);
// the listener must not throw.
void NotifyDownloadFailure(const DownloadFailure& failure);

// Registers a listener for its lifetime and restores the previous one after.
class ScopedDownloadFailureListener {
 public:
  explicit ScopedDownloadFailureListener(DownloadFailureListener listener);
  ~ScopedDownloadFailureListener();
  ScopedDownloadFailureListener(const ScopedDownloadFailureListener&) = delete;
  ScopedDownloadFailureListener& operator=(const ScopedDownloadFailureListener&) = delete;

 private:
  DownloadFailureListener m_Previous;
};

}  // namespace download
