#include "download/mt_curl_downloader.h"

#include <windows.h>

#include <io.h>

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "download/package_verifier.h"
#include "net/curl_common.h"
#include "util/log.h"
#include "util/system_facts.h"
#include "util/system_probes.h"
#include "util/text.h"
#include "util/thread.h"

namespace {

constexpr int64_t kPartUnit = 10485760;  // 10 MiB: one part below 2 units
constexpr int kMaxParts = 2;
constexpr int64_t kMinFileLength = download::kMinPackageLength;
constexpr DWORD kPartStartSpacingMs = 100;
constexpr long kConnectTimeoutSeconds = 60;
constexpr size_t kJoinBlockBytes = 1024 * 1024;

const wchar_t kLibCurl[] = L"LibCurl";

std::wstring PartPath(const std::wstring& target, size_t index) {
  return target + L"_" + std::to_wstring(index);
}

// A header of the last response of the handle's request (after redirects),
// cleaned as the record keeps it; "" when absent.
std::string ResponseHeader(CURL* handle, const char* name) {
  curl_header* header = nullptr;
  if (curl_easy_header(handle, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK || !header) {
    return std::string();
  }
  return download::CleanHeaderValue(header->value);
}

}  // namespace

CMTCurlDownloader::DownloadPartNode::~DownloadPartNode() {
  if (handle) curl_easy_cleanup(handle);
}

CMTCurlDownloader::CMTCurlDownloader(InstallerEvent callback, const std::wstring& url,
                                     const std::wstring& targetPath,
                                     const DownloadSettings& settings)
    : m_Callback(std::move(callback)), m_TargetPath(targetPath), m_Url(url), m_Settings(settings) {
  net::DeleteFileIfExists(m_TargetPath);
  if (download::TakeKeptDownload(m_TargetPath, net::ToRequestUrl(m_Url),
                                 download::KeptLayout::kPartFiles, m_Record)) {
    m_RecordOnDisk = true;
    m_KeptPending = true;
  }
}

CMTCurlDownloader::~CMTCurlDownloader() { Stop(); }

void CMTCurlDownloader::Start() {
  std::unique_lock<std::mutex> lock(m_ThreadsMutex);
  for (;;) {
    if (IsStopping()) return;
    // The calling worker (a retry asked for from inside its event) cannot join
    // itself: it is kept and joined by a later caller.
    std::vector<std::unique_ptr<Utils::Thread>> finished;
    if (m_Worker) {
      if (m_Worker->IsCurrent()) {
        m_Retired.push_back(std::move(m_Worker));
      } else {
        finished.push_back(std::move(m_Worker));
      }
    }
    for (auto it = m_Retired.begin(); it != m_Retired.end();) {
      if ((*it)->IsCurrent()) {
        ++it;
      } else {
        finished.push_back(std::move(*it));
        it = m_Retired.erase(it);
      }
    }
    if (finished.empty()) break;
    // Joined without the lock: a worker may be inside its event callback,
    // which may call Start.
    lock.unlock();
    finished.clear();
    lock.lock();
  }
  m_Worker = std::make_unique<Utils::Thread>(
      this, L"ABDEF", [](void* self) { static_cast<CMTCurlDownloader*>(self)->Start_Down(); });
  m_Worker->Resume();
}

void CMTCurlDownloader::Stop() {
  std::vector<std::unique_ptr<Utils::Thread>> threads;
  {
    // Under the lock, so that a Start running now either sees the request or
    // has put its worker where this takes it from.
    std::lock_guard<std::mutex> guard(m_ThreadsMutex);
    m_Stop.RequestStop();
    if (m_Worker) threads.push_back(std::move(m_Worker));
    for (auto& thread : m_Retired) threads.push_back(std::move(thread));
    m_Retired.clear();
  }
  // Each worker joins its part threads before it returns.
  threads.clear();
}

void CMTCurlDownloader::Notify(int code, double value, const wchar_t* text) {
  if (IsStopping() || !m_Callback) return;
  m_Callback(code, value, text);
}

std::vector<CMTCurlDownloader::PartRange> CMTCurlDownloader::ComputePartRanges(int64_t length) {
  std::vector<PartRange> ranges;
  if (length < 1) return ranges;
  const int64_t count = std::min<int64_t>(std::max<int64_t>(length / kPartUnit, 1), kMaxParts);
  const int64_t partSize = length / count;
  int64_t start = 0;
  for (int64_t i = 0; i < count; ++i) {
    int64_t size = partSize;
    if (i == count - 1) size += length % count;
    ranges.push_back({start, start + size - 1});
    start += size;
  }
  return ranges;
}

void CMTCurlDownloader::DeletePartFiles() const {
  for (size_t i = 0; i < kMaxParts; ++i) net::DeleteFileIfExists(PartPath(m_TargetPath, i));
}

void CMTCurlDownloader::DiscardFiles() {
  download::DiscardKeptDownload(m_TargetPath);
  m_RecordOnDisk = false;
  m_KeptPending = false;
}

void CMTCurlDownloader::PreparePartFiles(const std::string& requestUrl) {
  download::ResumeRecord probed;
  probed.requestUrl = requestUrl;
  probed.finalUrl = m_RealUrl;
  probed.length = m_FileLength;
  probed.etag = m_ProbedEtag;
  probed.lastModified = m_ProbedLastModified;
  probed.layout = download::KeptLayout::kPartFiles;
  if (m_KeptPending) {
    m_KeptPending = false;
    if (download::SameResource(m_Record, probed)) {
      DEBUG_LOG_LINE(L"resuming the part files of an earlier run");
      return;
    }
    // A new version, or nothing that tells the kept bytes belong to it.
    DEBUG_LOG_LINE(L"the resource has changed: the part files of an earlier run are discarded");
    DeletePartFiles();
    m_RecordOnDisk = false;
  }
  if (m_RecordOnDisk) return;
  m_Record = probed;
  m_RecordOnDisk = download::WriteResumeRecord(m_TargetPath, m_Record);
}

void CMTCurlDownloader::Start_Down() {
  if (IsStopping()) return;
  Notify(DL_CODE_START, 1.0, L"");
  DEBUG_LOG_LINE(L"start download");

  const std::string requestUrl = net::ToRequestUrl(m_Url);

  net::DeleteFileIfExists(m_TargetPath);
  // A download that made progress keeps its part files for resuming, and so
  // does one that has still to check the parts an earlier run left.
  if (m_LastPercent == 0.0 && !m_KeptPending) DeletePartFiles();

  if (m_RealUrl.empty() || m_FileLength < kMinFileLength) {
    if (!getRealDownloadUrl(requestUrl)) {
      if (IsStopping()) return;  // a Stop during the probe keeps what is there
      DiscardFiles();
      Notify(DL_CODE_FAIL, 0.0, kLibCurl);
      return;
    }
  }
  PreparePartFiles(requestUrl);

  PartList parts;
  const std::vector<PartRange> ranges = ComputePartRanges(m_FileLength);
  for (size_t i = 0; i < ranges.size(); ++i) {
    auto part = std::make_unique<DownloadPartNode>();
    part->url = m_RealUrl;
    part->partPath = PartPath(m_TargetPath, i);
    part->etag = m_Record.etag;
    part->lastModified = m_Record.lastModified;
    part->firstOffset = ranges[i].first;
    const int64_t onDisk = std::max<int64_t>(net::FileSize64(part->partPath), 0);
    part->received = onDisk;
    part->nextOffset = ranges[i].first + onDisk;
    part->lastOffset = ranges[i].last;
    part->handle = curl_easy_init();
    if (i == 0) {
      // Opened even when complete: its kept bytes are hashed once, here,
      // and nobody else may change them until the join.
      part->file = download::OpenWriterFile(part->partPath, L"ab+");
      part->md5 = std::make_unique<Utils::Md5>();
      part->digestable = part->file && download::HashKeptBytes(part->file.Get(), *part->md5);
    }
    if (part->nextOffset > part->lastOffset) {
      part->status = part->md5 && !part->file ? kPartFileStatus : kCompleteStatus;
    } else if (!part->handle) {
      part->status = CURLE_FAILED_INIT;
    } else {
      part->status = kPendingStatus;
      if (!part->file) part->file = download::OpenWriterFile(part->partPath, L"ab+");
      if (!part->file) part->status = kPartFileStatus;
    }
    parts.push_back(std::move(part));
  }

  {
    std::lock_guard<std::mutex> guard(m_ProgressMutex);
    m_ActiveParts = &parts;
  }
  std::vector<std::thread> partThreads;
  for (auto& part : parts) {
    if (part->status != kPendingStatus) continue;
    if (IsStopping()) break;
    try {
      partThreads.emplace_back(&CMTCurlDownloader::downloadThreadFun, this, part.get());
    } catch (const std::system_error&) {
      // No thread: the part stays pending and counts as failed.
    }
    if (m_Stop.WaitFor(kPartStartSpacingMs)) break;
  }
  waitForFinishThreadFun(parts, partThreads);
}

bool CMTCurlDownloader::getRealDownloadUrl(const std::string& requestUrl) {
  m_RealUrl.clear();
  m_FileLength = 0;
  if (!m_Settings.curlAvailable) return false;

  const download::ProbedResource probed = download::ProbeResource(requestUrl, m_Stop);
  if (probed.code != CURLE_OK) return false;
  if (!probed.finalUrl.empty()) {
    m_RealUrl = probed.finalUrl;
    DEBUG_LOG_LINE(L"Download File real url %s",
                   Utils::MultiByteToWide(m_RealUrl, CP_UTF8).c_str());
  }
  m_ProbedEtag = probed.etag;
  m_ProbedLastModified = probed.lastModified;
  if (probed.lengthQuery == CURLE_OK && probed.StatusAccepted()) {
    m_FileLength = probed.length;
    DEBUG_LOG_LINE(L"Download File Length %lld", static_cast<long long>(m_FileLength));
  }
  return probed.Usable();
}

void CMTCurlDownloader::downloadThreadFun(DownloadPartNode* part) {
  // Progress is the part's next offset moving on: such an attempt costs nothing.
  download::RetryBudget budget(download::RetryBudget::Rule::kNeedPointThenCharge);
  for (;;) {
    const int64_t before = part->nextOffset;
    const int result = downloadExe(part);
    if (result == CURLE_OK || IsStopping() || !part->file) break;
    if (!budget.AllowRetry(result, part->nextOffset > before)) break;
    DEBUG_LOG_LINE(L"CurlDownLoader Code=%d", result);
    if (m_Stop.WaitFor(download::kRetryPauseMs)) break;
  }
  // A complete part 0 stays open for the join.
  if (!part->md5 || part->status != kCompleteStatus) part->file.Reset();
}

int CMTCurlDownloader::downloadExe(DownloadPartNode* part) {
  const std::string range =
      std::to_string(part->nextOffset) + "-" + std::to_string(part->lastOffset);
  part->bodyOffset = -1;
  CURL* h = part->handle;
  // Every part continues the bytes of one version of the resource: a changed
  // one answers with the whole body, which starts the part over.
  const std::string ifRange = download::IfRangeValue(m_Record);
  const net::ScopedCurlList headers =
      net::PackageRequestHeaders({ifRange.empty() ? std::string() : "If-Range: " + ifRange});
  int result = curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  result |= curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  result |= curl_easy_setopt(h, CURLOPT_URL, part->url.c_str());
  result |= curl_easy_setopt(h, CURLOPT_TIMEOUT, 0L);
  result |= curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  result |= curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &CMTCurlDownloader::PartWriteCallback);
  result |= curl_easy_setopt(h, CURLOPT_WRITEDATA, part);
  result |= curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  result |= curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &CMTCurlDownloader::ProgressCallback);
  result |= curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
  result |= curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
  result |= curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  result |= net::ApplyRequestOptions(h, part->url, [this] { return IsStopping(); });
  result |= net::ApplyStallRule(h);
  result |= curl_easy_setopt(h, CURLOPT_RANGE, range.c_str());
  result |= curl_easy_setopt(h, CURLOPT_BUFFERSIZE, net::kReceiveBufferBytes);
  if (result != CURLE_OK) return result;

  const CURLcode code = curl_easy_perform(h);
  if (code != CURLE_OK) {
    DEBUG_LOG_LINE(L"error:%d:%s", static_cast<int>(code), net::CurlErrorText(code).c_str());
  } else {
    DEBUG_LOG_LINE(L"curl_easy_cleanup");
  }
  curl_easy_reset(h);

  int status = code;
  if (part->nextOffset > part->lastOffset) {
    // Every byte is on disk: a body longer than the range ends with a write
    // error after the last byte, which is no failure of the part.
    status = CURLE_OK;
  } else if (code == CURLE_OK) {
    // A body that ended before the part's last byte (a whole-file answer of
    // the wrong length, for instance).
    status = CURLE_PARTIAL_FILE;
  }
  if (status == CURLE_OK) {
    // Part 0 stays open (and held) for the join: flushed, not closed.
    const bool stored = part->md5 ? std::fflush(part->file.Get()) == 0
                                  : std::fclose(part->file.Release()) == 0;
    if (!stored) status = kPartFileStatus;
  }
  part->status = status;
  return status;
}

