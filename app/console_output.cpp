#include "app/console_output.h"

#include <windows.h>

#include <string>

#include "util/log.h"
#include "util/scoped_resource.h"

namespace console_output {
namespace {

bool g_attached = false;
// The standard output handle, or g_conout's.
HANDLE g_output = nullptr;
// CONOUT$ when it was opened: kept for the rest of the process, as lines
// may come until the end.
Utils::ScopedHandle g_conout;
bool g_isConsole = false;  // WriteConsoleW works on g_output

}  // namespace

bool AttachParent() {
  if (g_attached) return g_output != nullptr;
  g_attached = true;
  const bool console = ::AttachConsole(ATTACH_PARENT_PROCESS) != FALSE;
  // A standard output the starter gave (a redirection to a file or a pipe)
  // wins over the console itself. Under Wine, started from a Unix shell,
  // attaching fails but the shell's output is given this way.
  HANDLE given = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (given != nullptr && given != INVALID_HANDLE_VALUE &&
      ::GetFileType(given) != FILE_TYPE_UNKNOWN) {
    g_output = given;
  } else if (console) {
    g_conout.Reset(::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                 nullptr));
    if (g_conout) g_output = g_conout.Get();
  }
  DWORD mode = 0;
  g_isConsole = g_output != nullptr && ::GetConsoleMode(g_output, &mode);
  return g_output != nullptr;
}

void Line(const std::wstring& text) {
  DEBUG_LOG_LINE(L"%s", text.c_str());
  Print(text);
}

void Print(const std::wstring& text) {
  if (g_output == nullptr) return;
  const std::wstring line = text + L"\r\n";
  DWORD written = 0;
  if (g_isConsole) {
    ::WriteConsoleW(g_output, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    return;
  }
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()),
                                         nullptr, 0, nullptr, nullptr);
  if (size <= 0) return;
  std::string bytes(static_cast<size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), &bytes[0], size,
                        nullptr, nullptr);
  ::WriteFile(g_output, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

}  // namespace console_output
