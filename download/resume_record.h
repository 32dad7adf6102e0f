#pragma once
// What a stopped download leaves for the next run: the side file
// ("<target>.part") or the part files ("<target>_0", "<target>_1"), and beside
// them the record "<target>.resume" that says which resource their bytes
// belong to. The next run resumes only when the server still answers for the
// same resource; anything else discards the files.
//
// The record is UTF-8 text, one "Key=Value" per line after a header line:
//   QuillonResume 1
//   RequestUrl=<the URL the run was configured with>
//   Url=<the final URL after redirects>
//   Length=<bytes>
//   ETag=<as the server sent it, may be empty>
//   LastModified=<as the server sent it, may be empty>
//   Layout=side|parts
// Every key once, in any order; an unknown key, a missing key, a second
// header or a control character makes the whole record invalid.

#include <cstdint>
#include <string>

namespace download {

enum class KeptLayout {
  kSideFile,   // the single-connection downloader
  kPartFiles,  // the multi-part downloader
};

struct ResumeRecord {
  std::string requestUrl;
  std::string finalUrl;
  int64_t length = -1;
  std::string etag;
  std::string lastModified;
  KeptLayout layout = KeptLayout::kSideFile;
};

// ---- Rules that need no file system

std::string FormatResumeRecord(const ResumeRecord& record);
// False for any text FormatResumeRecord would not have written.
bool ParseResumeRecord(const std::string& text, ResumeRecord& record);

// True when kept bytes fetched under kept may be continued with the answer
// now: the same final URL, the same length, a validator the record holds, and
// every validator the record holds answered unchanged.
bool SameResource(const ResumeRecord& kept, const ResumeRecord& now);

// The If-Range value for resuming under record: a strong ETag, else the
// Last-Modified date, else "" (nothing can guard the range, so no resume).
std::string IfRangeValue(const ResumeRecord& record);

// An HTTP header value as a record keeps it: surrounding blanks and the line
// end removed; "" when it holds a control character.
std::string CleanHeaderValue(const std::string& value);

// ---- Files (wide paths)

std::wstring ResumeRecordPath(const std::wstring& target);

// Writes the record beside target through a temporary file that replaces the
// old record in one step (write-through), so that a process ended at any
// moment leaves the old record or the new one. False on failure (then no
// record is better than a wrong one: the old one is deleted).
bool WriteResumeRecord(const std::wstring& target, const ResumeRecord& record);
// False when there is no valid record.
bool ReadResumeRecord(const std::wstring& target, ResumeRecord& record);

// Deletes the side file, the part files, the record and its temporary file of
// target (not target itself).
void DiscardKeptDownload(const std::wstring& target);

// At the start of a run: keeps what an earlier run left for target when its
// record is valid, was written for requestUrl and for this layout, and
// returns true with the record; otherwise discards it all and returns false.
bool TakeKeptDownload(const std::wstring& target, const std::string& requestUrl, KeptLayout layout,
                      ResumeRecord& kept);

}  // namespace download