bool CMTCurlDownloader::BeginPartResponse(DownloadPartNode* part, long httpStatus,
                                          const std::string& etag,
                                          const std::string& lastModified) {
  if (httpStatus == 206) {
    part->bodyOffset = part->nextOffset;
    return true;
  }
  if (httpStatus != 200) return false;
  // The server ignored the range, or (after If-Range) the resource changed:
  // the body is the whole package from 0.
  part->bodyOffset = 0;
  const bool changed = (!part->etag.empty() && etag != part->etag) ||
                       (!part->lastModified.empty() && lastModified != part->lastModified);
  if (changed && part->nextOffset > part->firstOffset) {
    if (!part->file || std::fflush(part->file.Get()) != 0 ||
        _chsize_s(_fileno(part->file.Get()), 0) != 0) {
      return false;
    }
    part->nextOffset = part->firstOffset;
    part->received = 0;
    if (part->md5) {
      part->md5 = std::make_unique<Utils::Md5>();
      part->digestable = true;
    }
  }
  part->etag = etag;
  part->lastModified = lastModified;
  return true;
}

size_t CMTCurlDownloader::PartWriteCallback(char* data, size_t size, size_t count,
                                            void* context) noexcept try {
  auto* part = static_cast<DownloadPartNode*>(context);
  const size_t total = size * count;
  if (!part || !part->file) return 0;
  if (part->bodyOffset < 0) {
    long httpStatus = 0;
    if (part->handle) curl_easy_getinfo(part->handle, CURLINFO_RESPONSE_CODE, &httpStatus);
    const std::string etag = part->handle ? ResponseHeader(part->handle, "ETag") : std::string();
    const std::string lastModified =
        part->handle ? ResponseHeader(part->handle, "Last-Modified") : std::string();
    if (!BeginPartResponse(part, httpStatus, etag, lastModified)) return 0;
  }
  if (part->nextOffset > part->lastOffset) return 0;

  const int64_t blockStart = part->bodyOffset;
  part->bodyOffset += static_cast<int64_t>(total);
  // Bytes of the block before the part's next offset were written earlier
  // (or belong to another part).
  if (blockStart > part->nextOffset) return 0;  // a gap: the body does not continue the part
  const int64_t skip = part->nextOffset - blockStart;
  if (skip >= static_cast<int64_t>(total)) return total;
  const int64_t available = static_cast<int64_t>(total) - skip;
  const int64_t wanted = part->lastOffset - part->nextOffset + 1;
  const size_t take = static_cast<size_t>(std::min(available, wanted));
  const size_t written = std::fwrite(data + skip, 1, take, part->file.Get());
  if (part->md5) part->md5->Update(data + skip, written);
  part->nextOffset += static_cast<int64_t>(written);
  part->received += static_cast<int64_t>(written);
  if (written != take) return 0;
  // A block that reaches past the part ends the transfer once the part is full.
  if (take < static_cast<size_t>(available)) return static_cast<size_t>(skip) + written;
  return total;
} catch (...) {
  return 0;  // libcurl's write error
}

