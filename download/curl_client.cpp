#include "download/curl_client.h"

#include <winsock2.h>
#include <windows.h>

#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "download/failure_events.h"
#include "net/curl_common.h"
#include "util/log.h"
#include "util/scoped_resource.h"
#include "util/system_facts.h"
#include "util/system_probes.h"

namespace {

// "Content-Range: bytes 300000-2097151/2097152" -> 300000; -1 for "*/SIZE"
// or anything unreadable.
long long ContentRangeStart(const char* value) {
  while (*value == ' ' || *value == '\t') ++value;
  if (_strnicmp(value, "bytes", 5) == 0) value += 5;
  while (*value == ' ' || *value == '\t' || *value == '=') ++value;
  if (*value < '0' || *value > '9') return -1;
  return std::strtoll(value, nullptr, 10);
}

}  // namespace

// State of one transfer, shared by the write and header callbacks.
struct CurlClient::Transfer {
  CurlClient* client;
  FILE* file;
  // Of every byte in the side file, kept ones first; digestable is false
  // when the kept ones could not be read.
  std::unique_ptr<Utils::Md5> md5;
  bool digestable;
  long long askedOffset;             // the resume offset sent, 0 for none
  long long contentRangeStart = -1;  // of the latest response's headers
  bool firstBlockChecked = false;
  std::string etag{};          // of the latest response's headers
  std::string lastModified{};  // of the latest response's headers
  bool discard = false;        // the side file no longer matches the resource
  long long baseSize = 0;      // side-file bytes before this transfer's first write
  long long written = 0;       // bytes the runtime accepted since then
};

CurlClient::CurlClient(const std::wstring& url, const std::wstring& filePath,
                       CCurlDownloader* owner, ProgressHook hook)
    : m_Url(url), m_FilePath(filePath), m_Owner(owner), m_Hook(hook) {}

CurlClient::~CurlClient() { m_Cancel.RequestStop(); }

void CurlClient::SetKeptDownload(const download::ResumeRecord& kept) {
  m_Record = kept;
  m_RecordOnDisk = true;
  m_KeptPending = true;
}

void CurlClient::DiscardFiles() {
  download::DiscardKeptDownload(m_FilePath);
  m_RecordOnDisk = false;
  m_KeptPending = false;
}

void CurlClient::PrepareSideFile(const std::wstring& partPath) {
  download::ResumeRecord probed;
  probed.requestUrl = net::ToRequestUrl(m_Url);
  probed.finalUrl = m_RealUrl;
  probed.length = static_cast<int64_t>(m_FileLength);
  probed.etag = m_ProbedEtag;
  probed.lastModified = m_ProbedLastModified;
  probed.layout = download::KeptLayout::kSideFile;
  if (m_KeptPending) {
    m_KeptPending = false;
    if (download::SameResource(m_Record, probed)) {
      DEBUG_LOG_LINE(L"resuming the side file of an earlier run");
      return;
    }
    // A new version, or nothing that tells the kept bytes belong to it.
    DEBUG_LOG_LINE(L"the resource has changed: the side file of an earlier run is discarded");
    net::DeleteFileIfExists(partPath);
    m_RecordOnDisk = false;
  }
  if (m_RecordOnDisk) return;
  m_Record = probed;
  m_RecordOnDisk = download::WriteResumeRecord(m_FilePath, m_Record);
}

void CurlClient::OnWholeBody(const std::string& etag, const std::string& lastModified) {
  // The side file starts over with this body: the record must name its
  // validators, or a later run would resume under the old ones.
  if (m_RecordOnDisk && etag == m_Record.etag && lastModified == m_Record.lastModified) return;
  m_Record.etag = etag;
  m_Record.lastModified = lastModified;
  m_RecordOnDisk = download::WriteResumeRecord(m_FilePath, m_Record);
}

