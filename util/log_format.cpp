#include "util/log_format.h"

#include <cstdio>
#include <cwchar>
#include <new>
#include <string>

// msvcrt's own entry points: in wide formats %s takes a wide string. The C99
// replacements that mingw-w64 may substitute for the standard names read %s
// as a narrow string, so the standard names are not used here.
extern "C" {
_CRTIMP int __cdecl _vscwprintf(const wchar_t* format, va_list args);
_CRTIMP int __cdecl _vsnwprintf(wchar_t* buffer, size_t count, const wchar_t* format,
                                va_list args);
}

namespace Utils {
namespace {
constexpr wchar_t kPrefixFormat[] = L"<P%05d><T%05d><%04d-%02d-%02d %02d:%02d:%02d.%03d>(%s)<%04d>: ";

// Formats the whole format (prefix arguments first, then the caller's) once
// to count and once to write.
int FormatTwice(const std::wstring& fullFormat, wchar_t* buffer, size_t count, ...) {
  va_list args;
  va_start(args, count);
  int result = buffer ? _vsnwprintf(buffer, count, fullFormat.c_str(), args)
                      : _vscwprintf(fullFormat.c_str(), args);
  va_end(args);
  return result;
}
}  // namespace

std::unique_ptr<wchar_t[]> FormatLogLine(uint32_t processId, uint32_t threadId,
                                         const LogTime& time, const wchar_t* label, int line,
                                         const wchar_t* format, va_list args, bool crlf) {
  // The prefix is formatted on its own and the message after it: the caller's
  // va_list cannot be combined with further leading arguments portably.
  const wchar_t* safeLabel = label ? label : L"";
  const std::wstring prefixFormat = kPrefixFormat;
  const int prefixLength =
      FormatTwice(prefixFormat, nullptr, 0, static_cast<int>(processId), static_cast<int>(threadId),
                  int{time.year}, int{time.month}, int{time.day}, int{time.hour}, int{time.minute},
                  int{time.second}, int{time.milliseconds}, safeLabel, line);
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
  FormatTwice(prefixFormat, buffer.get(), static_cast<size_t>(prefixLength) + 1,
              static_cast<int>(processId), static_cast<int>(threadId), int{time.year},
              int{time.month}, int{time.day}, int{time.hour}, int{time.minute}, int{time.second},
              int{time.milliseconds}, safeLabel, line);
  va_list writing;
  va_copy(writing, args);
  _vsnwprintf(buffer.get() + prefixLength, static_cast<size_t>(messageLength) + 1,
              messageFormat.c_str(), writing);
  va_end(writing);
  buffer[total] = L'\0';
  return buffer;
}

}  // namespace Utils
