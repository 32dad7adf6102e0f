/*
 * Backs the app tests' helpers with Win32 calls. TempDir names its folder from the temporary path,
 * the process id and a process-wide counter, and its destructor removes the folder through
 * DeleteTree. WriteUtf16File writes a byte-order mark and the raw UTF-16 text, and FakeSystemFacts
 * reports the chosen version numbers. RunProcess sends a child's standard output into a pipe,
 * waits for the child to end and only then reads the pipe.
 */
#include "tests/app/test_support.h"

#include <windows.h>

#include <atomic>

#include "util/scoped_resource.h"

namespace app_test {
namespace {

// Adapts find handles to ScopedResource: their empty value is INVALID_HANDLE_VALUE rather than
// null, and FindClose releases them.
struct FindTraits {
  static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
  static bool IsValid(HANDLE h) { return h != INVALID_HANDLE_VALUE; }
  static void Close(HANDLE h) { ::FindClose(h); }
};

// folder must end in a backslash, since names are appended to it directly. Read-only files have
// their attributes cleared before deletion, and no failure is reported.
void DeleteTree(const std::wstring& folder) {
  WIN32_FIND_DATAW entry;
  Utils::ScopedResource<HANDLE, FindTraits> find(FindFirstFileW((folder + L"*").c_str(), &entry));
  if (find) {
    do {
      const std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = folder + name;
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        DeleteTree(path + L"\\");
      } else {
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(find.Get(), &entry));
  }
  // RemoveDirectoryW removes only an empty folder, so a file that could not be deleted leaves the
  // folder in place.
  find.Reset();
  RemoveDirectoryW(folder.c_str());
}

// The quoting that both CommandLineToArgvW and the C runtime undo.
std::wstring QuoteArg(const std::wstring& element) {
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : element) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(backslashes * 2, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

}  // namespace

TempDir::TempDir() {
  // The counter is shared by every TempDir of the process. CreateDirectoryW fails on an existing
  // name, so the next number is tried; after 100 failures m_Path stays empty and the destructor
  // deletes nothing.
  static std::atomic<unsigned> counter{0};
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  for (int attempt = 0; attempt < 100 && m_Path.empty(); ++attempt) {
    const std::wstring candidate = std::wstring(temp) + L"quillon-app-test-" +
                                   std::to_wstring(GetCurrentProcessId()) + L"-" +
                                   std::to_wstring(counter++) + L"\\";
    if (CreateDirectoryW(candidate.c_str(), nullptr)) m_Path = candidate;
  }
}

TempDir::~TempDir() {
  if (!m_Path.empty()) DeleteTree(m_Path);
}

void WriteUtf16File(const std::wstring& path, const std::wstring& text) {
  Utils::ScopedHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
  // U+FEFF stored as a wchar_t gives the bytes FF FE, the little-endian mark. The byte count is
  // twice the character count.
  const std::wstring bytes = L"\xFEFF" + text;
  DWORD written = 0;
  WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size() * sizeof(wchar_t)), &written,
            nullptr);
}

Utils::NtVersionNumbers FakeSystemFacts::QueryNtVersion() {
  Utils::NtVersionNumbers numbers;
  numbers.libraryLoaded = true;
  numbers.functionFound = true;
  numbers.major = m_Major;
  numbers.minor = m_Minor;
  // The flags say the numbers were read; only major and minor come from the constructor, and the
  // build is always 1000.
  numbers.build = 1000;
  return numbers;
}

ProcessResult RunProcess(const std::wstring& program, const std::vector<std::wstring>& args,
                         uint32_t timeoutMs) {
  ProcessResult result;
  SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
  Utils::ScopedHandle readEnd;
  Utils::ScopedHandle writeEnd;
  // Large enough for the whole output, so the child never waits for the reader.
  if (!CreatePipe(readEnd.Put(), writeEnd.Put(), &inheritable, 1 << 20)) return result;
  SetHandleInformation(readEnd.Get(), HANDLE_FLAG_INHERIT, 0);

  std::wstring commandLine = QuoteArg(program);
  for (const std::wstring& arg : args) commandLine += L" " + QuoteArg(arg);

  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = writeEnd.Get();
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info = {};
  // Handle inheritance must be on for the child to receive the pipe's write end.
  if (!CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &info)) {
    return result;
  }
  Utils::ScopedHandle process(info.hProcess);
  Utils::ScopedHandle thread(info.hThread);
  result.started = true;
  // Dropping the parent's copy of the write end leaves only the child's, so the reads end once the
  // child has exited.
  writeEnd.Reset();

  // A child past the limit is ended and waited for up to 5 seconds. The result then has started
  // set, finished false and no output.
  if (WaitForSingleObject(process.Get(), timeoutMs) != WAIT_OBJECT_0) {
    TerminateProcess(process.Get(), 1);
    WaitForSingleObject(process.Get(), 5000);
    return result;
  }
  result.finished = true;
  DWORD exitCode = 0;
  GetExitCodeProcess(process.Get(), &exitCode);
  result.exitCode = exitCode;

  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(readEnd.Get(), buffer, sizeof(buffer), &got, nullptr) && got > 0) {
    result.output.append(buffer, got);
  }
  return result;
}

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size > 0 ? static_cast<int>(text.size()) : 0,
                      &bytes[0], size, nullptr, nullptr);
  return bytes;
}

}  // namespace app_test