void CurlClient::ReadValidators(CURL* handle) {
  m_ProbedEtag.clear();
  m_ProbedLastModified.clear();
  curl_header* header = nullptr;
  // The last response of the request, after any redirect.
  if (curl_easy_header(handle, "ETag", 0, CURLH_HEADER, -1, &header) == CURLHE_OK && header) {
    m_ProbedEtag = download::CleanHeaderValue(header->value);
  }
  header = nullptr;
  if (curl_easy_header(handle, "Last-Modified", 0, CURLH_HEADER, -1, &header) == CURLHE_OK &&
      header) {
    m_ProbedLastModified = download::CleanHeaderValue(header->value);
  }
}

void CurlClient::ReadValidators(const download::ProbedResource& probed) {
  m_ProbedEtag = probed.etag;
  m_ProbedLastModified = probed.lastModified;
}

std::wstring CurlClient::GetFilePath(bool part) const {
  return part ? m_FilePath + L".part" : m_FilePath;
}

int CurlClient::Start() {
  DEBUG_LOG_LINE(L"start download");
  const std::wstring partPath = GetFilePath(true);
  const std::string requestUrl = net::ToRequestUrl(m_Url);
  m_ProbeFailure = 0;
  m_Streamed = download::StreamedDigest();

  if (m_RealUrl.empty() || m_FileLength < kMinFileLength) {
    const download::ProbedResource probed = Head(requestUrl);
    if (probed.code != -1) {
      m_RealUrl = probed.finalUrl;
      m_FileLength = GetDownloadFileLength(probed);
    }
  }
  // A first probe that got no answer at all would only be asked again by the
  // second one (the same request), costing another stall time.
  if ((m_RealUrl.empty() || m_FileLength < kMinFileLength) && m_ProbeFailure == 0) {
    m_RealUrl = GetRealUrl_Str(requestUrl);
    if (!m_RealUrl.empty()) m_FileLength = GetDownloadFileLength_Str(m_RealUrl);
  }

  int result;
  if (m_FileLength < kMinFileLength) {
    result = m_ProbeFailure != 0 ? m_ProbeFailure : CURL_CLIENT_NO_LENGTH;
  } else {
    PrepareSideFile(partPath);
    result = RunTransfer(partPath);
  }
  DEBUG_LOG_LINE(L"error:%d:%s", result, net::CurlErrorText(result).c_str());

  if (result == 0) {
    // A failed delete or rename leaves the side file; the owner's check of the
    // target then finds no file or the old one.
    net::ReplaceFile(partPath, m_FilePath);
    // Nothing is left to resume; a later Start writes a new record.
    net::DeleteFileIfExists(download::ResumeRecordPath(m_FilePath));
    m_RecordOnDisk = false;
  }
  DEBUG_LOG_LINE(L"end download");
  return result;
}

