// QuillonProbe.exe: a console tool for support staff and scripts. Each command
// and its output format is a public interface: keep them stable.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/process_entry.h"
#include "tools/probe/probe_commands.h"
#include "util/log_file.h"
#include "util/package_signature.h"

namespace {

// Takes the global options "--log PATH" and "--publisher NAME" out of args,
// wherever they stand (before or after the command). False when one lacks
// its value.
bool TakeGlobalOptions(std::vector<std::wstring>& args, bool& haveLog, std::wstring& log,
                       bool& havePublisher, std::wstring& publisher) {
  for (size_t i = 0; i < args.size();) {
    const bool isLog = args[i] == L"--log";
    const bool isPublisher = args[i] == L"--publisher";
    if (!isLog && !isPublisher) {
      ++i;
      continue;
    }
    if (i + 1 >= args.size()) return false;
    if (isLog && !haveLog) {
      haveLog = true;
      log = args[i + 1];
    } else if (isPublisher && !havePublisher) {
      havePublisher = true;
      publisher = args[i + 1];
    }
    args.erase(args.begin() + i, args.begin() + i + 2);
  }
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // Before anything can load a DLL by bare name: the probe runs from the same
  // folders as the installer.
  HardenDllSearch();
  std::vector<std::wstring> args(argv + 1, argv + argc);
  bool haveLog = false, havePublisher = false;
  std::wstring logPath, publisher;
  const bool globalsOk = TakeGlobalOptions(args, haveLog, logPath, havePublisher, publisher);
  if (!globalsOk || args.empty()) {
    std::fputs(
        "usage: QuillonProbe.exe config [options...]\n"
        "       QuillonProbe.exe probes\n"
        "       QuillonProbe.exe download --type N --url URL --out FILE\n"
        "       QuillonProbe.exe install --url URL --dir DIR [--old-uninstaller PATH] [--type N]\n"
        "                                [--lang TAG] [--dsc true|false] [--ssc true|false]\n"
        "       QuillonProbe.exe telemetry --collector URL [--data-dir DIR] REPORT...\n"
        "       QuillonProbe.exe render --skin DIR|ARCHIVE.7z --file NAME.xml --out FILE.png\n"
        "                [--size W,H] [--select TABNAME=INDEX]... [--set "
        "NAME.ATTRIBUTE=VALUE]... [--ticks N]\n"
        "       QuillonProbe.exe show NAME.xml [--seconds N] [--shot FILE.png] [--close-on FILE]\n"
        "                [--select TABNAME=INDEX]... [--owner OWNER.xml [--owner-seconds N]]\n"
        "global options, before or after the command:\n"
        "       --log PATH        also write the diagnostic log to PATH (\"\": the default\n"
        "                         %TEMP%\\Quillon\\setup-YYYYMMDD-HHMMSS.log)\n"
        "       --publisher NAME  signer a downloaded package must carry (\"\": no check;\n"
        "                         default: the build's QUILLON_PACKAGE_PUBLISHER)\n",
        stderr);
    return 2;
  }
  // Output lines end in "\n" as printed, not CR LF.
  _setmode(_fileno(stdout), _O_BINARY);
  if (haveLog && Utils::StartLogFile(logPath).empty()) {
    std::fprintf(stderr, "QuillonProbe: cannot open the log file\n");
    return 2;
  }
  if (havePublisher) Utils::SetPackagePublisher(publisher);
  const std::wstring command = args.front();
  args.erase(args.begin());
  if (command == L"config") return probe::RunConfig(args);
  if (command == L"probes") return probe::RunProbes(args);
  if (command == L"download") return probe::RunDownload(args);
  if (command == L"install") return probe::RunInstall(args);
  if (command == L"telemetry") return probe::RunTelemetry(args);
  if (command == L"render") return probe::RunRender(args);
  if (command == L"show") return probe::RunShow(args);
  std::fprintf(stderr, "QuillonProbe: unknown command\n");
  return 2;
}