int CMTCurlDownloader::ProgressCallback(void* self, curl_off_t, curl_off_t, curl_off_t,
                                        curl_off_t) noexcept try {
  return static_cast<CMTCurlDownloader*>(self)->EvaluateProgress() ? 1 : 0;
} catch (...) {
  return 1;  // ends the transfer
}

bool CMTCurlDownloader::EvaluateProgress() {
  if (IsStopping()) return true;
  double report = -1.0;
  {
    std::lock_guard<std::mutex> guard(m_ProgressMutex);
    const int64_t now = Utils::CurrentSystemFacts().WallClockSeconds();
    if (now == m_LastProgressSecond) return false;
    m_LastProgressSecond = now;
    double percent = 0.0;
    if (m_FileLength >= kMinFileLength && m_ActiveParts) {
      for (const auto& part : *m_ActiveParts) {
        const int64_t received = part->received.load();
        if (received > 0)
          percent += static_cast<double>(received) * 100.0 / static_cast<double>(m_FileLength);
      }
    }
    if (percent > 100.0) return false;
    if (percent - m_LastPercent >= 1.0) {
      m_LastPercent = percent;
      report = percent / 100.0;
    }
  }
  if (report >= 0.0) Notify(DL_CODE_PROGRESS, report, L"");
  return false;
}