int CurlClient::RunTransfer(const std::wstring& partPath) {
  net::ScopedCurl handle(curl_easy_init());
  if (!handle) return CURL_CLIENT_NO_HANDLE;
  CURL* h = handle.get();
  const long long length = static_cast<long long>(m_FileLength);

  // A side file longer than the resource cannot be resumed from.
  if (net::FileSize64(partPath) > length) net::DeleteFileIfExists(partPath);
  Utils::ScopedFile file = download::OpenWriterFile(partPath, L"ab+");
  if (!file) return CURL_CLIENT_SIDE_FILE_FAILED;
  m_ResumeOffset = net::FileSize64(partPath);
  // The kept bytes are hashed once, through the handle that keeps everyone
  // else from changing them until the file is complete.
  auto md5 = std::make_unique<Utils::Md5>();
  const bool digestable = download::HashKeptBytes(file.Get(), *md5);

  Transfer transfer{this, file.Get(), std::move(md5), digestable,
                    m_ResumeOffset > 0 ? m_ResumeOffset : 0};
  transfer.baseSize = transfer.askedOffset;

  // A resumed request continues the side file only while the resource is the
  // one its bytes came from; a changed one answers with the whole body.
  const std::string ifRange = download::IfRangeValue(m_Record);
  const net::ScopedCurlList headers = net::PackageRequestHeaders(
      {"Connection: keep-alive",
       m_ResumeOffset > 0 && !ifRange.empty() ? "If-Range: " + ifRange : std::string()});
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(h, CURLOPT_TCP_KEEPIDLE, 10L);
  curl_easy_setopt(h, CURLOPT_TCP_KEEPINTVL, 10L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, 0L);
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, net::kReceiveBufferBytes);

  int options = curl_easy_setopt(h, CURLOPT_URL, m_RealUrl.c_str());
  options |= curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  options |= curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &CurlClient::WriteBlock);
  options |= curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  options |= curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  options |= curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &CurlClient::ProgressCallback);
  options |= curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
  options |= curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
  options |= curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 60L);
  if (m_ResumeOffset > 0) {
    options |=
        curl_easy_setopt(h, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(m_ResumeOffset));
  }
  options |= curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &CurlClient::ReadHeader);
  options |= curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  options |= net::ApplyRequestOptions(h, m_RealUrl, [this] { return IsCancelled(); });
  options |= net::ApplyStallRule(h);
  if (options != 0) return options;

  m_Handle = h;
  int result = curl_easy_perform(h);
  m_Handle = nullptr;
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  // What the verifier will compare: taken while nobody else can have
  // changed the file.
  const download::FileIdentity identity = download::IdentityOf(file.Get());
  // Buffered bytes reach the disk here. A full disk is a write error, not a
  // short transfer, also where the runtime does not report the failed write
  // (Wine's does not always): then the file is shorter than what was written.
  const bool closed = std::fclose(file.Release()) == 0;
  const long long stored = net::FileSize64(partPath);
  if (!closed || (stored >= 0 && stored < transfer.baseSize + transfer.written)) {
    if (result == CURLE_OK || result == CURLE_PARTIAL_FILE) result = CURLE_WRITE_ERROR;
  }

  if (transfer.askedOffset > 0 && status == 416) {
    // Nothing left to send: complete when the side file already holds every byte.
    if (net::FileSize64(partPath) == length) {
      result = CURLE_OK;
    } else {
      transfer.discard = true;
      if (result == CURLE_OK) result = CURLE_RANGE_ERROR;
    }
  } else if (transfer.askedOffset > 0 && result == CURLE_RANGE_ERROR) {
    // libcurl refused a whole body sent to a ranged request: the next attempt
    // asks for everything.
    transfer.discard = true;
  }
  if (result == CURLE_OK && !transfer.discard) {
    const long long size = net::FileSize64(partPath);
    if (size < length) {
      result = CURLE_PARTIAL_FILE;
    } else if (size > length) {
      transfer.discard = true;
      result = CURLE_WRITE_ERROR;
    }
  }
  if (transfer.discard) net::DeleteFileIfExists(partPath);
  if (result == CURLE_OK) {
    // A digest that could not be computed stays "": the check then fails.
    m_Streamed.identity = identity;
    if (transfer.digestable) m_Streamed.md5 = transfer.md5->FinishHex();
  }
  return result;
}

