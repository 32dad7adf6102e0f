#pragma once
// Helpers shared by the installation tests: an event recorder, scoped
// environment variables, the stand-in program and small file helpers.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "download/downloader.h"
#include "tests/support/child_process.h"
#include "tests/support/event_log.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace insttest {

using namespace std::chrono_literals;

// One callback call; threadId records the sending thread for inspection but takes no part in
// comparison.
struct Event {
  int code = 0;
  double value = 0.0;
  std::wstring text;
  unsigned long threadId = 0;
};

// threadId is left out, so an expected list such as {{2003, 0.0, L""}} matches events sent from
// any thread; values are compared exactly.
inline bool operator==(const Event& a, const Event& b) {
  return a.code == b.code && a.value == b.value && a.text == b.text;
}

// gtest uses this to show events in failure messages, with the text converted to UTF-8.
inline void PrintTo(const Event& e, std::ostream* os) {
  *os << "{" << e.code << ", " << e.value << ", \"" << quillon_test::Utf8(e.text) << "\"}";
}

// Events from any thread; onEvent runs on the sending thread after recording.
class EventRecorder {
 public:
  std::function<void(const Event&)> onEvent;

  // The lambda captures this, so the recorder must outlive everything that holds the callback. A
  // null text is stored as "<null>" so that it never equals an empty text.
  InstallerEvent Callback() {
    return [this](int code, double value, const wchar_t* text) {
      Event event{code, value, text ? text : L"<null>", ::GetCurrentThreadId()};
      m_Log.Add(event);
      if (onEvent) onEvent(event);
    };
  }

  // Waits through the log for a matching event, 60 seconds by default.
  bool WaitFor(std::function<bool(const Event&)> match, std::chrono::milliseconds timeout = 60s) {
    return m_Log.WaitFor(timeout, match);
  }

  bool WaitForCode(std::initializer_list<int> codes, std::chrono::milliseconds timeout = 60s) {
    // The codes are copied into a vector that the predicate owns by value.
    std::vector<int> wanted(codes);
    return WaitFor(
        [wanted](const Event& e) {
          for (int code : wanted) {
            if (e.code == code) return true;
          }
          return false;
        },
        timeout);
  }

  // Returned by value: a snapshot that events arriving later do not change.
  std::vector<Event> Events() { return m_Log.Events(); }

  // Codes in order; with skipProgress, 1002, 2002 and 5002 left out.
  std::vector<int> Codes(bool skipProgress = true) {
    std::vector<int> codes;
    for (const Event& e : Events()) {
      // For example, events 2001, 2002, 2002, 2003 give {2001, 2003}.
      if (skipProgress && (e.code == 1002 || e.code == 2002 || e.code == 5002)) continue;
      codes.push_back(e.code);
    }
    return codes;
  }

  int Count(int code) {
    int count = 0;
    for (const Event& e : Events()) count += e.code == code ? 1 : 0;
    return count;
  }

  Event Find(int code) { return m_Log.Find(code); }

 private:
  quillon_test::EventLog<Event> m_Log;
};

// Sets an environment variable for the scope; child processes inherit it.
class ScopedEnv {
 public:
  // GetEnvironmentVariableW returns the length without the terminator when the value fits and the
  // size it needs otherwise, so only 1 to 32767 counts as a saved value. An unset or empty
  // variable is not saved and is removed at scope end.
  ScopedEnv(const wchar_t* name, const std::wstring& value) : m_Name(name) {
    wchar_t buffer[32768];
    const DWORD length = ::GetEnvironmentVariableW(name, buffer, 32768);
    m_Had = length > 0 && length < 32768;
    // An empty value removes the variable instead of setting it to empty, so passing L"" leaves
    // the child without it.
    if (m_Had) m_Old.assign(buffer, length);
    ::SetEnvironmentVariableW(name, value.empty() ? nullptr : value.c_str());
  }
  // Puts back the saved value, or removes the variable when none was saved.
  ~ScopedEnv() { ::SetEnvironmentVariableW(m_Name.c_str(), m_Had ? m_Old.c_str() : nullptr); }
  // A copy would restore the variable a second time.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::wstring m_Name;
  std::wstring m_Old;
  bool m_Had = false;
};

// The stand-in program of tests/standins, built beside the test programs.
inline std::wstring StandinPath() { return quillon_test::TestProgramDir() + L"QuillonStandin.exe"; }

// True for files and folders alike.
inline bool Exists(const std::wstring& path) {
  return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// No side file, part file or resume record of a download into package.
inline bool NothingOfTheDownloadLeft(const std::wstring& package) {
  // Each leftover is the package path plus a suffix, for example C:\d\p.exe.part.
  for (const wchar_t* suffix : {L".part", L"_0", L"_1", L".resume", L".resume.tmp"}) {
    if (Exists(package + suffix)) return false;
  }
  return true;
}

// Creates the folder with all missing parents.
inline void MakeFolders(const std::wstring& folder) {
  // The search starts at index 3 to skip a drive root: for C:\a\b the loop creates C:\a and the
  // last call creates C:\a\b. Failures for folders that already exist are ignored.
  for (size_t at = folder.find(L'\\', 3); at != std::wstring::npos;
       at = folder.find(L'\\', at + 1)) {
    ::CreateDirectoryW(folder.substr(0, at).c_str(), nullptr);
  }
  ::CreateDirectoryW(folder.c_str(), nullptr);
}

inline bool CopyStandin(const std::wstring& to) {
  // Creates the folder part of to, which must therefore contain a backslash.
  MakeFolders(to.substr(0, to.rfind(L'\\')));
  // FALSE lets the copy overwrite an existing target.
  return ::CopyFileW(StandinPath().c_str(), to.c_str(), FALSE) != FALSE;
}

// UTF-8 file as UTF-16 lines (the stand-ins' log).
inline std::vector<std::wstring> ReadUtf8Lines(const std::wstring& path) {
  std::vector<std::wstring> lines;
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return lines;
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  // Stops at end of file, where 0 bytes are read, or on a read error.
  while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
    bytes.append(buffer, got);
  ::CloseHandle(file);
  for (const std::string& line : quillon_test::SplitLines(bytes)) {
    // The first call only measures. An empty line measures 0 and stays empty, so &wide[0] is never
    // written.
    const int size =
        ::MultiByteToWideChar(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(size), L'\0');
    if (size > 0) {
      ::MultiByteToWideChar(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), &wide[0], size);
    }
    lines.push_back(wide);
  }
  return lines;
}

// Lines of the stand-ins' log: role, program path, command line.
struct StandinStart {
  std::wstring role;
  std::wstring program;
  std::wstring commandLine;
};

// Splits at the first two tabs; the command line keeps any later tabs, and lines with fewer than
// two tabs are skipped. For example, package<TAB>C:\p.exe<TAB>"C:\p.exe" /S gives role package,
// program C:\p.exe and the rest as the command line.
inline std::vector<StandinStart> ReadStandinLog(const std::wstring& path) {
  std::vector<StandinStart> starts;
  for (const std::wstring& line : ReadUtf8Lines(path)) {
    const size_t a = line.find(L'\t');
    const size_t b = a == std::wstring::npos ? a : line.find(L'\t', a + 1);
    if (b == std::wstring::npos) continue;
    starts.push_back({line.substr(0, a), line.substr(a + 1, b - a - 1), line.substr(b + 1)});
  }
  return starts;
}

}  // namespace insttest

namespace insttest {

using quillon_test::UnixPath;

}  // namespace insttest
