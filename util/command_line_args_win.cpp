// The Windows split of a command-line text into elements.

#include <windows.h>
#include <shellapi.h>

#include "util/command_line_args.h"

namespace Utils {
namespace {

std::vector<std::wstring> SplitCommandLine(const wchar_t* commandLine) {
  std::vector<std::wstring> elements;
  // CommandLineToArgvW answers an empty text with this program's own path,
  // which is not what the caller gave.
  if (!commandLine || !*commandLine) return elements;
  int count = 0;
  LPWSTR* argv = ::CommandLineToArgvW(commandLine, &count);
  if (!argv) return elements;
  for (int i = 0; i < count; ++i) elements.emplace_back(argv[i]);
  ::LocalFree(argv);
  return elements;
}

}  // namespace

CommandLineArgs::CommandLineArgs(const wchar_t* commandLine)
    : CommandLineArgs(SplitCommandLine(commandLine)) {}

}  // namespace Utils
