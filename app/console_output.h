#pragma once
// The console of a silent run: when the installer was started from a
// console (AttachConsole(ATTACH_PARENT_PROCESS) succeeds) or its starter gave
// it a standard output (a file or a pipe), lines go there as well as to the
// support log. Main thread only.

#include <string>

namespace console_output {

// Finds the output once; false when there is none (then Line only logs). A
// file or a pipe gets UTF-8 lines; a console gets them through
// WriteConsoleW.
bool AttachParent();
// One line to the support log and, when attached, to the console.
void Line(const std::wstring& text);
// One line to the console only (when attached).
void Print(const std::wstring& text);

}  // namespace console_output
