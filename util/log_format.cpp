#include "util/log_format.h"

#include <cstdio>
#include <cwchar>
#include <new>
#include <string>

// _vscwprintf / _vsnwprintf are msvcrt's own entry points: in wide formats %s
// takes a wide string. The C99 replacements that mingw-w64 substitutes for the
// standard names (vswprintf, ...) read %s as a narrow string.

namespace Utils {
namespace {

constexpr wchar_t kPrefixFormat[] =
    L"<P%05d><T%05d><%04d-%02d-%02d %02d:%02d:%02d.%03d>(%s)<%04d>: ";

// Counts the formatted length when buffer is null, otherwise writes at most
// count units including the terminator.
int FormatInto(wchar_t* buffer, size_t count, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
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
  const int prefixLength = FormatPrefix(nullptr, 0, processId, threadId, time, safeLabel, line);
  if (prefixLength < 0) return nullptr;

  std::wstring messageFormat = format ? format : L"";
  if (crlf) messageFormat += L"\r\n";
  va_list counting;
  va_copy(counting, args);
  const int messageLength = _vscwprintf(messageFormat.c_str(), counting);
  va_end(counting);
  if (messageLength < 0) return nullptr;

  const size_t total = static_cast<size_t>(prefixLength) + static_cast<size_t>(messageLength);
  std::unique_ptr<wchar_t[]> buffer(new (std::nothrow) wchar_t[total + 2]);
  if (!buffer) return nullptr;
  FormatPrefix(buffer.get(), static_cast<size_t>(prefixLength) + 1, processId, threadId, time,
               safeLabel, line);
  va_list writing;
  va_copy(writing, args);
  _vsnwprintf(buffer.get() + prefixLength, static_cast<size_t>(messageLength) + 1,
              messageFormat.c_str(), writing);
  va_end(writing);
  buffer[total] = L'\0';
  return buffer;
}

}  // namespace Utils
