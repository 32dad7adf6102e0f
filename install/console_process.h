#pragma once
// A hidden console child whose standard output the caller reads. Created and
// destroyed on the runner's worker thread.
//
// The child runs in a job object of its own, so that Terminate ends it with
// every process it started (a setup package commonly starts helpers that
// hold the install folder). The job does not end anything when it is closed:
// a child that ends by itself leaves what it started running (a package may
// start the product). Where the system refuses the job (a nested job on an
// older system), the child runs without one and Terminate ends it alone.

#include <windows.h>

#include <functional>
#include <string>

#include "util/scoped_resource.h"
#include "util/stop_token.h"

namespace install {

class ConsoleProcess {
 public:
  // Command lines are copied into a buffer of this many characters, the
  // terminating zero included: 1024 characters or more cannot be started.
  static constexpr size_t kCommandLineBuffer = 1024;

  // Starts the child hidden and suspended, puts it into the job, then lets it
  // run; its standard output and standard error on pipes and its standard
  // input at its end (a child that reads it sees the end at once rather than
  // waiting for ever). Throws Utils::Exception when the command line is too
  // long or a pipe or the child cannot be created.
  explicit ConsoleProcess(const std::wstring& commandLine);
  // Closes every handle still open, the job's included; does not wait for
  // the child, and ends nothing.
  ~ConsoleProcess();
  ConsoleProcess(const ConsoleProcess&) = delete;
  ConsoleProcess& operator=(const ConsoleProcess&) = delete;

  enum class ReadEnd {
    OutputEnded,  // the child has ended and its output has been read
    Stopped,      // stop was requested
  };

  // Reads the child's standard output until the child has ended and the
  // output has been read to its end, handing each read (at most 1024 bytes)
  // to onOutput. Standard error is read all the while and dropped, so the
  // child cannot block on either pipe. Output that a process started by the
  // child keeps open is given a short grace after the child's end. stop may
  // be null.
  ReadEnd ReadToEnd(const Utils::StopToken* stop,
                    const std::function<void(const char*, size_t)>& onOutput);

  // Ends the child and every process in its job (only the child without a
  // job), each with exitCode; does not wait.
  void Terminate(UINT exitCode);
  // Whether the child runs in its own job (tests).
  bool InJob() const { return static_cast<bool>(m_Job); }

  HANDLE Process() const { return m_Process.Get(); }
  DWORD ProcessId() const { return m_ProcessId; }
  // STILL_ACTIVE (259) while the child runs; a child may also end with 259,
  // so its end is learnt from a wait on Process().
  DWORD ExitCode() const;

  // Milliseconds a pipe held open by a process the child started is still
  // read after the child's end.
  static constexpr DWORD kInheritedOutputGraceMs = 500;

 private:
  Utils::ScopedHandle m_Job;  // null when the system refused it
  Utils::ScopedHandle m_Process;
  Utils::ScopedHandle m_Thread;
  DWORD m_ProcessId = 0;
  Utils::ScopedHandle m_OutRead;
  Utils::ScopedHandle m_ErrRead;
};

}  // namespace install