void CMTCurlDownloader::waitForFinishThreadFun(PartList& parts,
                                               std::vector<std::thread>& partThreads) {
  for (auto& thread : partThreads) thread.join();
  partThreads.clear();
  {
    std::lock_guard<std::mutex> guard(m_ProgressMutex);
    m_ActiveParts = nullptr;
  }
  if (IsStopping()) return;

  int failedStatus = kCompleteStatus;
  for (const auto& part : parts) {
    if (part->status != kCompleteStatus) {
      failedStatus = part->status;
      break;
    }
  }

  if (failedStatus == kCompleteStatus) {
    m_LastPercent = 0.0;
    std::vector<std::wstring> appended;
    download::StreamedDigest streamed;
    const bool joined = JoinPartFiles(parts, appended, streamed);
    for (const auto& path : appended) DEBUG_LOG_LINE(L"partPath::%s", path.c_str());
    // Nothing is left to resume; a later attempt writes a new record.
    DiscardFiles();
    if (joined) {
      Utils::HeldFile verified;
      const download::PackageVerdict verdict = download::VerifyPackage(
          m_RealUrl, m_TargetPath, {L"mtcurl获取url-md5失败", L"mtcurl文件md5校验失败"},
          [this](int code, double value, const wchar_t* text) { Notify(code, value, text); },
          &verified, &streamed);
      parts.clear();
      if (verdict == download::PackageVerdict::kAccepted) {
        DEBUG_LOG_LINE(L"finish recv");
        KeepVerifiedPackage(std::move(verified));
        Notify(DL_CODE_SUCCESS, 0.0, kLibCurl);
        return;
      }
      const int code = m_WholeRetry.AfterFailure();
      if (code == DL_CODE_FAIL) {
        DEBUG_LOG_LINE(L"finish recv, md5 chaek failed and retry failed.");
        DiscardFiles();
      } else {
        DEBUG_LOG_LINE(L"finish recv, md5 chaek failed retry once.");
      }
      Notify(code, 0.0, kLibCurl);
      return;
    }
    // A join that failed half-way may have left part 0 longer than its range:
    // the part files are gone and the retry starts from nothing.
    net::DeleteFileIfExists(m_TargetPath);
    failedStatus = kJoinStatus;
  }

  const double value = static_cast<double>(failedStatus);
  parts.clear();
  if (m_LastPercent == 0.0) DeletePartFiles();
  const int code = m_WholeRetry.AfterFailure();
  if (code == DL_CODE_FAIL) {
    m_LastPercent = 0.0;
    // A failure is final for this download: its bytes may be the cause (a
    // full disk, a server sending the wrong ones), so none are kept.
    DiscardFiles();
  }
  Notify(code, value, kLibCurl);
}

