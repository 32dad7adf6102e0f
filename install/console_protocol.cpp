#include "install/console_protocol.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "install/install_events.h"
#include "util/text.h"

namespace install {
namespace {

// Every line is tried against up to 16 keys: compared in place, without a
// call into the C runtime per key.
template <size_t N>
bool StartsWith(const std::wstring& line, const wchar_t (&key)[N], std::wstring& rest) {
  constexpr size_t length = N - 1;
  if (line.size() < length) return false;
  for (size_t i = 0; i < length; ++i) {
    if (line[i] != key[i]) return false;
  }
  rest.assign(line, length, std::wstring::npos);
  return true;
}

// A text value as the protocol delivers it: up to the line's end (a CR
// included), "" when it is too long.
const std::wstring& TextValue(std::wstring& rest) {
  if (rest.size() > kMaxProtocolText) rest.clear();
  return rest;
}

bool IsProtocolSpace(wchar_t c) {
  return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\v' || c == L'\f';
}

}  // namespace

void ConsoleLineAssembler::Append(const char* data, size_t size) {
  // Drop what was taken before growing, so the buffer holds one line at most
  // plus this read.
  if (m_Start > 0) {
    m_Buffer.erase(0, m_Start);
    m_LineStart -= m_Start;
    m_Start = 0;
  }
  const char* const end = data + size;
  while (data < end) {
    if (m_Dropping) {
      // The rest of an overlong line, up to and with its line feed.
      const void* feed = std::memchr(data, '\n', static_cast<size_t>(end - data));
      if (!feed) return;
      data = static_cast<const char*>(feed) + 1;
      m_Dropping = false;
      m_LineStart = m_Buffer.size();
      continue;
    }
    const char* const lineEnd = static_cast<const char*>(
        std::memchr(data, '\n', static_cast<size_t>(end - data)));
    const char* const stop = lineEnd ? lineEnd + 1 : end;
    const size_t from = m_Buffer.size();
    m_Buffer.append(data, static_cast<size_t>(stop - data));
    if (std::memchr(m_Buffer.data() + from, 0, m_Buffer.size() - from)) {
      m_Buffer.erase(std::remove(m_Buffer.begin() + static_cast<std::ptrdiff_t>(from),
                                 m_Buffer.end(), '\0'),
                     m_Buffer.end());
    }
    data = stop;
    if (lineEnd) {
      // A complete line; TakeLine drops it when it is too long.
      m_LineStart = m_Buffer.size();
    } else if (m_Buffer.size() - m_LineStart > kMaxConsoleLine) {
      m_Buffer.resize(m_LineStart);
      m_Dropping = true;
      ++m_Dropped;
    }
  }
}

bool ConsoleLineAssembler::TakeLine(std::string& line) {
  for (;;) {
    const size_t end = m_Buffer.find('\n', m_Start);
    if (end == std::string::npos) return false;
    const size_t start = m_Start;
    m_Start = end + 1;
    if (end - start > kMaxConsoleLine) {
      ++m_Dropped;
      continue;
    }
    line.assign(m_Buffer, start, end - start);
    return true;
  }
}

bool ConsoleLineAssembler::TakeRemainder(std::string& line) {
  const bool any = !m_Dropping && m_Start < m_Buffer.size();
  if (any) line.assign(m_Buffer, m_Start, std::string::npos);
  m_Buffer.clear();
  m_Start = 0;
  m_LineStart = 0;
  m_Dropping = false;
  return any;
}

std::wstring TrimProtocolText(const std::wstring& text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && IsProtocolSpace(text[first])) ++first;
  while (last > first && IsProtocolSpace(text[last - 1])) --last;
  return text.substr(first, last - first);
}

