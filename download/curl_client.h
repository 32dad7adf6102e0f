#pragma once
// One URL into one file over a single libcurl connection, with the probes the
// download needs first (final URL after redirects, resource length).

#include <curl/curl.h>

#include <atomic>
#include <memory>
#include <string>

#include "net/curl_common.h"
#include "download/length_probe.h"
#include "download/resume_record.h"
#include "download/streamed_digest.h"
#include "util/stop_token.h"

class CCurlDownloader;

// Result codes of CurlClient::Start besides libcurl's own.
enum CurlClientResult {
  CURL_CLIENT_SIDE_FILE_FAILED = -996,  // the ".part" file cannot be opened for appending
  CURL_CLIENT_NO_HANDLE = -997,         // no transfer handle could be created
  CURL_CLIENT_NO_LENGTH = -998,         // the server gave no length, or one below 1 MiB
};

class CurlClient {
 public:
  // Runs on the transfer's thread: (owner, bytes per second, always 0.0, percent).
  using ProgressHook = void (*)(CCurlDownloader* owner, double speed, double zero, double percent);

  static constexpr double kMinFileLength = static_cast<double>(download::kMinPackageLength);

  // A null hook reports nothing.
  CurlClient(const std::wstring& url, const std::wstring& filePath, CCurlDownloader* owner,
             ProgressHook hook);
  // Sets the cancel flag. The side file and its record stay for a later run
  // (a stopped download resumes); DiscardFiles removes them.
  ~CurlClient();
  CurlClient(const CurlClient&) = delete;
  CurlClient& operator=(const CurlClient&) = delete;

  // One download attempt; blocks. 0 on success (the target then holds the
  // whole resource), a libcurl code, or a CurlClientResult. After a failure
  // the side file keeps what arrived and the next call resumes from it.
  // When the probes get no answer at all, their libcurl code is the result
  // rather than CURL_CLIENT_NO_LENGTH.
  // The side file only ever holds a prefix of the resource: a resumed answer
  // that is not the requested range is never appended (a whole body restarts
  // the file, anything else deletes it and fails the attempt, so the next
  // one starts clean); a 416 answer completes a side file that already has
  // every byte; success requires exactly the probed length (shorter: 18,
  // longer: the side file is deleted, 23).
  int Start();

  // Probes; each uses a handle of its own. Head is the downloaders' shared
  // length probe; GetDownloadFileLength reads its answer (-1.0 unless the
  // status is 200-399). The two _Str probes are this client's fallback for
  // servers whose HEAD answer carries no usable length.
  download::ProbedResource Head(const std::string& url);
  double GetDownloadFileLength(const download::ProbedResource& probed);
  double GetDownloadFileLength_Str(const std::string& url);
  std::string GetRealUrl_Str(const std::string& url);

  // libcurl's transfer-progress callback; clientp is the CurlClient. Like
  // every callback libcurl calls, it lets no exception out (libcurl's frames
  // have no unwind tables): one ends the transfer instead.
  static int ProgressCallback(void* clientp, curl_off_t total, curl_off_t now, curl_off_t,
                              curl_off_t) noexcept;

  // The target, or the side file (target + ".part") when part is true.
  std::wstring GetFilePath(bool part) const;

  // Before the first Start: the record of the side file an earlier run left
  // (see download::TakeKeptDownload). The first Start keeps that side file
  // only when the probes find the same resource; otherwise it starts clean.
  void SetKeptDownload(const download::ResumeRecord& kept);
  // Deletes the side file and its record (a download that failed for good).
  // Between calls of Start only.
  void DiscardFiles();

  // May be called from any thread: the running request ends within about a
  // second and every later request of this client ends at once.
  void Cancel() { m_Cancel.RequestStop(); }
  bool IsCancelled() const { return m_Cancel.StopRequested(); }

  // Only between calls of Start, on the thread that runs them.
  const std::string& RealUrl() const { return m_RealUrl; }
  // After a Start that returned 0: the MD5 of the target's bytes, computed
  // as they were written (a resumed side file's kept bytes once, when the
  // attempt opened it), and the identity of the file they went into.
  const download::StreamedDigest& Streamed() const { return m_Streamed; }
  double FileLength() const { return m_FileLength; }

 private:
  struct Transfer;
  static size_t WriteBlock(char* data, size_t size, size_t count, void* transfer) noexcept;
  static size_t ReadHeader(char* data, size_t size, size_t count, void* transfer) noexcept;
  static int ProbeProgress(void* clientp, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept;
  // A probe handle with the settings shared by all probes; null on failure.
  net::ScopedCurl NewProbeHandle(const std::string& url, CURLcode& optionResult);
  int RunTransfer(const std::wstring& partPath);
  void ReportLengthFailure(long status);
  // The validators of the last response on a probe handle.
  void ReadValidators(CURL* handle);
  void ReadValidators(const download::ProbedResource& probed);
  // Checks a kept side file against the probed resource and writes the record
  // of the side file when it is not on disk yet.
  void PrepareSideFile(const std::wstring& partPath);
  // On the transfer's thread, before the first byte of a whole (200) body.
  void OnWholeBody(const std::string& etag, const std::string& lastModified);

  std::wstring m_Url;
  std::wstring m_FilePath;
  CCurlDownloader* m_Owner;
  ProgressHook m_Hook;
  CURL* m_Handle = nullptr;  // the running transfer's handle, for the progress callback
  // The headers of every probe, made by the first (libcurl reads them while
  // a probe runs; probes run one at a time on the worker).
  net::ScopedCurlList m_ProbeHeaders;
  double m_FileLength = -1.0;
  long long m_ResumeOffset = -1;
  long long m_LastProgressSecond = 0;
  Utils::StopToken m_Cancel;  // set by Cancel and the destructor, never reset
  std::string m_RealUrl;
  // The libcurl code of the last probe request that failed during this Start
  // (0 when they all got an answer): reported instead of -998, so that an
  // unreachable server is told apart from a short resource.
  int m_ProbeFailure = 0;

  // The validators of the latest length probe.
  std::string m_ProbedEtag;
  std::string m_ProbedLastModified;
  // What the side file's bytes belong to; guards a resumed request (If-Range).
  download::ResumeRecord m_Record;
  bool m_RecordOnDisk = false;
  bool m_KeptPending = false;  // a kept side file waits for the first probe
  download::StreamedDigest m_Streamed;
};
