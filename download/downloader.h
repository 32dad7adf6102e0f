#pragma once
// The downloader interface and the event callback shared by downloaders and
// package runners.

#include <functional>
#include <mutex>

#include "util/held_file.h"

// (code, value, text); the text is never null ("" when there is none).
// Downloaders call it on their own threads, never on the thread that made them;
// the receiver must accept calls from any of those threads.
using InstallerEvent = std::function<void(int code, double value, const wchar_t* text)>;

// Event codes of the downloaders.
enum DownloadEventCode {
  DL_CODE_START = 1001,
  DL_CODE_PROGRESS = 1002,
  DL_CODE_SUCCESS = 1003,
  DL_CODE_FAIL = 1004,
  DL_CODE_RETRY = 1005,
  DL_CODE_MD5 = 1006,
};

// What the downloaders take from the installer's configuration.
struct DownloadSettings {
  // False when libcurl's global initialisation failed: the multi-part
  // downloader then fails at once.
  bool curlAvailable = true;
};

class CDownloader {
 public:
  virtual ~CDownloader() = default;
  // Begins the download (or, after DL_CODE_RETRY, begins it again) on the
  // downloader's own thread and returns at once. May be called from inside the
  // event callback that delivers DL_CODE_RETRY.
  virtual void Start() = 0;
  // Aborts running transfers (within about a second) and joins every thread of
  // the downloader; no event is delivered after it returns. Must not be called
  // from the downloader's own threads (that is, not from its event callback).
  // The destructors call it.
  virtual void Stop() = 0;

  // The package as it was verified, still held (util/held_file.h): kept by
  // the downloader just before DL_CODE_SUCCESS, taken once by whoever starts
  // the package (an empty object before, or after the first take). Any
  // thread.
  Utils::HeldFile TakeVerifiedPackage() {
    std::lock_guard<std::mutex> guard(m_VerifiedLock);
    return std::move(m_Verified);
  }

 protected:
  // On the downloader's worker, before DL_CODE_SUCCESS.
  void KeepVerifiedPackage(Utils::HeldFile file) {
    std::lock_guard<std::mutex> guard(m_VerifiedLock);
    m_Verified = std::move(file);
  }

 private:
  std::mutex m_VerifiedLock;
  Utils::HeldFile m_Verified;
};
