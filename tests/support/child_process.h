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

// Splits captured output into lines without their CR LF / LF.
std::vector<std::string> SplitLines(const std::string& text);

}  // namespace quillon_test
