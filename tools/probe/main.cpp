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
        "       QuillonProbe.exe install --url URL --dir DIR [--old-uninstaller PATH] [--type N]\n"
        "                                [--lang TAG] [--dsc true|false] [--ssc true|false]\n"
        "       QuillonProbe.exe telemetry --collector URL [--data-dir DIR] REPORT...\n",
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
  if (command == L"install") return probe::RunInstall(args);
  if (command == L"telemetry") return probe::RunTelemetry(args);
  std::fprintf(stderr, "QuillonProbe: unknown command\n");
  return 2;
}
