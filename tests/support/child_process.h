#pragma once
// Runs a helper program with captured output for the end-to-end tests.

#include <functional>
#include <string>
#include <vector>

namespace quillon_test {

struct ChildResult {
  bool started = false;
  bool timedOut = false;
  bool terminated = false;  // ended by terminateWhen
  unsigned long exitCode = 0;
  std::string out;  // standard output bytes
  std::string err;  // standard error bytes
};

// The folder of the running test program, with a trailing backslash.
std::wstring TestProgramDir();

// Runs program with arguments (each quoted as the child's split expects) and
// waits at most timeoutMs; a child that runs longer is terminated. A child is
// also terminated (TerminateProcess, as a crash or the task manager would end
// it) as soon as terminateWhen, polled every few milliseconds, returns true.
ChildResult RunChild(const std::wstring& program, const std::vector<std::wstring>& arguments,
                     unsigned timeoutMs = 60000,
                     const std::function<bool()>& terminateWhen = nullptr);

// The test bed the program runs in, as the build's wine-run names it
// (QUILLON_TEST_BED): "native", "emulated" or "x86_64"; empty when unknown.
std::string TestBed();

// Why a program cannot run another under a debugger on this test bed, or
// empty where it can. The emulated 32-bit bed cannot: Wine's server reads a
// debugged process through ptrace, which qemu's user-mode emulation does not
// offer, and the child dies at its start.
std::string DebuggingUnavailableReason();
#define QUILLON_SKIP_WITHOUT_DEBUGGER()                                          \
  do {                                                                           \
    const std::string reason_ = ::quillon_test::DebuggingUnavailableReason();    \
    if (!reason_.empty()) GTEST_SKIP() << reason_;                               \
  } while (false)

// Splits captured output into lines without their CR LF / LF.
std::vector<std::string> SplitLines(const std::string& text);

}  // namespace quillon_test
