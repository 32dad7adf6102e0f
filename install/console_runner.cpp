/*
 * Runs one console child per worker thread. Start joins any earlier worker and runs the body on a
 * new one; Stop sets the shared stop token and then joins under the same lock. RunChild creates
 * the process, releases the held program file, feeds each read to the protocol, and after a stop
 * may end a child that outlives its grace period. SendChildEnd turns the run's outcome into one
 * last event, which Send suppresses once stopped.
 */
#include "install/console_runner.h"

#include "install/console_process.h"
#include "util/log.h"
#include "util/system_probes.h"
#include "util/thread.h"

namespace install {

namespace {

// Guards the test hook. RunChild copies the hook under this lock and calls it outside the lock, so
// a hook that calls SetBeforeChildStartForTesting does not block on this non-recursive mutex.
std::mutex g_HookLock;
std::function<void(const std::wstring&)>& BeforeChildStart() {
  static std::function<void(const std::wstring&)> hook;
  return hook;
}

}  // namespace

void SetBeforeChildStartForTesting(std::function<void(const std::wstring& commandLine)> hook) {
  std::lock_guard<std::mutex> guard(g_HookLock);
  BeforeChildStart() = std::move(hook);
}

std::wstring DecodeConsoleBytes(const std::string& bytes, int codePage) {
  return Utils::MultiByteToWide(bytes, static_cast<UINT>(codePage));
}

ConsoleRunner::ConsoleRunner(InstallerEvent callback, const wchar_t* threadName)
    : m_Callback(std::move(callback)), m_ThreadName(threadName) {}

ConsoleRunner::~ConsoleRunner() { Stop(); }

void ConsoleRunner::Start(const std::function<void()>& prepare, std::function<void()> body) {
  std::lock_guard<std::mutex> starting(m_StartLock);
  if (m_Stop.StopRequested()) return;
  m_Worker.reset();  // joins the earlier worker
  // Checked again after the join: a Stop that came while the earlier worker was being joined must
  // keep a new worker from starting.
  if (m_Stop.StopRequested()) return;
  if (prepare) prepare();
  // The thread owns its copy of the body.
  m_Worker = std::make_unique<Utils::Thread>(nullptr, m_ThreadName,
                                             [body = std::move(body)](void*) { body(); });
  m_Worker->Resume();
}

void ConsoleRunner::Stop(DWORD childGraceMs) {
  // Stored before the stop request, so a worker whose ReadToEnd returns Stopped already reads the
  // new grace period.
  if (childGraceMs != kLeaveChildRunning) m_ChildGraceMs = childGraceMs;
  // First the signal, so that a worker that a Start under way is joining
  // ends at once; then the lock, so that no Start is left half done.
  m_Stop.RequestStop();
  std::lock_guard<std::mutex> starting(m_StartLock);
  m_Worker.reset();  // joins
}

void ConsoleRunner::Send(int code, double value, const std::wstring& text) {
  if (m_Stop.StopRequested() || !m_Callback) return;
  m_Callback(code, value, text.c_str());
}

ConsoleRunner::ChildRun ConsoleRunner::RunChild(const std::wstring& commandLine,
                                                ConsoleProtocol& protocol,
                                                Utils::HeldFile* program) {
  ChildRun run;
  {
    std::function<void(const std::wstring&)> hook;
    {
      std::lock_guard<std::mutex> guard(g_HookLock);
      hook = BeforeChildStart();
    }
    if (hook) hook(commandLine);
  }
  std::unique_ptr<ConsoleProcess> process;
  try {
    process = std::make_unique<ConsoleProcess>(commandLine);
  } catch (const Utils::Exception&) {
    // The held file is released on failure too, so it is never left held after RunChild returns.
    if (program) program->Release();
    DEBUG_LOG_LINE(L"cannot start: %s", commandLine.c_str());
    return run;
  }
  // The process exists (its image is mapped): the file can go free, and
  // the orchestrator can delete it once the child has ended.
  if (program) program->Release();
  run.processId = process->ProcessId();
  const ConsoleProcess::ReadEnd end =
      process->ReadToEnd(&m_Stop, [&protocol, &run](const char* data, size_t size) {
        // The count before and after the feed shows whether this read dropped an over-long line;
        // the log then names the child.
        const size_t dropped = protocol.DroppedLines();
        protocol.Feed(data, size);
        if (protocol.DroppedLines() != dropped) {
          DEBUG_LOG_LINE(L"child %lu wrote a line of more than %u bytes: dropped", run.processId,
                         static_cast<unsigned>(kMaxConsoleLine));
        }
      });
  if (end == ConsoleProcess::ReadEnd::Stopped) {
    const DWORD grace = m_ChildGraceMs;
    // With Stop(3000), the child gets 3 s to end on its own; after that it is terminated, and the
    // wait for it lasts at most 5 s more.
    if (grace != kLeaveChildRunning &&
        ::WaitForSingleObject(process->Process(), grace) == WAIT_TIMEOUT) {
      DEBUG_LOG_LINE(L"child %lu still runs after %lu ms: ended with its job", run.processId,
                     grace);
      process->Terminate(ERROR_CANCELLED);
      ::WaitForSingleObject(process->Process(), 5000);
    }
    run.end = ChildEnd::Stopped;
    return run;
  }
  // Reached only when the output ended normally; a stopped run leaves its unfinished last line
  // unparsed, since no event follows a stop.
  protocol.Finish();
  run.exitCode = process->ExitCode();
  run.end = ChildEnd::Ended;
  DEBUG_LOG_LINE(L"child %lu ended with %lu", run.processId, run.exitCode);
  return run;
}

void ConsoleRunner::SendChildEnd(ChildEnd end, const ConsoleProtocol& protocol, int failCode,
                                 int successCode) {
  switch (end) {
    case ChildEnd::Stopped:
      return;
    case ChildEnd::NotStarted:
      Send(failCode, 2.0, L"");
      return;
    case ChildEnd::Ended:
      break;
  }
  if (protocol.HasFinal()) {
    const ConsoleProtocol::FinalEvent& final = protocol.Final();
    Send(final.code, final.value, final.text);
  } else {
    Send(successCode, 1.0, L"");
  }
}

}  // namespace install
