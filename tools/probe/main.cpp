// QuillonProbe.exe: a console tool for support staff and scripts. Each command
// and its output format is a public interface: keep them stable.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/probe/probe_commands.h"

int wmain(int argc, wchar_t** argv) {
  std::vector<std::wstring> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::fputs(
        "usage: QuillonProbe.exe config [options...]\n"
        "       QuillonProbe.exe probes\n"
        "       QuillonProbe.exe download --type N --url URL --out FILE\n",
        stderr);
    return 2;
  }
  const std::wstring command = args.front();
  args.erase(args.begin());
  if (command == L"config") return probe::RunConfig(args);
  if (command == L"probes") return probe::RunProbes(args);
  if (command == L"download") return probe::RunDownload(args);
  std::fprintf(stderr, "QuillonProbe: unknown command\n");
  return 2;
}
