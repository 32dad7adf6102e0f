// QuillonProbe.exe: a console tool for support staff and scripts. Each command
// and its output format is a public interface: keep them stable.
#include <fcntl.h>
#include <io.h>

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
        "       QuillonProbe.exe download --type N --url URL --out FILE\n"
        "       QuillonProbe.exe render --skin DIR|ARCHIVE.7z --file NAME.xml --out FILE.png\n"
        "                [--size W,H] [--select TABNAME=INDEX]... [--set "
        "NAME.ATTRIBUTE=VALUE]...\n",
        stderr);
    return 2;
  }
  // Output lines end in "\n" as printed, not CR LF.
  _setmode(_fileno(stdout), _O_BINARY);
  const std::wstring command = args.front();
  args.erase(args.begin());
  if (command == L"config") return probe::RunConfig(args);
  if (command == L"probes") return probe::RunProbes(args);
  if (command == L"download") return probe::RunDownload(args);
  if (command == L"render") return probe::RunRender(args);
  std::fprintf(stderr, "QuillonProbe: unknown command\n");
  return 2;
}
