#include "install/console_process.h"

#include <mutex>
#include <vector>

#include "util/log.h"
#include "util/system_probes.h"

namespace install {
namespace {

constexpr DWORD kReadBytes = 1024;
// How often an idle child's pipes are looked at; the child's end itself wakes
// the reader at once.
constexpr DWORD kPollMs = 10;

// Handles marked inheritable between their creation and CreateProcessW are
// inherited by any child started meanwhile, whose end would then no longer
// end our reads: children are started one at a time.
std::mutex& ChildStartLock() {
  static std::mutex lock;
  return lock;
}

enum class PipeState { Open, Ended };

// Reads what the pipe holds now without blocking; Ended once every writer
// has closed it and it is empty.
PipeState ReadAvailable(HANDLE pipe, const std::function<void(const char*, size_t)>& onBytes,
                        bool& gotBytes) {
  gotBytes = false;
  DWORD available = 0;
  if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return PipeState::Ended;
  if (available == 0) return PipeState::Open;
  char buffer[kReadBytes];
  DWORD got = 0;
  if (!::ReadFile(pipe, buffer, available < kReadBytes ? available : kReadBytes, &got, nullptr)) {
    return ::GetLastError() == ERROR_BROKEN_PIPE ? PipeState::Ended : PipeState::Open;
  }
  if (got > 0) {
    gotBytes = true;
    if (onBytes) onBytes(buffer, got);
  }
  return PipeState::Open;
}

// Everything the pipe holds now, dropped.
PipeState DrainAvailable(HANDLE pipe) {
  for (;;) {
    bool got = false;
    if (ReadAvailable(pipe, nullptr, got) == PipeState::Ended) return PipeState::Ended;
    if (!got) return PipeState::Open;
  }
}

}  // namespace

ConsoleProcess::ConsoleProcess(const std::wstring& commandLine) {
  if (commandLine.size() >= kCommandLineBuffer || commandLine.empty()) throw Utils::Exception();
  std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
  buffer.push_back(L'\0');

  std::lock_guard<std::mutex> guard(ChildStartLock());
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  Utils::ScopedHandle outWrite, errWrite, inRead, inWrite;
  if (!::CreatePipe(m_OutRead.Put(), outWrite.Put(), &inherit, 0) ||
      !::CreatePipe(m_ErrRead.Put(), errWrite.Put(), &inherit, 0) ||
      !::CreatePipe(inRead.Put(), inWrite.Put(), &inherit, 0)) {
    throw Utils::Exception();
  }
  // The parent's ends stay with the parent.
  ::SetHandleInformation(m_OutRead.Get(), HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(m_ErrRead.Get(), HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(inWrite.Get(), HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  startup.hStdInput = inRead.Get();
  startup.hStdOutput = outWrite.Get();
  startup.hStdError = errWrite.Get();
  PROCESS_INFORMATION info{};
  // Suspended until it is in the job: nothing it starts may escape the job.
  if (!::CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr,
                        nullptr, &startup, &info)) {
    throw Utils::Exception();
  }
  m_Process.Reset(info.hProcess);
  m_Thread.Reset(info.hThread);
  m_ProcessId = info.dwProcessId;
  // No kill-on-close limit: closing the job must never end the product that
  // a finished package started.
  m_Job.Reset(::CreateJobObjectW(nullptr, nullptr));
  if (!m_Job || !::AssignProcessToJobObject(m_Job.Get(), m_Process.Get())) {
    DEBUG_LOG_LINE(L"child %lu runs without a job (error %lu): only it can be ended", m_ProcessId,
                   ::GetLastError());
    m_Job.Reset();
  }
  if (::ResumeThread(m_Thread.Get()) == static_cast<DWORD>(-1)) {
    ::TerminateProcess(m_Process.Get(), ERROR_CANCELLED);
    throw Utils::Exception();
  }
  // Only the child holds the write ends now, so the reads end with it;
  // nothing is ever written to its input.
}

ConsoleProcess::~ConsoleProcess() = default;

DWORD ConsoleProcess::ExitCode() const {
  DWORD code = STILL_ACTIVE;
  if (!m_Process || !::GetExitCodeProcess(m_Process.Get(), &code)) return STILL_ACTIVE;
  return code;
}

void ConsoleProcess::Terminate(UINT exitCode) {
  if (m_Job && ::TerminateJobObject(m_Job.Get(), exitCode)) return;
  if (m_Job)
    DEBUG_LOG_LINE(L"cannot end the job of child %lu (error %lu)", m_ProcessId, ::GetLastError());
  ::TerminateProcess(m_Process.Get(), exitCode);
}

ConsoleProcess::ReadEnd ConsoleProcess::ReadToEnd(
    const Utils::StopToken* stop, const std::function<void(const char*, size_t)>& onOutput) {
  // The token's event wakes the waits below; the flag is read on every turn
  // as well (the event may be missing when its creation failed).
  const HANDLE stopEvent = stop ? stop->Event() : nullptr;
  bool outOpen = true;
  bool errOpen = true;
  bool exited = false;
  DWORD exitedAt = 0;
  for (;;) {
    if (stop && stop->StopRequested()) return ReadEnd::Stopped;
    if (errOpen) errOpen = DrainAvailable(m_ErrRead.Get()) == PipeState::Open;
    if (outOpen) {
      bool got = false;
      outOpen = ReadAvailable(m_OutRead.Get(), onOutput, got) == PipeState::Open;
      if (got) continue;
    }
    // The child's own output is all in the pipe once it has ended: an empty
    // pipe that stays open belongs to a process the child started.
    if (exited && (!outOpen || ::GetTickCount() - exitedAt > kInheritedOutputGraceMs)) {
      return ReadEnd::OutputEnded;
    }
    // Until the child ends, its end wakes the wait; afterwards only the stop
    // event (index 1 either way).
    DWORD result;
    if (!exited) {
      HANDLE waits[2] = {m_Process.Get(), stopEvent};
      result = ::WaitForMultipleObjects(stopEvent ? 2 : 1, waits, FALSE, kPollMs);
    } else if (stopEvent) {
      result = ::WaitForSingleObject(stopEvent, kPollMs) == WAIT_OBJECT_0 ? WAIT_OBJECT_0 + 1
                                                                          : WAIT_TIMEOUT;
    } else {
      ::Sleep(kPollMs);
      result = WAIT_TIMEOUT;
    }
    if (result == WAIT_OBJECT_0 + 1) return ReadEnd::Stopped;
    if (result == WAIT_OBJECT_0 && !exited) {
      exited = true;
      exitedAt = ::GetTickCount();
    }
  }
}

}  // namespace install
