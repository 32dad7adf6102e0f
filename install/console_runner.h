#pragma once
// What the package runner and the uninstaller runner share: one worker at a
// time, a final stop, event delivery that ends with the stop, and the run of
// one console child through the console protocol.

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "download/downloader.h"
#include "util/held_file.h"
#include "install/console_protocol.h"
#include "util/stop_token.h"

namespace Utils {
class Thread;
}

namespace install {

// Tests only: called on the runner's worker with the command line right
// before a child is created (the program still held); an empty function
// removes it. Lets a test act between a program's check and its start.
void SetBeforeChildStartForTesting(std::function<void(const std::wstring& commandLine)> hook);

// Decodes child output with Utils::MultiByteToWide (0 = ANSI code page).
std::wstring DecodeConsoleBytes(const std::string& bytes, int codePage);

class ConsoleRunner {
 public:
  ConsoleRunner(InstallerEvent callback, const wchar_t* threadName);
  // Stops and joins.
  ~ConsoleRunner();
  ConsoleRunner(const ConsoleRunner&) = delete;
  ConsoleRunner& operator=(const ConsoleRunner&) = delete;

  // Waits for an earlier worker, runs prepare on the calling thread (no
  // worker runs then), then runs body on a new worker thread and returns.
  // Does nothing after Stop. Not on the worker itself.
  void Start(const std::function<void()>& prepare, std::function<void()> body);
  // Keeps a running child running when the runner stops.
  static constexpr DWORD kLeaveChildRunning = INFINITE;
  // Final: ends a running child's reading at once, joins the worker; no
  // event follows and Start does nothing afterwards. The child itself is
  // left to run by default (ending a setup program half-way could break the
  // installation); with a grace period, a child that has not ended within
  // it is ended, so that a hung package cannot outlive the installer. Not on
  // the worker itself (that is, not from the event callback).
  void Stop(DWORD childGraceMs = kLeaveChildRunning);
  bool IsStopped() const { return m_Stop.StopRequested(); }

  // On the worker: the event, unless stopped.
  void Send(int code, double value, const std::wstring& text);

  enum class ChildEnd {
    Ended,       // the child ended and its output was parsed to the end
    NotStarted,  // command line too long, or pipe or process creation failed
    Stopped,
  };
  struct ChildRun {
    ChildEnd end = ChildEnd::NotStarted;
    unsigned long processId = 0;
    unsigned long exitCode = 0;
  };
  // On the worker: starts the child, feeds every read to the protocol, and
  // at the end of the output parses the last unfinished line. Stopped with a
  // grace period, a child still running at its end is ended with every
  // process it started (its job). The child's handles are closed before it
  // returns. program (when given and open): the child's file, held since it
  // was verified; released once CreateProcessW has returned, so that nobody
  // can change the file between its check and its start.
  ChildRun RunChild(const std::wstring& commandLine, ConsoleProtocol& protocol,
                    Utils::HeldFile* program = nullptr);
  // On the worker: the end of a child run as the run's last event. Stopped
  // sends nothing; NotStarted sends failCode with 2.0; Ended sends the
  // protocol's final event, or successCode with 1.0 when the child printed
  // none (the exit code is not examined here: the package's runner fails a
  // package that printed none and ended with another code than 0).
  void SendChildEnd(ChildEnd end, const ConsoleProtocol& protocol, int failCode, int successCode);

 private:
  InstallerEvent m_Callback;
  std::wstring m_ThreadName;
  // Held by Start throughout, and by Stop while it joins: Stop returns only
  // once no worker of this runner runs, even with a Start under way.
  std::mutex m_StartLock;
  std::unique_ptr<Utils::Thread> m_Worker;                // guarded by m_StartLock
  std::atomic<DWORD> m_ChildGraceMs{kLeaveChildRunning};  // set by Stop before the request
  Utils::StopToken m_Stop;                                // requested by Stop, never reset
};

}  // namespace install
