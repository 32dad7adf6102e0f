/*
 * Formats log lines and support log names. FormatLogLine measures the prefix and the message,
 * allocates once and writes both into one buffer. MsvcrtFormat first rewrites C99 length prefixes
 * into the forms msvcrt reads. MaskCredentials hides user info before '@' in URLs and
 * user:password texts. SupportLogFileName and SupportLogsToDelete name support logs and pick the
 * oldest ones beyond a count for deletion.
 */
#include "util/log_format.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <new>
#include <string>

// _vscwprintf / _vsnwprintf are msvcrt's own entry points: in wide formats %s
// takes a wide string. The C99 replacements that mingw-w64 substitutes for the
// standard names (vswprintf, ...) read %s as a narrow string.

namespace Utils {
namespace {

// The %s here takes the wide label, because the msvcrt entry points read it as wide.
constexpr wchar_t kPrefixFormat[] =
    L"<P%05d><T%05d><%04d-%02d-%02d %02d:%02d:%02d.%03d>(%s)<%04d>: ";

// Counts the formatted length when buffer is null, otherwise writes at most
// count units including the terminator.
int FormatInto(wchar_t* buffer, size_t count, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  // Callers pass a count one above the measured length, so the output and its terminator both fit.
  const int result = buffer ? _vsnwprintf(buffer, count, format, args) : _vscwprintf(format, args);
  va_end(args);
  return result;
}

int FormatPrefix(wchar_t* buffer, size_t count, uint32_t processId, uint32_t threadId,
                 const LogTime& t, const wchar_t* label, int line) {
  return FormatInto(buffer, count, kPrefixFormat, static_cast<int>(processId),
                    static_cast<int>(threadId), int{t.year}, int{t.month}, int{t.day}, int{t.hour},
                    int{t.minute}, int{t.second}, int{t.milliseconds}, label, line);
}

}  // namespace

std::unique_ptr<wchar_t[]> FormatLogLine(uint32_t processId, uint32_t threadId, const LogTime& time,
                                         const wchar_t* label, int line, const wchar_t* format,
                                         va_list args, bool crlf) {
  // The prefix and the message are formatted one after the other into the
  // same buffer: a caller's va_list cannot be extended by leading arguments.
  const wchar_t* safeLabel = label ? label : L"";
  // This first pass only measures; a negative length (a format error) gives no line.
  const int prefixLength = FormatPrefix(nullptr, 0, processId, threadId, time, safeLabel, line);
  if (prefixLength < 0) return nullptr;

  std::wstring messageFormat = MsvcrtFormat(format ? format : L"");
  if (crlf) messageFormat += L"\r\n";
  va_list counting;
  // The caller's list is copied for each pass because a va_list can be walked only once.
  va_copy(counting, args);
  const int messageLength = _vscwprintf(messageFormat.c_str(), counting);
  va_end(counting);
  if (messageLength < 0) return nullptr;

  const size_t total = static_cast<size_t>(prefixLength) + static_cast<size_t>(messageLength);
  // nothrow makes a failed allocation give null instead of throwing, and the buffer has room past
  // total for the terminator.
  std::unique_ptr<wchar_t[]> buffer(new (std::nothrow) wchar_t[total + 2]);
  if (!buffer) return nullptr;
  // The prefix's own terminator lands at buffer[prefixLength] and is overwritten when the message
  // is written there.
  FormatPrefix(buffer.get(), static_cast<size_t>(prefixLength) + 1, processId, threadId, time,
               safeLabel, line);
  va_list writing;
  va_copy(writing, args);
  _vsnwprintf(buffer.get() + prefixLength, static_cast<size_t>(messageLength) + 1,
              messageFormat.c_str(), writing);
  va_end(writing);
  // The line is terminated explicitly in case _vsnwprintf stopped at its count without a
  // terminator.
  buffer[total] = L'\0';
  return buffer;
}

// Copies the format and rewrites only length prefixes: ll and j become I64, and z and t become I.
// Flags, width and precision pass through, and the conversion letter is copied as plain text on
// the next turn of the loop. Example: "%-8zu" becomes "%-8Iu" and "%lld" becomes "%I64d".
std::wstring MsvcrtFormat(const wchar_t* format) {
  std::wstring out;
  for (const wchar_t* p = format; *p;) {
    if (*p != L'%') {
      out += *p++;
      continue;
    }
    out += *p++;
    // "%%" is copied whole, so its second % is not read as a new conversion.
    if (*p == L'%') {
      out += *p++;
      continue;
    }
    while (*p && std::wcschr(L"-+ #0", *p)) out += *p++;
    while ((*p >= L'0' && *p <= L'9') || *p == L'*') out += *p++;
    if (*p == L'.') {
      out += *p++;
      while ((*p >= L'0' && *p <= L'9') || *p == L'*') out += *p++;
    }
    // A single l is left as it is for msvcrt to read as long.
    if (p[0] == L'l' && p[1] == L'l') {
      out += L"I64";
      p += 2;
    } else if (*p == L'j') {
      out += L"I64";
      ++p;
    } else if (*p == L'z' || *p == L't') {
      out += L'I';
      ++p;
    }
    // The conversion letter (or a prefix msvcrt knows) follows as plain text.
  }
  return out;
}

}  // namespace Utils