// The callbacks below run inside libcurl: an exception ends the transfer
// with libcurl's error for the callback instead of unwinding through it.
size_t CurlClient::WriteBlock(char* data, size_t size, size_t count, void* userdata) noexcept {
  Transfer* transfer = static_cast<Transfer*>(userdata);
  try {
    if (!transfer->firstBlockChecked) {
      transfer->firstBlockChecked = true;
      if (transfer->askedOffset == 0) {
        transfer->client->OnWholeBody(transfer->etag, transfer->lastModified);
      } else {
        long status = 0;
        curl_easy_getinfo(transfer->client->m_Handle, CURLINFO_RESPONSE_CODE, &status);
        if (status == 200) {
          // The whole resource instead of the rest: start the side file over.
          if (std::fflush(transfer->file) != 0 || _chsize_s(_fileno(transfer->file), 0) != 0) {
            transfer->discard = true;
            return 0;
          }
          transfer->client->m_ResumeOffset = 0;
          transfer->baseSize = 0;
          transfer->md5 = std::make_unique<Utils::Md5>();
          transfer->digestable = true;
          transfer->client->OnWholeBody(transfer->etag, transfer->lastModified);
        } else if (status != 206 || transfer->contentRangeStart != transfer->askedOffset) {
          // An error body or the wrong bytes: never appended to the side file.
          transfer->discard = true;
          return 0;
        }
      }
    }
    const size_t written = std::fwrite(data, 1, size * count, transfer->file);
    transfer->written += static_cast<long long>(written);
    transfer->md5->Update(data, written);
    return written;
  } catch (...) {
    // The side file and its digest may no longer agree: the next attempt
    // starts over.
    transfer->discard = true;
    return 0;
  }
}

size_t CurlClient::ReadHeader(char* data, size_t size, size_t count, void* userdata) noexcept try {
  Transfer* transfer = static_cast<Transfer*>(userdata);
  const size_t n = size * count;
  const std::string line(data, n);
  if (line.compare(0, 5, "HTTP/") == 0) {
    // A new response begins (after a redirect).
    transfer->contentRangeStart = -1;
    transfer->etag.clear();
    transfer->lastModified.clear();
  } else if (_strnicmp(line.c_str(), "Content-Range:", 14) == 0) {
    transfer->contentRangeStart = ContentRangeStart(line.c_str() + 14);
  } else if (_strnicmp(line.c_str(), "ETag:", 5) == 0) {
    transfer->etag = download::CleanHeaderValue(line.substr(5));
  } else if (_strnicmp(line.c_str(), "Last-Modified:", 14) == 0) {
    transfer->lastModified = download::CleanHeaderValue(line.substr(14));
  }
  return n;
} catch (...) {
  return 0;
}

int CurlClient::ProbeProgress(void* clientp, curl_off_t, curl_off_t, curl_off_t,
                              curl_off_t) noexcept {
  return static_cast<CurlClient*>(clientp)->IsCancelled() ? 1 : 0;
}

int CurlClient::ProgressCallback(void* clientp, curl_off_t total, curl_off_t now, curl_off_t,
                                 curl_off_t) noexcept try {
  CurlClient* client = static_cast<CurlClient*>(clientp);
  if (client->IsCancelled()) return 1;
  const long long second = Utils::CurrentSystemFacts().WallClockSeconds();
  if (second == client->m_LastProgressSecond) return 0;
  client->m_LastProgressSecond = second;

  curl_off_t speedBytes = 0;
  curl_easy_getinfo(client->m_Handle, CURLINFO_SPEED_DOWNLOAD_T, &speedBytes);
  const double speed = static_cast<double>(speedBytes);
  double percent;
  if (client->m_FileLength > kMinFileLength) {
    percent = (static_cast<double>(now) + static_cast<double>(client->m_ResumeOffset)) /
              client->m_FileLength * 100.0;
  } else {
    if (now <= 0 || total <= 0) return 0;
    percent = static_cast<double>(now) * 100.0 / static_cast<double>(total);
  }
  if (percent != 0.0) {
    if (client->m_Hook) client->m_Hook(client->m_Owner, speed, 0.0, percent);
    if (total != 0) {
      DEBUG_LOG(L" %dM %dM   progress:%f%%  speed:%f \n", static_cast<int>(now / 1048576),
                static_cast<int>(total / 1048576), static_cast<double>(static_cast<float>(percent)),
                static_cast<double>(static_cast<float>(speed / 1024)));
    }
  }
  return 0;
} catch (...) {
  return 1;
}

