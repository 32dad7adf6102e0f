#pragma once
// The diagnostic log: one line of wide text per call on the debugger output
// channel. Every line starts with the fixed prefix
//   <P%05d><T%05d><%04d-%02d-%02d %02d:%02d:%02d.%03d>(%s)<%04d>:
// (process, thread, local time, label, source line). Any thread may write at
// any time; one line is always one output call.
//
// Message formats follow the Microsoft wide printf conventions: %s takes a
// wide string, %d/%ld/%lld/%llu/%zu/%f/%% as usual (the 64-bit and size_t
// prefixes reach msvcrt as I64 and I, which every version reads). Narrow texts must be converted to
// wide text (system ANSI code page) before they are passed.
// util/log_format.h holds the line format without the clock and the ids.
// Credentials in a line are masked; util/log_file.h sends every line to the
// support log file as well.

#include <string>

// The line is prefix + format, with nothing appended.
void DebugLog(const wchar_t* label, int line, const wchar_t* format, ...);
// The line is prefix + format + CR LF.
void DebugLogLine(const wchar_t* label, int line, const wchar_t* format, ...);

namespace Utils {
// "int CurlClient::Start()" -> L"CurlClient::Start": the qualified function name
// out of the compiler's pretty function text, used as the log label.
std::wstring LogLabelFromSignature(const char* prettyFunction);
}  // namespace Utils

// The macros supply the label (qualified name of the calling function) and the line.
#define QUILLON_LOG_LABEL_()                                                  \
  ([](const char* pretty) -> const wchar_t* {                                 \
    static const std::wstring label = ::Utils::LogLabelFromSignature(pretty); \
    return label.c_str();                                                     \
  }(__PRETTY_FUNCTION__))
#define DEBUG_LOG(...) ::DebugLog(QUILLON_LOG_LABEL_(), __LINE__, __VA_ARGS__)
#define DEBUG_LOG_LINE(...) ::DebugLogLine(QUILLON_LOG_LABEL_(), __LINE__, __VA_ARGS__)
