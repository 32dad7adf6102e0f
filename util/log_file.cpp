#include "util/log_file.h"

#include <windows.h>

#include <cwchar>
#include <mutex>
#include <vector>

#include "util/log_format.h"
#include "util/scoped_resource.h"
#include "util/system_probes.h"

namespace Utils {
namespace {

struct LogFileState {
  std::mutex lock;
  ScopedHandle file;
  std::wstring path;
};

// Never destroyed: lines may be logged by threads still running while the
// process's static objects go away.
LogFileState& State() {
  static LogFileState* state = new LogFileState;
  return *state;
}

void DeleteOldLogs(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileW((folder + L"setup-*.log").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  for (const auto& name : SupportLogsToDelete(names, kSupportLogsKept)) {
    ::DeleteFileW((folder + name).c_str());
  }
}

}  // namespace

std::wstring SupportLogFolder() {
  wchar_t temp[MAX_PATH + 2] = {};
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
  if (length == 0 || length > MAX_PATH + 1) return std::wstring();
  std::wstring folder(temp, length);
  if (folder.back() != L'\\') folder += L'\\';
  return folder + L"Quillon\\";
}

std::wstring StartLogFile(const std::wstring& path) {
  std::wstring target = path;
  std::wstring defaultFolder;
  if (target.empty()) {
    defaultFolder = SupportLogFolder();
    if (defaultFolder.empty()) return std::wstring();
    ::CreateDirectoryW(defaultFolder.c_str(), nullptr);
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    LogTime time;
    time.year = now.wYear;
    time.month = now.wMonth;
    time.day = now.wDay;
    time.hour = now.wHour;
    time.minute = now.wMinute;
    time.second = now.wSecond;
    target = defaultFolder + SupportLogFileName(time);
  }
  // Shared for reading and writing: support staff open it while the
  // installer runs, and a second instance started in the same second appends.
  ScopedHandle file(::CreateFileW(target.c_str(), FILE_APPEND_DATA,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::wstring();
  wchar_t full[MAX_PATH * 4];
  const DWORD length = ::GetFullPathNameW(target.c_str(), MAX_PATH * 4, full, nullptr);
  if (length > 0 && length < MAX_PATH * 4) target.assign(full, length);
  {
    LogFileState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.file = std::move(file);
    state.path = target;
  }
  // After the new file exists, so that it counts among the five.
  if (!defaultFolder.empty()) DeleteOldLogs(defaultFolder);
  return target;
}

std::wstring LogFilePath() {
  LogFileState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  return state.path;
}

void StopLogFile() {
  LogFileState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.file.Reset();
  state.path.clear();
}

void WriteLogFileLine(const wchar_t* line) {
  if (!line) return;
  LogFileState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  if (!state.file) return;
  std::string bytes = WideToMultiByte(line, CP_UTF8);
  if (bytes.empty() || bytes.back() != '\n') bytes += "\r\n";
  // One WriteFile per line: the system has the line once this returns, so a
  // crash of the process right after it loses nothing.
  DWORD written = 0;
  ::WriteFile(state.file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

}  // namespace Utils
