#pragma once
// The console protocol that the package and the uninstaller speak: lines of
// the form Key=Value on the child's standard output. Needs no Windows call:
// the byte-to-text decoding is handed in.
//
// Lines are assembled across reads (a line cut between two reads is parsed
// once, whole), decoded with the code page in force when the line is complete
// (an "Encode=" line applies from the next line on), and parsed. Ordinary
// events go to the sink at once; the first final line (State=Success,
// State=Fail, Error=) is kept as the final event, and every line after it is
// read and discarded. The runner sends the final event once the child has
// ended, so a runner sends at most one.

#include <cstddef>
#include <functional>
#include <string>

namespace install {

enum ParseResult {
  PARSE_NONE = 0,
  PARSE_SUCCESS = 1,  // State=Success
  PARSE_FAIL = 1000,  // State=Fail or Error=
};

// Text values longer than this are delivered as "".
constexpr size_t kMaxProtocolText = 771;

// The longest line kept, in bytes without its line feed. A longer one (a
// package that only ever returns the carriage, or writes binary output) is
// dropped whole, and reading goes on after its line feed.
constexpr size_t kMaxConsoleLine = 64 * 1024;

// Splits a byte stream into lines at line feeds; the bytes after the last
// line feed wait for the next read. A carriage return before the line feed
// stays at the end of its line. Zero bytes are dropped, each on its own.
// The buffer never holds more than one line of kMaxConsoleLine bytes beyond
// the complete lines of the last read.
class ConsoleLineAssembler {
 public:
  // One read.
  void Append(const char* data, size_t size);
  // The next complete line, without its line feed.
  bool TakeLine(std::string& line);
  // At the end of the output: the last line when it had no line feed.
  bool TakeRemainder(std::string& line);

  // Lines dropped for their length so far.
  size_t DroppedLines() const { return m_Dropped; }
  // Bytes held (tests).
  size_t BufferedBytes() const { return m_Buffer.size() - m_Start; }

 private:
  std::string m_Buffer;
  size_t m_Start = 0;
  // Where the unfinished line at the end of the buffer begins.
  size_t m_LineStart = 0;
  // The unfinished line was too long: its bytes are dropped up to its end.
  bool m_Dropping = false;
  size_t m_Dropped = 0;
};

class ConsoleProtocol {
 public:
  enum class Speaker { Package, Uninstaller };
  // (code, value, text); called on the thread that feeds the protocol.
  using Sink = std::function<void(int code, double value, const std::wstring& text)>;
  // Bytes in a code page (0 = the system ANSI code page, 65001 = UTF-8) to
  // UTF-16; "" when they cannot be converted.
  using Decoder = std::function<std::wstring(const std::string& bytes, int codePage)>;

  struct FinalEvent {
    int code = 0;  // 0: none seen
    double value = 0.0;
    std::wstring text;
  };

  ConsoleProtocol(Speaker speaker, Sink sink, Decoder decoder);

  // Back to the state of a new child: code page 0, no final event, no
  // pending bytes.
  void Reset();

  // One read of the child's output; parses the lines it completes. Returns
  // the result of the last State or Error line among them (PARSE_NONE if
  // none).
  int Feed(const char* data, size_t size);
  // The output has ended: parses a last line that had no line feed.
  int Finish();

  // Parses decoded text, split into lines at line feeds.
  int ParseText(const std::wstring& text);
  int ParseLine(const std::wstring& line);

  int CodePage() const { return m_CodePage; }
  // Lines dropped for their length (kMaxConsoleLine) since the last Reset.
  size_t DroppedLines() const { return m_Lines.DroppedLines(); }
  const FinalEvent& Final() const { return m_Final; }
  bool HasFinal() const { return m_Final.code != 0; }

 private:
  int ParseBytes(const std::string& bytes);
  int ParsePackageLine(const std::wstring& line);
  int ParseUninstallerLine(const std::wstring& line);
  void Emit(int code, double value, const std::wstring& text);
  int SetFinal(int code, double value, const std::wstring& text, int result);

  Speaker m_Speaker;
  Sink m_Sink;
  Decoder m_Decoder;
  ConsoleLineAssembler m_Lines;
  int m_CodePage = 0;
  FinalEvent m_Final;
  std::wstring m_Wide;  // the current line, when plain ASCII
};

// Protocol values, exposed for the tests.
// "Progress=" number: a fraction clamped into 0..1; 0 when unreadable.
double ReadProgressValue(const std::wstring& text);
// "StartupStyle=": 1 AutoStartup, 2 UserStartup, 0 anything else.
int ReadStartupStyle(const std::wstring& trimmed);
// The package's "Encode=": 65001 for UTF8, 0 for ACP, else the decimal code
// page (1..65535), 0 when it is not one.
int ReadPackageCodePage(const std::wstring& trimmed);
// White space (blank, tab, CR, LF, vertical tab, form feed) removed at both ends.
std::wstring TrimProtocolText(const std::wstring& text);

}  // namespace install