namespace Utils {

namespace {

// These characters end a user or password token when scanning back from '@'.
bool IsWordBreak(wchar_t c) {
  return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'"' || c == L'\'' ||
         c == L'<' || c == L'>' || c == L'(' || c == L')' || c == L'[' || c == L']' || c == L',' ||
         c == L';' || c == L'=' || c == L'/' || c == L'\\' || c == L'@';
}

bool IsDigits(const std::wstring& text, size_t from, size_t count) {
  if (from + count > text.size()) return false;
  for (size_t i = from; i < from + count; ++i) {
    if (text[i] < L'0' || text[i] > L'9') return false;
  }
  return true;
}

// The match ignores case; 25 is 6 for "setup-", 8 digits, 1 for '-', 6 digits and 4 for ".log".
bool IsSupportLogName(const std::wstring& name) {
  // setup-YYYYMMDD-HHMMSS.log
  if (name.size() != 25) return false;
  std::wstring lower = name;
  for (wchar_t& c : lower) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  return lower.compare(0, 6, L"setup-") == 0 && IsDigits(lower, 6, 8) && lower[14] == L'-' &&
         IsDigits(lower, 15, 6) && lower.compare(21, 4, L".log") == 0;
}

}  // namespace

std::wstring MaskCredentials(const std::wstring& line) {
  std::wstring out;
  size_t copied = 0;
  for (size_t at = line.find(L'@'); at != std::wstring::npos; at = line.find(L'@', at + 1)) {
    size_t start = at;
    while (start > copied && !IsWordBreak(line[start - 1])) --start;
    if (start == at) continue;
    const bool afterScheme = start >= 3 && line.compare(start - 3, 3, L"://") == 0;
    // npos compares larger than at, so a token with no ':' gives false here.
    const bool hasPassword = line.find(L':', start) < at;
    if (!afterScheme && !hasPassword) continue;
    out.append(line, copied, start - copied);
    out += L"***";
    // copied points at the '@', so the '@' and what follows stay in the output.
    copied = at;
  }
  // When nothing was masked, copied is still 0 and the line comes back as it was.
  if (copied == 0) return line;
  out.append(line, copied, std::wstring::npos);
  return out;
}

std::wstring SupportLogFileName(const LogTime& time) {
  wchar_t name[40];
  _snwprintf(name, 40, L"setup-%04u%02u%02u-%02u%02u%02u.log", time.year, time.month, time.day,
             time.hour, time.minute, time.second);
  // The name is terminated in case _snwprintf filled all 40 units without a terminator.
  name[39] = L'\0';
  return name;
}

std::vector<std::wstring> SupportLogsToDelete(std::vector<std::wstring> names, size_t keep) {
  std::vector<std::wstring> logs;
  for (auto& name : names) {
    // A name that does not match the pattern is never deleted.
    if (IsSupportLogName(name)) logs.push_back(std::move(name));
  }
  // The time is the same characters at the same places in every name.
  std::sort(logs.begin(), logs.end(), [](const std::wstring& a, const std::wstring& b) {
    // The 15 characters from index 6 are YYYYMMDD-HHMMSS, so the sort runs by time from oldest to
    // newest.
    return a.compare(6, 15, b, 6, 15) < 0;
  });
  if (logs.size() <= keep) return {};
  // Dropping the newest keep names leaves the oldest ones to delete. Example: with 7 logs and keep
  // 5, the 2 oldest are returned.
  logs.resize(logs.size() - keep);
  return logs;
}

}  // namespace Utils
