// The file side of the resume record: atomic writes and discarding what a
// run left, with wide paths throughout.
#include <windows.h>

#include "net/curl_common.h"
#include "download/resume_record.h"
#include "util/log.h"
#include "util/scoped_resource.h"

namespace download {
namespace {

// A record is a few hundred bytes; anything much larger is not one.
constexpr DWORD kMaxRecordBytes = 64 * 1024;

// The temporary file sits in the same directory as the record ("<target>.resume.tmp"), so
// MoveFileExW only renames it.
std::wstring TempRecordPath(const std::wstring& target) {
  return ResumeRecordPath(target) + L".tmp";
}

}  // namespace

std::wstring ResumeRecordPath(const std::wstring& target) { return target + L".resume"; }

bool WriteResumeRecord(const std::wstring& target, const ResumeRecord& record) {
  const std::wstring temp = TempRecordPath(target);
  const std::wstring path = ResumeRecordPath(target);
  const std::string text = FormatResumeRecord(record);
  bool written = false;
  {
    // CREATE_ALWAYS truncates a temporary file left by an earlier write, and share mode 0 keeps
    // other opens out while it is being written.
    Utils::ScopedHandle file(::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                           FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file) {
      DWORD done = 0;
      // The bytes are flushed before the rename, so a replaced record is never left without its
      // contents on disk.
      written =
          ::WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &done, nullptr) &&
          done == text.size() && ::FlushFileBuffers(file.Get());
    }
  }
  if (written && ::MoveFileExW(temp.c_str(), path.c_str(),
                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  // The logged error code is from whichever step failed last.
  DEBUG_LOG_LINE(L"cannot write %s (%lu)", path.c_str(), ::GetLastError());
  ::DeleteFileW(temp.c_str());
  ::DeleteFileW(path.c_str());
  return false;
}

bool ReadResumeRecord(const std::wstring& target, ResumeRecord& record) {
  const std::wstring path = ResumeRecordPath(target);
  Utils::ScopedHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  // One byte more than the limit is read, so a count above 64 KiB marks an oversized file that is
  // not a record.
  std::string text(kMaxRecordBytes + 1, '\0');
  DWORD got = 0;
  if (!::ReadFile(file.Get(), &text[0], kMaxRecordBytes + 1, &got, nullptr) ||
      got > kMaxRecordBytes) {
    return false;
  }
  text.resize(got);
  return ParseResumeRecord(text, record);
}

// Both layouts' files are deleted, whichever one the record named.
void DiscardKeptDownload(const std::wstring& target) {
  net::DeleteFileIfExists(target + L".part");
  net::DeleteFileIfExists(target + L"_0");
  net::DeleteFileIfExists(target + L"_1");
  net::DeleteFileIfExists(ResumeRecordPath(target));
  net::DeleteFileIfExists(TempRecordPath(target));
}

bool TakeKeptDownload(const std::wstring& target, const std::string& requestUrl, KeptLayout layout,
                      ResumeRecord& kept) {
  ResumeRecord record;
  // A record written for another URL or for the other layout is treated like an invalid one: it is
  // discarded together with every kept file.
  if (ReadResumeRecord(target, record) && record.requestUrl == requestUrl &&
      record.layout == layout) {
    DEBUG_LOG_LINE(L"kept download of %lld bytes found", static_cast<long long>(record.length));
    kept = record;
    // A temporary record of a write that was cut short is never used.
    net::DeleteFileIfExists(TempRecordPath(target));
    return true;
  }
  DiscardKeptDownload(target);
  return false;
}

}  // namespace download
