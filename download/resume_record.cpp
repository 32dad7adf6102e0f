/*
 * Text form of the resume record and the rules applied to it. FormatResumeRecord writes the header
 * and then six newline-ended "Key=Value" lines. ParseResumeRecord accepts only that shape: known
 * keys, each exactly once, in any order. SameResource and IfRangeValue decide from a parsed record
 * whether kept bytes may be continued. CleanHeaderValue trims raw header values before they are
 * stored in a record.
 */
#include "download/resume_record.h"

#include <cstdlib>

namespace download {
namespace {

const char kHeader[] = "QuillonResume 1";
// The order is what ParseResumeRecord's switch relies on: indices 0 to 4 select the string and
// length fields, and every later index (Layout) falls to its default branch.
const char* const kKeys[] = {"RequestUrl", "Url", "Length", "ETag", "LastModified", "Layout"};
constexpr int kKeyCount = sizeof(kKeys) / sizeof(kKeys[0]);
// Far beyond any package; keeps the arithmetic on offsets 64-bit safe.
constexpr int64_t kMaxLength = int64_t{1} << 50;

// Bytes of 0x80 and above pass, so UTF-8 text is kept. A newline in a value would split it into a
// line of its own and corrupt the record.
bool HasControlCharacter(const std::string& text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

bool ParseLength(const std::string& text, int64_t& length) {
  // Sixteen digits at most keeps value * 10 within int64_t. A leading zero is refused, so only the
  // form that std::to_string writes is accepted: "0" and "007" both fail.
  if (text.empty() || text.size() > 16 || (text.size() > 1 && text[0] == '0')) return false;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  // Example: 2^50 + 1 = "1125899906842625" has 16 digits, so it parses but is refused here.
  if (value < 1 || value > kMaxLength) return false;
  length = value;
  return true;
}

bool IsStrongEtag(const std::string& etag) {
  // A weak ETag such as W/"x" begins with 'W' and fails this test.
  return etag.size() >= 2 && etag.front() == '"' && etag.back() == '"';
}

}  // namespace

std::string FormatResumeRecord(const ResumeRecord& record) {
  std::string text = kHeader;
  text += "\nRequestUrl=" + record.requestUrl;
  text += "\nUrl=" + record.finalUrl;
  text += "\nLength=" + std::to_string(record.length);
  text += "\nETag=" + record.etag;
  text += "\nLastModified=" + record.lastModified;
  // The final newline is needed because the parser refuses a last line that has no '\n'.
  text += record.layout == KeptLayout::kPartFiles ? "\nLayout=parts\n" : "\nLayout=side\n";
  return text;
}

bool ParseResumeRecord(const std::string& text, ResumeRecord& record) {
  const std::string header = std::string(kHeader) + "\n";
  if (text.compare(0, header.size(), header) != 0) return false;
  ResumeRecord parsed;
  bool seen[kKeyCount] = {};
  size_t start = header.size();
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    // A record cut off partway through a line is refused as a whole.
    if (end == std::string::npos) return false;  // cut short
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    const size_t equals = line.find('=');
    // This also catches a second header line, which has no '='.
    if (equals == std::string::npos) return false;
    const std::string key = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    if (HasControlCharacter(value)) return false;
    int index = 0;
    while (index < kKeyCount && key != kKeys[index]) ++index;
    // Both an unknown key and a repeated key make the record invalid.
    if (index == kKeyCount || seen[index]) return false;
    seen[index] = true;
    switch (index) {
      case 0:
        parsed.requestUrl = value;
        break;
      case 1:
        parsed.finalUrl = value;
        break;
      case 2:
        if (!ParseLength(value, parsed.length)) return false;
        break;
      case 3:
        parsed.etag = value;
        break;
      case 4:
        parsed.lastModified = value;
        break;
      default:
        if (value == "side") {
          parsed.layout = KeptLayout::kSideFile;
        } else if (value == "parts") {
          parsed.layout = KeptLayout::kPartFiles;
        } else {
          return false;
        }
    }
  }
  for (bool present : seen) {
    if (!present) return false;
  }
  // An empty ETag and an empty LastModified are both accepted here; SameResource is what refuses a
  // record with no usable validator.
  if (parsed.requestUrl.empty() || parsed.finalUrl.empty()) return false;
  record = parsed;
  return true;
}

bool SameResource(const ResumeRecord& kept, const ResumeRecord& now) {
  // With no strong ETag and no Last-Modified date, nothing can guard the range, so the answer is
  // false even when every field matches.
  if (IfRangeValue(kept).empty()) return false;
  // Both validators must match, including the one that If-Range does not send.
  return kept.finalUrl == now.finalUrl && kept.length == now.length && kept.etag == now.etag &&
         kept.lastModified == now.lastModified;
}

std::string IfRangeValue(const ResumeRecord& record) {
  // A weak ETag ("W/...") never matches in If-Range.
  if (IsStrongEtag(record.etag)) return record.etag;
  return record.lastModified;
}

std::string CleanHeaderValue(const std::string& value) {
  size_t first = 0;
  size_t last = value.size();
  while (first < last && (value[first] == ' ' || value[first] == '\t')) ++first;
  while (last > first && (value[last - 1] == ' ' || value[last - 1] == '\t' ||
                          value[last - 1] == '\r' || value[last - 1] == '\n')) {
    --last;
  }
  const std::string cleaned = value.substr(first, last - first);
  return HasControlCharacter(cleaned) ? std::string() : cleaned;
}

}  // namespace download
