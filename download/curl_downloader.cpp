#include "download/curl_downloader.h"

#include <algorithm>
#include <cstdio>

#include "download/package_verifier.h"
#include "net/curl_common.h"
#include "download/resume_record.h"
#include "util/log.h"

CCurlDownloader::CCurlDownloader(InstallerEvent callback, const std::wstring& url,
                                 const std::wstring& targetPath)
    : m_Callback(std::move(callback)),
      m_TargetPath(targetPath),
      m_Url(url),
      m_Client(url, targetPath, this, &CCurlDownloader::OnClientProgress) {
  // What a stopped run left is kept only for the same configured URL; the
  // first attempt then checks it against the server's answer.
  download::ResumeRecord kept;
  if (!targetPath.empty() && download::TakeKeptDownload(targetPath, net::ToRequestUrl(url),
                                                        download::KeptLayout::kSideFile, kept)) {
    m_Client.SetKeptDownload(kept);
  }
}

CCurlDownloader::~CCurlDownloader() { Stop(); }

bool CCurlDownloader::OnOwnWorkerLocked() const {
  const unsigned current = ::GetCurrentThreadId();
  return std::any_of(m_Workers.begin(), m_Workers.end(),
                     [current](const Worker& worker) { return worker.id == current; });
}

void CCurlDownloader::Start() {
  std::unique_lock<std::mutex> lock(m_Lock);
  if (m_Stop.StopRequested()) return;
  if (!OnOwnWorkerLocked()) {
    // Only calls from outside the workers remove workers, so the pointers stay
    // valid while the lock is released; a worker that asks for a retry
    // meanwhile adds one, which is waited for too.
    while (!m_Workers.empty()) {
      std::vector<Utils::Thread*> earlier;
      for (const Worker& worker : m_Workers) earlier.push_back(worker.thread.get());
      lock.unlock();
      for (Utils::Thread* worker : earlier) worker->Join();
      lock.lock();
      m_Workers.erase(std::remove_if(m_Workers.begin(), m_Workers.end(),
                                     [&](const Worker& worker) {
                                       return std::find(earlier.begin(), earlier.end(),
                                                        worker.thread.get()) != earlier.end();
                                     }),
                      m_Workers.end());
      if (m_Stop.StopRequested()) return;
    }
  }
  auto worker = std::make_unique<Utils::Thread>(
      this, L"ABDEF", [](void* self) { static_cast<CCurlDownloader*>(self)->dlThreadFun(); });
  Utils::Thread* started = worker.get();
  const unsigned id = worker->Id();
  m_Workers.push_back({std::move(worker), id});
  started->Resume();
}

void CCurlDownloader::Stop() {
  std::vector<Worker> workers;
  {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Stop.RequestStop();
    m_Client.Cancel();
    workers.swap(m_Workers);
  }
  const unsigned current = ::GetCurrentThreadId();
  for (Worker& worker : workers) {
    // Called on a worker by mistake: it cannot wait for itself; keep it.
    if (worker.id == current) {
      std::lock_guard<std::mutex> guard(m_Lock);
      m_Workers.push_back(std::move(worker));
      continue;
    }
    worker.thread->Join();
  }
}

void CCurlDownloader::Send(int code, double value, const wchar_t* text) {
  if (m_Stop.StopRequested() || !m_Callback) return;
  m_Callback(code, value, text);
}

void CCurlDownloader::OnClientProgress(CCurlDownloader* self, double speed, double,
                                       double percent) {
  if (self && speed > 0 && percent <= 100) self->Send(DL_CODE_PROGRESS, percent / 100, L"");
}

void CCurlDownloader::dlThreadFun() {
  Send(DL_CODE_START, 1.0, L"");
  if (m_TargetPath.empty()) {
    Send(DL_CODE_FAIL, 1.0, L"");
    return;
  }

  // Progress is the side file growing: such an attempt costs nothing.
  const std::wstring sidePath = m_Client.GetFilePath(true);
  long long before = net::FileSize64(sidePath);
  int result = m_Client.Start();
  download::RetryBudget budget(download::RetryBudget::Rule::kChargeThenNeedPoint);
  while (result != 0) {
    if (m_Stop.StopRequested()) return;
    const long long after = net::FileSize64(sidePath);
    if (!budget.AllowRetry(result, after > before && after > 0)) {
      // A failure is final for this download: its bytes may be the cause
      // (a full disk, a server sending the wrong ones), so none are kept.
      m_Client.DiscardFiles();
      Send(DL_CODE_FAIL, static_cast<double>(result), L"LibCurl");
      return;
    }
    before = after;
    DEBUG_LOG_LINE(L"CurlDownLoader Code=%d", result);
    if (m_Stop.WaitFor(download::kRetryPauseMs)) return;
    result = m_Client.Start();
  }

  Utils::HeldFile verified;
  const download::PackageVerdict verdict = download::VerifyPackage(
      m_Client.RealUrl(), m_TargetPath, {L"curl获取url-md5失败", L"curl文件md5校验失败"},
      [this](int code, double value, const wchar_t* text) { Send(code, value, text); }, &verified,
      &m_Client.Streamed());
  if (verdict != download::PackageVerdict::kAccepted) {
    Send(m_WholeRetry.AfterFailure(), 0.0, L"LibCurl");
    return;
  }
  KeepVerifiedPackage(std::move(verified));
  Send(DL_CODE_SUCCESS, 0.0, L"LibCurl");
}
