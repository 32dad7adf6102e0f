#pragma once
// The support log: every diagnostic line (util/log.h) also goes to a file,
// UTF-8 without a byte-order mark, with the same prefix, each line written
// through to the system as it is logged so that a crash loses nothing logged
// before it. Credentials are masked in both outputs (MaskCredentials).

#include <string>

namespace Utils {

// How many support logs the default folder keeps, the new one included.
constexpr size_t kSupportLogsKept = 5;

// Starts writing the log to path, appending when the file exists. An empty
// path gives the default "%TEMP%\Quillon\setup-YYYYMMDD-HHMMSS.log" (local
// time; the folder is created) and deletes the oldest support logs there
// beyond the newest five. The folder of a given path must exist. Returns the
// full path of the file, or "" when it cannot be opened (the debugger output
// goes on regardless). A second call switches to the new file.
// Call it on the main thread at start-up, before the workers start;
// QuillonSetup passes the -log option (InstallerConfig::LogPath).
std::wstring StartLogFile(const std::wstring& path);

// The file the log goes to, "" when none. Any thread.
std::wstring LogFilePath();

// Closes the file; later lines go to the debugger output only. Any thread.
void StopLogFile();

// The default folder with a trailing backslash: "%TEMP%\Quillon\".
std::wstring SupportLogFolder();

// Appends one formatted (and masked) line, converted to UTF-8; a line that
// does not end in a line break gets CR LF. For the log writer.
void WriteLogFileLine(const wchar_t* line);

}  // namespace Utils
