#include "install/console_runner.h"

#include "install/console_process.h"
#include "util/log.h"
#include "util/system_probes.h"
#include "util/thread.h"

namespace install {

std::wstring DecodeConsoleBytes(const std::string& bytes, int codePage) {
  return Utils::MultiByteToWide(bytes, static_cast<UINT>(codePage));
}

ConsoleRunner::ConsoleRunner(InstallerEvent callback, const wchar_t* threadName)
    : m_Callback(std::move(callback)),
      m_ThreadName(threadName),
      m_StopEvent(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

ConsoleRunner::~ConsoleRunner() { Stop(); }

void ConsoleRunner::Start(std::function<void()> body) {
  std::unique_ptr<Utils::Thread> earlier;
  {
    std::lock_guard<std::mutex> guard(m_Lock);
    if (m_Stopped) return;
    earlier = std::move(m_Worker);
  }
  earlier.reset();  // joins
  std::lock_guard<std::mutex> guard(m_Lock);
  if (m_Stopped) return;
  // The body outlives the call: the thread owns its copy.
  m_Worker = std::make_unique<Utils::Thread>(nullptr, m_ThreadName,
                                             [body = std::move(body)](void*) { body(); });
  m_Worker->Resume();
}

void ConsoleRunner::Stop() {
  std::unique_ptr<Utils::Thread> worker;
  {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Stopped = true;
    if (m_StopEvent) ::SetEvent(m_StopEvent.Get());
    worker = std::move(m_Worker);
  }
  worker.reset();  // joins
}

void ConsoleRunner::Send(int code, double value, const std::wstring& text) {
  if (m_Stopped || !m_Callback) return;
  m_Callback(code, value, text.c_str());
}

ConsoleRunner::ChildRun ConsoleRunner::RunChild(const std::wstring& commandLine,
                                                ConsoleProtocol& protocol) {
  ChildRun run;
  std::unique_ptr<ConsoleProcess> process;
  try {
    process = std::make_unique<ConsoleProcess>(commandLine);
  } catch (const Utils::Exception&) {
    DEBUG_LOG_LINE(L"cannot start: %s", commandLine.c_str());
    return run;
  }
  run.processId = process->ProcessId();
  const ConsoleProcess::ReadEnd end = process->ReadToEnd(
      m_StopEvent.Get(), [&protocol](const char* data, size_t size) { protocol.Feed(data, size); });
  if (end == ConsoleProcess::ReadEnd::Stopped) {
    run.end = ChildEnd::Stopped;
    return run;
  }
  protocol.Finish();
  run.exitCode = process->ExitCode();
  run.end = ChildEnd::Ended;
  DEBUG_LOG_LINE(L"child %lu ended with %lu", run.processId, run.exitCode);
  return run;
}

}  // namespace install
