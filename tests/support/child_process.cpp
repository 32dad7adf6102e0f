/*
 * Starts helper programs with their standard output and error captured through pipes, and supplies
 * a few facts about the test run. RunChild quotes the program and its arguments into one command
 * line and gives the child the write ends of two pipes. It then loops: it drains both pipes
 * without blocking and watches for the child's exit, the terminate predicate or the timeout. It
 * stops once both pipes are closed or a short grace period after the exit has passed. TestBed
 * reads the bed name from the environment, DebuggingUnavailableReason is built on it, and
 * SplitLines cuts captured output into lines.
 */
#include "tests/support/child_process.h"

#include <windows.h>

#include "util/command_line_quote.h"
#include "util/scoped_resource.h"

namespace quillon_test {
namespace {

// Takes whatever the pipe holds now without blocking; false once every writer
// has closed it.
bool Drain(HANDLE pipe, std::string& into) {
  for (;;) {
    DWORD available = 0;
    // PeekNamedPipe fails once no write end is left open, and that failure is the false result;
    // any other failure is read the same way.
    if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return false;
    if (available == 0) return true;
    char buffer[4096];
    DWORD got = 0;
    // Asking for no more than is available keeps ReadFile from blocking; 10000 pending bytes, for
    // example, are taken as 4096, 4096 and 1808 over three turns.
    const DWORD want = available < sizeof(buffer) ? available : sizeof(buffer);
    if (!::ReadFile(pipe, buffer, want, &got, nullptr)) return false;
    into.append(buffer, got);
  }
}

}  // namespace

std::wstring TestProgramDir() {
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring dir = path;
  // Adding one keeps the backslash; with no backslash, npos plus one wraps to 0 and the result is
  // empty.
  return dir.substr(0, dir.rfind(L'\\') + 1);
}

ChildResult RunChild(const std::wstring& program, const std::vector<std::wstring>& arguments,
                     unsigned timeoutMs, const std::function<bool()>& terminateWhen) {
  ChildResult result;
  std::vector<std::wstring> all{program};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::wstring commandLine;
  // The program is quoted as the first element, so the child sees it as its own argv[0]; a quoting
  // failure returns with started still false.
  if (!Utils::BuildCommandLine(all, commandLine)) return result;

  // Both pipes are made inheritable, and the read ends are then excluded, so the child inherits
  // only the write ends.
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  Utils::ScopedHandle outRead, outWrite, errRead, errWrite;
  if (!::CreatePipe(outRead.Put(), outWrite.Put(), &inherit, 0) ||
      !::CreatePipe(errRead.Put(), errWrite.Put(), &inherit, 0)) {
    return result;
  }
  ::SetHandleInformation(outRead.Get(), HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(errRead.Get(), HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = outWrite.Get();
  startup.hStdError = errWrite.Get();
  PROCESS_INFORMATION info{};
  // Passing TRUE for handle inheritance is what hands the write ends to the child.
  if (!::CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr,
                        nullptr, &startup, &info)) {
    return result;
  }
  result.started = true;
  Utils::ScopedHandle process(info.hProcess);
  Utils::ScopedHandle thread(info.hThread);
  // Only the child may hold the write ends, so that the reads end with it.
  outWrite.Reset();
  errWrite.Reset();

  // The pipes are polled rather than read to their end: a process that the
  // child starts (Wine starts its COM and desktop services on demand) may
  // inherit the write ends and keep them open long after the child is gone.
  constexpr DWORD kGraceAfterExitMs = 500;
  const DWORD started = ::GetTickCount();
  DWORD exitedAt = 0;
  bool exited = false;
  for (;;) {
    const bool outOpen = Drain(outRead.Get(), result.out);
    const bool errOpen = Drain(errRead.Get(), result.err);
    if (!outOpen && !errOpen) break;
    // Once the child has exited, output still in flight gets 500 ms; a process holding a write end
    // cannot keep the loop going beyond that.
    if (exited && ::GetTickCount() - exitedAt > kGraceAfterExitMs) break;
    // The 10 ms wait also serves as the polling pause while the child runs.
    if (!exited && ::WaitForSingleObject(process.Get(), 10) == WAIT_OBJECT_0) {
      exited = true;
      exitedAt = ::GetTickCount();
    } else if (exited) {
      ::Sleep(10);
    } else if (terminateWhen && terminateWhen()) {
      result.terminated = true;
      ::TerminateProcess(process.Get(), 1);
      ::WaitForSingleObject(process.Get(), INFINITE);
      exited = true;
      exitedAt = ::GetTickCount();
    } else if (::GetTickCount() - started > timeoutMs) {
      result.timedOut = true;
      ::TerminateProcess(process.Get(), 1);
      ::WaitForSingleObject(process.Get(), INFINITE);
      exited = true;
      exitedAt = ::GetTickCount();
    }
  }
  ::GetExitCodeProcess(process.Get(), &result.exitCode);
  return result;
}

std::string TestBed() {
  char bed[16] = {};
  // A value too long for the buffer returns a length above its size and gives an empty string, as
  // an unset variable does.
  const DWORD length = ::GetEnvironmentVariableA("QUILLON_TEST_BED", bed, sizeof(bed));
  return length > 0 && length < sizeof(bed) ? std::string(bed) : std::string();
}

std::string DebuggingUnavailableReason() {
  if (TestBed() != "emulated") return std::string();
  return "the emulated 32-bit bed runs no debugger (Wine's server needs ptrace, which qemu's "
         "user-mode emulation lacks)";
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // Dropping the trailing CR makes CR LF and LF give the same lines; "a\n\nb" gives "a", "" and
    // "b", and a final newline adds no empty line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

}  // namespace quillon_test
