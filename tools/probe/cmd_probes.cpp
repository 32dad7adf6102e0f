// QuillonProbe.exe probes
// Prints the answers of the installer's system probes, one "Name=Value" line
// each, "\n" line ends, UTF-8, always in this order:
//   OsName=Windows
//   OsVersion=<version text, e.g. XP, 7, 10, 11.0.30000>
//   IsWow64=true|false
//   InstallerTempDir=<folder with trailing backslash>
//   IsUserInAdminGroup=true|false
//   ConsoleUserName=<name>
//   IsAccountAdmin=true|false          (of the console user)
//   NetworkVerdict=<signed decimal>    (65536 = no connectivity)
//   FreeSpaceC_GiB=<%.2f>              (C: bytes available to the caller / 2^30)
// An empty value means the probe failed (IsAccountAdmin is empty when there
// is no console user name to ask about).
#include <windows.h>

#include <cstdio>
#include <string>

#include "tools/probe/probe_commands.h"
#include "util/scoped_resource.h"
#include "util/system_probes.h"

namespace probe {
namespace {

void PrintLine(const wchar_t* name, const std::wstring& value) {
  PrintUtf8(std::wstring(name) + L"=" + value + L"\n");
}

const wchar_t* BoolText(bool value) { return value ? L"true" : L"false"; }

}  // namespace

int RunProbes(const std::vector<std::wstring>& args) {
  if (!args.empty()) {
    std::fputs("usage: QuillonProbe.exe probes\n", stderr);
    return 2;
  }
  std::wstring osName;
  std::wstring osVersion;
  Utils::GetOsVersionName(osName, osVersion);
  PrintLine(L"OsName", osName);
  PrintLine(L"OsVersion", osVersion);
  PrintLine(L"IsWow64", BoolText(Utils::IsWow64()));
  PrintLine(L"InstallerTempDir", Utils::GetInstallerTempDir());
  PrintLine(L"IsUserInAdminGroup", BoolText(Utils::IsUserInAdminGroup()));

  std::wstring userName;
  const bool haveUser = Utils::GetActiveConsoleUserName(userName) && !userName.empty();
  PrintLine(L"ConsoleUserName", haveUser ? userName : L"");
  PrintLine(L"IsAccountAdmin", haveUser ? BoolText(Utils::IsAccountAdmin(userName)) : L"");

  int32_t verdict = 0;
  {
    Utils::ScopedComInit com;
    verdict = Utils::CheckNetwork();
  }
  PrintLine(L"NetworkVerdict", std::to_wstring(verdict));

  Utils::HardDiskManager disk;
  std::wstring freeSpace;
  if (disk.CheckFreeSpace(L"C:\\")) {
    char text[64];
    std::snprintf(text, sizeof(text), "%.2f",
                  static_cast<double>(disk.m_FreeBytesAvailable) / (1024.0 * 1024.0 * 1024.0));
    freeSpace.assign(text, text + std::char_traits<char>::length(text));
  }
  PrintLine(L"FreeSpaceC_GiB", freeSpace);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace probe
