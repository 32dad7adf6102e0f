#pragma once
// The commands of QuillonProbe.exe; each returns the process exit code.
// Arguments exclude the program and the command name.

#include <string>
#include <vector>

namespace probe {

int RunConfig(const std::vector<std::wstring>& args);
int RunProbes(const std::vector<std::wstring>& args);
int RunDownload(const std::vector<std::wstring>& args);
int RunInstall(const std::vector<std::wstring>& args);
int RunTelemetry(const std::vector<std::wstring>& args);
int RunRender(const std::vector<std::wstring>& args);
int RunShow(const std::vector<std::wstring>& args);

// libcurl's global state for the scope of a command.
class CurlGlobal {
 public:
  CurlGlobal();
  ~CurlGlobal();
  CurlGlobal(const CurlGlobal&) = delete;
  CurlGlobal& operator=(const CurlGlobal&) = delete;

 private:
  bool m_Ready;
};

// Writes text to standard output as UTF-8 bytes.
void PrintUtf8(const std::wstring& text);

}  // namespace probe
