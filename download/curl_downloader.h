#pragma once
// The single-connection libcurl downloader: retries a failing transfer within
// a budget, resumes from the side file, checks the MD5 that the final URL
// carries and asks its owner once for a whole retry (DL_CODE_RETRY).

#include <winsock2.h>
#include <windows.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "download/curl_client.h"
#include "download/downloader.h"
#include "download/retry_budget.h"
#include "util/stop_token.h"
#include "util/thread.h"

class CCurlDownloader : public CDownloader {
 public:
  // Keeps the side file targetPath + ".part" and its record that a stopped
  // run left for the same url (resumed when the server still answers for the
  // same resource); deletes them otherwise. Stop and destruction keep the side
  // file and its record; a failed download (DL_CODE_FAIL) and a complete one
  // leave neither.
  CCurlDownloader(InstallerEvent callback, const std::wstring& url, const std::wstring& targetPath);
  ~CCurlDownloader() override;
  CCurlDownloader(const CCurlDownloader&) = delete;
  CCurlDownloader& operator=(const CCurlDownloader&) = delete;

  // From another thread: waits for the earlier attempt's worker, then starts
  // a new one. From inside the event callback (the worker itself): starts the
  // new worker at once and leaves the current one to end; it is joined later.
  // Does nothing after Stop.
  void Start() override;
  // Cancels the transfer, wakes the pause between attempts, joins every
  // worker; no event follows. Final: Start does nothing afterwards.
  void Stop() override;

  // The client's progress hook (on the worker): DL_CODE_PROGRESS with
  // percent / 100 while speed > 0 and percent <= 100.
  static void OnClientProgress(CCurlDownloader* self, double speed, double zero, double percent);

 private:
  void dlThreadFun();
  void Send(int code, double value, const wchar_t* text);
  bool OnOwnWorkerLocked() const;

  InstallerEvent m_Callback;
  std::wstring m_TargetPath;
  std::wstring m_Url;
  CurlClient m_Client;
  download::WholeRetry m_WholeRetry;  // worker threads only; one attempt at a time

  struct Worker {
    std::unique_ptr<Utils::Thread> thread;
    unsigned
        id;  // copied at creation: a worker looks itself up without touching a thread being joined
  };
  std::mutex m_Lock;  // guards m_Workers and the stop request
  std::vector<Worker> m_Workers;
  Utils::StopToken m_Stop;  // set by Stop, never reset
};
