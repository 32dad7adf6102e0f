#pragma once
// The console of a silent run: when the installer was started from a
// console (AttachConsole(ATTACH_PARENT_PROCESS) succeeds), lines go to it as
// well as to the support log. Main thread only.

#include <string>

namespace console_output {

// Attaches to the parent's console once; false when there is none (then
// Line only logs). Output that the parent redirected to a file or a pipe
// gets UTF-8 lines; a console window gets them through WriteConsoleW.
bool AttachParent();
// One line to the support log and, when attached, to the console.
void Line(const std::wstring& text);
// One line to the console only (when attached).
void Print(const std::wstring& text);

}  // namespace console_output
