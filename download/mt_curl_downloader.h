#pragma once
// The multi-part downloader: fetches the package in one or two byte ranges at
// once (one thread and one part file per range), joins the part files into the
// target, checks the MD5 that the final URL carries and asks its owner for one
// whole retry (DL_CODE_RETRY) when a part or the check fails.
//
// Threads: each attempt runs on one worker (Utils::Thread "ABDEF") that probes
// the URL, starts one std::thread per missing part, joins those threads and
// then joins the part files. Events come from the worker (1001, 1003 to 1006)
// and from the part threads (1002), never from the thread that calls Start.
// Lengths, offsets and byte counts are 64-bit throughout. Every thread is
// joined: the part threads by the worker, the workers by Start, Stop or the
// destructor.

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "download/downloader.h"
#include "download/length_probe.h"
#include "download/resume_record.h"
#include "download/retry_budget.h"
#include "download/streamed_digest.h"
#include "util/scoped_resource.h"
#include "util/stop_token.h"

namespace Utils {
class Thread;
}

class CMTCurlDownloader : public CDownloader {
 public:
  // Deletes the target file. Keeps the part files "<target>_0" and
  // "<target>_1" and their record that a stopped run left for the same url
  // (resumed when the server still answers for the same resource); deletes
  // them otherwise. Stop and destruction keep the part files and the record;
  // a failed download (DL_CODE_FAIL) and a complete one leave neither.
  CMTCurlDownloader(InstallerEvent callback, const std::wstring& url,
                    const std::wstring& targetPath,
                    const DownloadSettings& settings = DownloadSettings());
  // Calls Stop.
  ~CMTCurlDownloader() override;
  CMTCurlDownloader(const CMTCurlDownloader&) = delete;
  CMTCurlDownloader& operator=(const CMTCurlDownloader&) = delete;

  // Begins an attempt on a new worker thread. From any thread other than the
  // worker it first waits for the previous attempt to end; from inside the
  // DL_CODE_RETRY callback (on the worker) it leaves the calling worker to
  // finish and joins it later (next Start, Stop or the destructor).
  void Start() override;
  // Aborts the transfers (libcurl sees the flag within about a second), joins
  // every thread and suppresses all later events. Start does nothing afterwards.
  void Stop() override;

  // Byte range of one part, both ends inclusive, absolute in the package.
  struct PartRange {
    int64_t first;
    int64_t last;
  };
  // One part below 20 MiB, two from 20 MiB on; the last part takes the
  // remainder. Empty for a length below 1.
  static std::vector<PartRange> ComputePartRanges(int64_t length);

  // One part of the current attempt; touched only by its own part thread while
  // that runs, by the worker otherwise.
  struct DownloadPartNode {
    // The part file, open for appending; others may only read it. Part 0's
    // stays open from the start of the attempt to the join, so that its
    // digest stays the digest of its bytes.
    Utils::ScopedFile file;
    // Part 0 only: the MD5 of its bytes, kept ones hashed when the attempt
    // opened the file, new ones as they are written. digestable is false
    // when the kept ones could not be read.
    std::unique_ptr<Utils::Md5> md5;
    bool digestable = false;
    int64_t firstOffset = 0;  // absolute offset of the part's first byte
    int64_t nextOffset = 0;   // absolute offset of the next byte to write
    int64_t lastOffset = -1;  // absolute offset of the part's last byte
    CURL* handle = nullptr;   // owned; released by the destructor
    std::string url;          // the real URL
    std::wstring partPath;
    int status = -1;  // see the k*Status constants, or a libcurl code
    // Bytes of this part on disk; read by the other part's progress callback.
    std::atomic<int64_t> received{0};
    // Absolute package offset of the next body byte of the current response;
    // -1 until the response's status has been examined.
    int64_t bodyOffset = -1;
    // The validators the part's bytes belong to (empty: not known); a whole
    // body under others starts the part over.
    std::string etag;
    std::string lastModified;

