#pragma once
// The commands of QuillonProbe.exe; each returns the process exit code.
// Arguments exclude the program and the command name.

#include <string>
#include <vector>

namespace probe {

int RunConfig(const std::vector<std::wstring>& args);
int RunProbes(const std::vector<std::wstring>& args);
int RunDownload(const std::vector<std::wstring>& args);
int RunRender(const std::vector<std::wstring>& args);

// Writes text to standard output as UTF-8 bytes.
void PrintUtf8(const std::wstring& text);

}  // namespace probe
