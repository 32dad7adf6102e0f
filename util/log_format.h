#pragma once
// The pure half of the log writer: the line format and the label rule, apart
// from the clock, the ids and the output channel, so that tests can check a
// line for given ids and time.

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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
// wide printf conventions, also "%lld"/"%llu"/"%zu", see MsvcrtFormat) and
// CR LF when crlf. Null when the text cannot be
// formatted or its buffer cannot be allocated. args is not consumed.
std::unique_ptr<wchar_t[]> FormatLogLine(uint32_t processId, uint32_t threadId, const LogTime& time,
                                         const wchar_t* label, int line, const wchar_t* format,
                                         va_list args, bool crlf);

// The message format as every msvcrt.dll reads it: the C99 size prefixes
// that older ones do not know written in Microsoft's spelling ("ll" and "j"
// as "I64", "z" and "t" as "I"); everything else unchanged. An unknown prefix
// would make msvcrt read a 64-bit argument as 32 bits, and every argument
// after it (a string pointer) from the wrong place.
std::wstring MsvcrtFormat(const wchar_t* format);

// The line with credentials replaced by "***", so that no log holds one: the
// user information of an address ("scheme://user:password@host",
// "scheme://user@host") and a "user:password@host" setting such as a proxy.
// An "@" without a ":" before it in its word (a mail address) stays.
std::wstring MaskCredentials(const std::wstring& line);

// The support log's default file name for a local time:
// "setup-YYYYMMDD-HHMMSS.log".
std::wstring SupportLogFileName(const LogTime& time);

// Of the file names in a folder, the support logs ("setup-" 8 digits "-"
// 6 digits ".log", any case) to delete so that the newest keep remain; the
// names sort by their time.
std::vector<std::wstring> SupportLogsToDelete(std::vector<std::wstring> names, size_t keep);

}  // namespace Utils
