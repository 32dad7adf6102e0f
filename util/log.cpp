/*
 * Writes one diagnostic line. The local time and the process and thread ids are put into a LogTime
 * and formatted together with the caller's message. The credential-masked text then goes to the
 * debugger output and to the support log file. The two entry points differ only in whether CR LF
 * is appended.
 */
#include "util/log.h"

#include <windows.h>

#include <cstdarg>

#include "util/log_file.h"
#include "util/log_format.h"

namespace {

void WriteLine(const wchar_t* label, int line, const wchar_t* format, va_list args, bool crlf) {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  Utils::LogTime time;
  time.year = now.wYear;
  time.month = now.wMonth;
  time.day = now.wDay;
  time.hour = now.wHour;
  time.minute = now.wMinute;
  time.second = now.wSecond;
  time.milliseconds = now.wMilliseconds;
  auto text = Utils::FormatLogLine(::GetCurrentProcessId(), ::GetCurrentThreadId(), time, label,
                                   line, format, args, crlf);
  // A formatting or allocation failure drops the line without any output.
  if (!text) return;
  // No credential leaves the process through the log, whichever output.
  const std::wstring masked = Utils::MaskCredentials(text.get());
  ::OutputDebugStringW(masked.c_str());
  Utils::WriteLogFileLine(masked.c_str());
}

}  // namespace

void DebugLog(const wchar_t* label, int line, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  // args is fully consumed inside WriteLine before va_end ends it here.
  WriteLine(label, line, format, args, false);
  va_end(args);
}

void DebugLogLine(const wchar_t* label, int line, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  WriteLine(label, line, format, args, true);
  va_end(args);
}