bool CMTCurlDownloader::JoinPartFiles(const PartList& parts, std::vector<std::wstring>& appended,
                                      download::StreamedDigest& streamed) {
  if (parts.empty()) return false;
  DownloadPartNode& first = *parts.front();
  // Part 0 is still open from its download, its digest up to date.
  if (!first.file || !first.md5) return false;
  FILE* out = first.file.Get();
  std::vector<char> block(kJoinBlockBytes);
  for (size_t i = 1; i < parts.size(); ++i) {
    Utils::ScopedFile in = download::OpenWriterFile(parts[i]->partPath, L"rb");
    if (!in) return false;
    size_t read;
    while ((read = std::fread(block.data(), 1, block.size(), in.Get())) > 0) {
      if (std::fwrite(block.data(), 1, read, out) != read || IsStopping()) return false;
      first.md5->Update(block.data(), read);
    }
    if (std::ferror(in.Get())) return false;
    in.Reset();
    appended.push_back(parts[i]->partPath);
  }
  const download::FileIdentity identity = download::IdentityOf(out);
  if (std::fclose(first.file.Release()) != 0) return false;
  // Stale or foreign bytes in a part file would pass every check above.
  if (identity.size != m_FileLength) return false;
  streamed.identity = identity;
  if (first.digestable) streamed.md5 = first.md5->FinishHex();
  return net::ReplaceFile(first.partPath, m_TargetPath);
}