net::ScopedCurl CurlClient::NewProbeHandle(const std::string& url, CURLcode& optionResult) {
  net::ScopedCurl handle(curl_easy_init());
  if (!handle) return handle;
  CURL* h = handle.get();
  if (!m_ProbeHeaders) m_ProbeHeaders = net::PackageRequestHeaders();
  int options = curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  options |= curl_easy_setopt(h, CURLOPT_HTTPHEADER, m_ProbeHeaders.get());
  options |= curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  options |= curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &net::DiscardBody);
  options |= curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 60L);
  // Probes have no time limit either, so they must see the cancel flag.
  options |= curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  options |= curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &CurlClient::ProbeProgress);
  options |= curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
  options |= net::ApplyRequestOptions(h, url, [this] { return IsCancelled(); });
  options |= net::ApplyStallRule(h);
  optionResult = static_cast<CURLcode>(options);
  return handle;
}

download::ProbedResource CurlClient::Head(const std::string& url) {
  download::ProbedResource probed = download::ProbeResource(url, m_Cancel);
  if (probed.code > 0) {
    m_ProbeFailure = probed.code;
    DEBUG_LOG(L"error:%d:%s", probed.code, net::CurlErrorText(probed.code).c_str());
  }
  DEBUG_LOG_LINE(L"error:%d:%s", probed.code, net::CurlErrorText(probed.code).c_str());
  return probed;
}

double CurlClient::GetDownloadFileLength(const download::ProbedResource& probed) {
  ReadValidators(probed);
  DEBUG_LOG_LINE(L"error:%d:%s", probed.lengthQuery,
                 net::CurlErrorText(probed.lengthQuery).c_str());
  if (probed.StatusAccepted()) {
    return probed.lengthQuery == CURLE_OK ? static_cast<double>(probed.length) : -1.0;
  }
  ReportLengthFailure(probed.status);
  return -1.0;
}

double CurlClient::GetDownloadFileLength_Str(const std::string& url) {
  CURLcode options = CURLE_OK;
  net::ScopedCurl handle = NewProbeHandle(url, options);
  if (!handle) return -1.0;
  int logged = options | curl_easy_setopt(handle.get(), CURLOPT_HEADER, 1L);
  double length = -1.0;
  if (logged == CURLE_OK) {
    const CURLcode performed = curl_easy_perform(handle.get());
    if (performed != CURLE_OK) m_ProbeFailure = performed;
    ReadValidators(handle.get());
    curl_off_t announced = -1;
    if (curl_easy_getinfo(handle.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) ==
        CURLE_OK) {
      length = static_cast<double>(announced);
    }
    long status = 0;
    const CURLcode statusCode = curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
    if (statusCode != CURLE_OK || status < 200 || status > 400) {
      ReportLengthFailure(statusCode == CURLE_OK ? status : 0);
    }
    logged = statusCode;
  }
  DEBUG_LOG_LINE(L"error:%d:%s", logged, net::CurlErrorText(logged).c_str());
  return length;
}

std::string CurlClient::GetRealUrl_Str(const std::string& url) {
  CURLcode options = CURLE_OK;
  net::ScopedCurl handle = NewProbeHandle(url, options);
  if (!handle) return url;
  if ((options | curl_easy_setopt(handle.get(), CURLOPT_FOLLOWLOCATION, 1L)) != CURLE_OK)
    return url;
  const CURLcode code = curl_easy_perform(handle.get());
  if (code != CURLE_OK) {
    m_ProbeFailure = code;
    DEBUG_LOG(L"error:%d:%s", static_cast<int>(code), net::CurlErrorText(code).c_str());
    return url;
  }
  char* effective = nullptr;
  if (curl_easy_getinfo(handle.get(), CURLINFO_EFFECTIVE_URL, &effective) != CURLE_OK ||
      !effective || !*effective) {
    return url;
  }
  return effective;
}

void CurlClient::ReportLengthFailure(long status) {
  const std::wstring reason = L"1.获取文件大小的状态码为=" + std::to_wstring(status) + L"；";
  download::NotifyDownloadFailure({reason.substr(0, 200)});
}
