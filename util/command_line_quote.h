#pragma once
// Building a child's command line from separate arguments so that the child's
// CommandLineToArgvW (or C runtime) split gives back exactly those arguments.

#include <string>
#include <vector>

namespace Utils {

// One argument after the program name, quoted only when it must be.
std::wstring QuoteArgument(const std::wstring& argument);

// The program name is split by simpler rules (no backslash escapes), so it
// cannot hold a double quote: false then.
bool BuildCommandLine(const std::vector<std::wstring>& arguments, std::wstring& commandLine);

}  // namespace Utils
