#pragma once
// The pure half of the log writer: the line format and the label rule, apart
// from the clock, the ids and the output channel, so that tests can check a
// line for given ids and time.

#include <cstdarg>
#include <cstdint>
#include <memory>

namespace Utils {

struct LogTime {
  uint16_t year = 0;
  uint16_t month = 0;
  uint16_t day = 0;
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
  uint16_t milliseconds = 0;
};

// The zero-terminated line: prefix, message formatted with args (Microsoft
// wide printf conventions) and CR LF when crlf. Null when the text cannot be
// formatted or its buffer cannot be allocated. args is not consumed.
std::unique_ptr<wchar_t[]> FormatLogLine(uint32_t processId, uint32_t threadId, const LogTime& time,
                                         const wchar_t* label, int line, const wchar_t* format,
                                         va_list args, bool crlf);

}  // namespace Utils