    DownloadPartNode() = default;
    ~DownloadPartNode();
    DownloadPartNode(const DownloadPartNode&) = delete;
    DownloadPartNode& operator=(const DownloadPartNode&) = delete;
  };

  static constexpr int kCompleteStatus = 0;
  static constexpr int kPendingStatus = -1;
  static constexpr int kPartFileStatus = -2;  // part file cannot be opened
  static constexpr int kJoinStatus = -3;      // joining into the target failed

  // Decides where the body of a ranged response starts: 206 at the part's next
  // offset, 200 (range ignored) at offset 0. False for any other status: the
  // response must not be written. A 200 whose validators (etag, lastModified
  // as the response sent them) differ from the part's is another version of
  // the resource: the part file is emptied and the part starts over.
  static bool BeginPartResponse(DownloadPartNode* part, long httpStatus,
                                const std::string& etag = std::string(),
                                const std::string& lastModified = std::string());
  // libcurl write callback of a part. Writes (and hashes, for part 0) only the bytes in
  // [nextOffset, lastOffset]: bytes before nextOffset (a 200 answer) are
  // skipped, a block reaching past lastOffset is clipped and then ends the
  // transfer. Examines the response status (through BeginPartResponse) before
  // the first byte of each response.
  // Like every callback libcurl calls, lets no exception out (libcurl's
  // frames have no unwind tables): one ends the transfer instead.
  static size_t PartWriteCallback(char* data, size_t size, size_t count, void* part) noexcept;

 private:
  using PartList = std::vector<std::unique_ptr<DownloadPartNode>>;

  void Start_Down();
  bool getRealDownloadUrl(const std::string& requestUrl);
  int downloadExe(DownloadPartNode* part);
  void downloadThreadFun(DownloadPartNode* part);
  void waitForFinishThreadFun(PartList& parts, std::vector<std::thread>& partThreads);
  // Appends parts 1.. to part 0 (hashing them as they are appended) and
  // renames it to the target; false when any step fails. appended receives
  // the paths of the parts copied, streamed the digest of the whole file.
  bool JoinPartFiles(const PartList& parts, std::vector<std::wstring>& appended,
                     download::StreamedDigest& streamed);
  void DeletePartFiles() const;
  // After the probe: checks parts an earlier run left against the resource
  // and writes the record of the part files when it is not on disk yet.
  void PreparePartFiles(const std::string& requestUrl);
  // Deletes the part files and the record (a download that failed for good
  // or one whose parts have been joined).
  void DiscardFiles();

  static int ProgressCallback(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept;
  // True when the download must end (Stop).
  bool EvaluateProgress();

  // Sends unless stopped.
  void Notify(int code, double value, const wchar_t* text);
  bool IsStopping() const { return m_Stop.StopRequested(); }

  const InstallerEvent m_Callback;
  const std::wstring m_TargetPath;
  const std::wstring m_Url;
  const DownloadSettings m_Settings;

  // Kept between attempts; written only by the worker of the running attempt.
  std::string m_RealUrl;
  int64_t m_FileLength = -1;
  download::WholeRetry m_WholeRetry;
  std::string m_ProbedEtag;
  std::string m_ProbedLastModified;
  // What the part files' bytes belong to; guards their requests (If-Range).
  download::ResumeRecord m_Record;
  bool m_RecordOnDisk = false;
  bool m_KeptPending = false;  // kept part files wait for the first probe

  // Shared by the part threads of an attempt.
  std::mutex m_ProgressMutex;
  const PartList* m_ActiveParts = nullptr;
  double m_LastPercent = 0.0;
  int64_t m_LastProgressSecond = 0;

  Utils::StopToken m_Stop;  // set by Stop, never reset

  // Worker threads: the current one, and finished ones that could not be
  // joined by the thread that replaced them (it was their own thread).
  std::mutex m_ThreadsMutex;
  std::unique_ptr<Utils::Thread> m_Worker;
  std::vector<std::unique_ptr<Utils::Thread>> m_Retired;
};