// The usual "0.42": up to 15 digits without sign or exponent, converted as
// the C runtime would (both the digits and the power of ten are exact
// doubles, so one division rounds correctly), without its cost. False for
// anything else.
bool ReadPlainFraction(const std::wstring& text, double& value) {
  static const double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  size_t i = 0;
  int64_t digits = 0;
  int count = 0, decimals = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    const wchar_t c = text[i];
    if (c >= L'0' && c <= L'9') {
      if (++count > 15) return false;
      digits = digits * 10 + (c - L'0');
      if (point) ++decimals;
    } else if (c == L'.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (count == 0) return false;
  // Only the line's end may follow (a number in another form goes the long way).
  for (; i < text.size(); ++i) {
    if (!IsProtocolSpace(text[i])) return false;
  }
  value = static_cast<double>(digits) / kPowers[decimals];
  return true;
}

double ReadProgressValue(const std::wstring& text) {
  double value = 0.0;
  if (!ReadPlainFraction(text, value) && !Utils::ParseLeadingDouble(text, value)) return 0.0;
  if (std::isnan(value)) return 0.0;
  if (value < 0.0) return 0.0;
  if (value > 1.0) return 1.0;
  return value;
}

int ReadStartupStyle(const std::wstring& trimmed) {
  if (trimmed == L"AutoStartup") return 1;
  if (trimmed == L"UserStartup") return 2;
  return 0;  // "NonStartup" and anything else
}

int ReadPackageCodePage(const std::wstring& trimmed) {
  if (trimmed == L"UTF8") return 65001;
  if (trimmed == L"ACP") return 0;
  int32_t value = 0;
  if (!Utils::ParseLeadingInt(trimmed, value) || value < 1 || value > 65535) return 0;
  return static_cast<int>(value);
}

ConsoleProtocol::ConsoleProtocol(Speaker speaker, Sink sink, Decoder decoder)
    : m_Speaker(speaker), m_Sink(std::move(sink)), m_Decoder(std::move(decoder)) {}

void ConsoleProtocol::Reset() {
  m_Lines = ConsoleLineAssembler();
  m_CodePage = 0;
  m_Final = FinalEvent();
}

int ConsoleProtocol::Feed(const char* data, size_t size) {
  m_Lines.Append(data, size);
  int result = PARSE_NONE;
  std::string line;
  while (m_Lines.TakeLine(line)) {
    const int lineResult = ParseBytes(line);
    if (lineResult != PARSE_NONE) result = lineResult;
  }
  return result;
}

int ConsoleProtocol::Finish() {
  std::string line;
  return m_Lines.TakeRemainder(line) ? ParseBytes(line) : PARSE_NONE;
}

int ConsoleProtocol::ParseBytes(const std::string& bytes) {
  // Everything after the first final line is read and discarded.
  if (HasFinal() || bytes.empty()) return PARSE_NONE;
  // Lines are mostly plain ASCII, which UTF-8 and every ANSI code page keep
  // as it is: widened here, into a buffer that keeps its capacity.
  if (m_CodePage == 0 || m_CodePage == 65001) {
    bool ascii = true;
    for (char c : bytes) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
      m_Wide.assign(bytes.begin(), bytes.end());
      return ParseLine(m_Wide);
    }
  }
  std::wstring text = m_Decoder ? m_Decoder(bytes, m_CodePage) : std::wstring();
  // A code page the system cannot convert with would silence every later
  // line, a failure among them: fall back to the ANSI code page.
  if (text.empty() && m_CodePage != 0 && m_Decoder) text = m_Decoder(bytes, 0);
  return ParseLine(text);
}

int ConsoleProtocol::ParseText(const std::wstring& text) {
  int result = PARSE_NONE;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos) end = text.size();
    const int lineResult = ParseLine(text.substr(start, end - start));
    if (lineResult != PARSE_NONE) result = lineResult;
    start = end + 1;
  }
  return result;
}

int ConsoleProtocol::ParseLine(const std::wstring& line) {
  if (HasFinal()) return PARSE_NONE;
  return m_Speaker == Speaker::Package ? ParsePackageLine(line) : ParseUninstallerLine(line);
}

void ConsoleProtocol::Emit(int code, double value, const std::wstring& text) {
  if (m_Sink) m_Sink(code, value, text);
}

int ConsoleProtocol::SetFinal(int code, double value, const std::wstring& text, int result) {
  if (!HasFinal()) m_Final = FinalEvent{code, value, text};
  return result;
}

