// DbgCapture.exe [--show-thread-names] [--pass-thread-names] COMMAND [ARGS...]
//
// Runs COMMAND as a debugged child and writes every debug-output string that
// it produces to standard output as UTF-8, exactly as received; a string that
// does not end in a line feed is followed by one, so that two strings never
// merge. The child shares this program's standard output and error. The exit
// code is the child's.
//
// --show-thread-names  writes each thread-naming notice to standard error as
//                      `dbgcapture: thread <id> named "<name>"`.
// --pass-thread-names  answers naming notices as not handled, the way a
//                      debugger that ignores the convention does, so that the
//                      child's own handling is exercised.
// Exit codes of its own: 2 for bad usage, 3 when the child cannot start.

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "util/command_line_quote.h"
#include "util/scoped_resource.h"
#include "util/system_probes.h"

namespace {

constexpr DWORD kSetThreadNameException = 0x406D1388;
constexpr size_t kMaxStringBytes = 1 << 20;

void WriteRaw(HANDLE out, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD written = 0;
    if (!::WriteFile(out, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &written,
                     nullptr) ||
        written == 0) {
      return;
    }
    done += written;
  }
}

// Reads a zero-terminated string of 1- or 2-byte units out of the child. The
// reported length is only a hint (16 bits, and its unit differs between
// systems), so the read goes page by page up to the terminator.
std::string ReadChildString(HANDLE process, const void* address, size_t unitSize) {
  std::string bytes;
  auto at = reinterpret_cast<uintptr_t>(address);
  while (bytes.size() < kMaxStringBytes) {
    const uintptr_t pageEnd = (at | 0xFFF) + 1;
    char chunk[4096];
    const size_t want = pageEnd - at;
    SIZE_T got = 0;
    if (!::ReadProcessMemory(process, reinterpret_cast<const void*>(at), chunk, want, &got) ||
        got == 0) {
      break;
    }
    for (size_t i = 0; i + unitSize <= got; i += unitSize) {
      bool zero = true;
      for (size_t k = 0; k < unitSize; ++k) zero = zero && chunk[i + k] == 0;
      if (zero) return bytes;
      bytes.append(chunk + i, unitSize);
    }
    at += got;
  }
  return bytes;
}

std::string DebugStringAsUtf8(HANDLE process, const OUTPUT_DEBUG_STRING_INFO& info) {
  if (info.fUnicode) {
    const std::string raw = ReadChildString(process, info.lpDebugStringData, 2);
    std::wstring wide(raw.size() / 2, L'\0');
    if (!raw.empty()) memcpy(&wide[0], raw.data(), wide.size() * 2);
    return Utils::WideToMultiByte(wide, CP_UTF8);
  }
  // Narrow strings are in the system ANSI code page (under Wine even those
  // that the child wrote as wide text).
  const std::string raw = ReadChildString(process, info.lpDebugStringData, 1);
  return Utils::WideToMultiByte(Utils::MultiByteToWide(raw, CP_ACP), CP_UTF8);
}

struct Options {
  bool showThreadNames = false;
  bool passThreadNames = false;
  std::vector<std::wstring> command;
};

bool ParseOptions(int argc, wchar_t** argv, Options& options) {
  int i = 1;
  for (; i < argc; ++i) {
    const std::wstring arg = argv[i];
    if (arg == L"--show-thread-names") {
      options.showThreadNames = true;
    } else if (arg == L"--pass-thread-names") {
      options.passThreadNames = true;
    } else {
      break;
    }
  }
  for (; i < argc; ++i) options.command.emplace_back(argv[i]);
  return !options.command.empty();
}

DWORD RunDebugLoop(HANDLE process, const Options& options) {
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
  bool initialBreakpointSeen = false;
  for (;;) {
    DEBUG_EVENT event{};
    if (!::WaitForDebugEvent(&event, INFINITE)) break;
    DWORD status = DBG_CONTINUE;
    switch (event.dwDebugEventCode) {
      case CREATE_PROCESS_DEBUG_EVENT:
        if (event.u.CreateProcessInfo.hFile) ::CloseHandle(event.u.CreateProcessInfo.hFile);
        break;
      case LOAD_DLL_DEBUG_EVENT:
        if (event.u.LoadDll.hFile) ::CloseHandle(event.u.LoadDll.hFile);
        break;
      case OUTPUT_DEBUG_STRING_EVENT: {
        std::string text = DebugStringAsUtf8(process, event.u.DebugString);
        if (text.empty() || text.back() != '\n') text.push_back('\n');
        WriteRaw(out, text);
        break;
      }
      case EXCEPTION_DEBUG_EVENT: {
        const EXCEPTION_RECORD& record = event.u.Exception.ExceptionRecord;
        if (record.ExceptionCode == EXCEPTION_BREAKPOINT && !initialBreakpointSeen) {
          initialBreakpointSeen = true;
        } else if (record.ExceptionCode == kSetThreadNameException &&
                   record.NumberParameters >= 3 && record.ExceptionInformation[0] == 0x1000) {
          if (options.showThreadNames) {
            const std::string name = Utils::WideToMultiByte(
                Utils::MultiByteToWide(
                    ReadChildString(
                        process, reinterpret_cast<const void*>(record.ExceptionInformation[1]), 1),
                    CP_ACP),
                CP_UTF8);
            WriteRaw(err, "dbgcapture: thread " +
                              std::to_string(
                                  static_cast<unsigned long>(record.ExceptionInformation[2])) +
                              " named \"" + name + "\"\n");
          }
          if (options.passThreadNames) status = DBG_EXCEPTION_NOT_HANDLED;
        } else {
          status = DBG_EXCEPTION_NOT_HANDLED;
        }
        break;
      }
      default:
        break;
    }
    const bool exited = event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT;
    ::ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
    if (exited) break;
  }
  ::WaitForSingleObject(process, INFINITE);
  DWORD exitCode = 0;
  ::GetExitCodeProcess(process, &exitCode);
  return exitCode;
}

void MakeInheritable(HANDLE handle) {
  if (handle && handle != INVALID_HANDLE_VALUE) {
    ::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fputs(
        "usage: DbgCapture.exe [--show-thread-names] [--pass-thread-names] COMMAND [ARGS...]\n",
        stderr);
    return 2;
  }
  std::wstring commandLine;
  if (!Utils::BuildCommandLine(options.command, commandLine)) {
    std::fputs("dbgcapture: the program name must not contain a double quote\n", stderr);
    return 2;
  }

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  MakeInheritable(startup.hStdInput);
  MakeInheritable(startup.hStdOutput);
  MakeInheritable(startup.hStdError);

  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, TRUE, DEBUG_ONLY_THIS_PROCESS,
                        nullptr, nullptr, &startup, &info)) {
    std::fprintf(stderr, "dbgcapture: cannot start the program (error %lu)\n",
                 static_cast<unsigned long>(::GetLastError()));
    return 3;
  }
  Utils::ScopedHandle process(info.hProcess);
  Utils::ScopedHandle thread(info.hThread);
  return static_cast<int>(RunDebugLoop(process.Get(), options));
}