int ConsoleProtocol::ParsePackageLine(const std::wstring& line) {
  std::wstring rest;
  if (StartsWith(line, L"Progress=", rest)) {
    Emit(IST_CODE_PROGRESS, ReadProgressValue(rest), L"");
  } else if (StartsWith(line, L"InstPath=", rest)) {
    Emit(IST_INFO_INST_PATH, 0.0, TextValue(rest));
  } else if (StartsWith(line, L"State=", rest)) {
    const std::wstring state = TrimProtocolText(TextValue(rest));
    if (state == L"Success") return SetFinal(IST_CODE_SUCCESS, 0.0, L"", PARSE_SUCCESS);
    if (state == L"Fail") return SetFinal(IST_CODE_FAIL, 0.0, L"安装包安装失败", PARSE_FAIL);
  } else if (StartsWith(line, L"InstallVersion=", rest)) {
    // Consumed without an event.
  } else if (StartsWith(line, L"ExePath=", rest)) {
    Emit(IST_INFO_EXE_PATH, 0.0, TextValue(rest));
  } else if (StartsWith(line, L"StartExe=", rest)) {
    Emit(IST_INFO_EXE_PATH, 0.0, TextValue(rest));
  } else if (StartsWith(line, L"UninstExePath=", rest)) {
    Emit(IST_INFO_UNINST_EXE, 0.0, TextValue(rest));
  } else if (StartsWith(line, L"UninstExe=", rest)) {
    Emit(IST_INFO_UNINST_EXE, 0.0, TextValue(rest));
  } else if (StartsWith(line, L"UninstEp=", rest)) {
    Emit(IST_INFO_UNINST_EP, 0.0, TextValue(rest));
  } else if (StartsWith(line, L"Error=", rest)) {
    return SetFinal(IST_CODE_FAIL, 0.0, TextValue(rest), PARSE_FAIL);
  } else if (StartsWith(line, L"TopShowDetention=", rest) ||
             StartsWith(line, L"FinsihCloseDetention=", rest)) {
    const int code = line[0] == L'T' ? IST_INFO_TOP_SHOW : IST_INFO_FINISH_CLOSE;
    int32_t milliseconds = 0;
    if (!Utils::ParseLeadingInt(rest, milliseconds)) milliseconds = 0;
    // A negative delay would become a 49-day timer: no event, so the window
    // keeps its default.
    if (milliseconds >= 0) Emit(code, static_cast<double>(milliseconds), L"");
  } else if (StartsWith(line, L"StartUrl=", rest)) {
    Emit(IST_INFO_START_URL, 0.0, TextValue(rest));
  } else if (StartsWith(line, L"StartupStyle=", rest)) {
    Emit(IST_INFO_STARTUP_STYLE, ReadStartupStyle(TrimProtocolText(TextValue(rest))), L"");
  } else if (StartsWith(line, L"Encode=", rest)) {
    m_CodePage = ReadPackageCodePage(TrimProtocolText(TextValue(rest)));
  } else if (StartsWith(line, L"Message=", rest)) {
    Emit(IST_INFO_MESSAGE, 0.0, TextValue(rest));
  }
  return PARSE_NONE;
}

int ConsoleProtocol::ParseUninstallerLine(const std::wstring& line) {
  std::wstring rest;
  if (StartsWith(line, L"Progress=", rest)) {
    Emit(UNIST_CODE_PROGRESS, ReadProgressValue(rest), L"");
  } else if (StartsWith(line, L"Error=", rest)) {
    return SetFinal(UNIST_CODE_ERROR, 0.0, TextValue(rest), PARSE_FAIL);
  } else if (StartsWith(line, L"State=", rest)) {
    const std::wstring state = TrimProtocolText(TextValue(rest));
    if (state == L"Success") return SetFinal(UNIST_CODE_SUCCESS, 0.0, L"", PARSE_SUCCESS);
    if (state == L"Fail") {
      return SetFinal(UNIST_CODE_ERROR, 0.0, L"安装包卸载失败", PARSE_FAIL);
    }
  } else if (StartsWith(line, L"Encode=", rest)) {
    m_CodePage = TrimProtocolText(TextValue(rest)) == L"UTF8" ? 65001 : 0;
  }
  return PARSE_NONE;
}

}  // namespace install
