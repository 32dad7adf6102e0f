// QuillonProbe.exe config [options...]
// Loads the configuration the way the installer does for itself (the file
// beside this executable, then the options) and prints every field, one
// "Name=Value" line each, "\n" line ends, UTF-8:
//   AppName, AppVersion, ExeName, DlAppNameSuffix, DlAppVersion, InstCmd,
//   DownloadUrl, DownloadType, IsCheckNet, IsEnableAppSensors, DownloadScale,
//   CurlAvailable, AbGroup, LanguageIndex, InsNew
// Booleans print as true/false, DownloadScale with %g, integers in decimal.
// A line break inside a value prints as a space so that every field stays on
// its own line.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "app/installer_config.h"
#include "tools/probe/probe_commands.h"

namespace probe {
namespace {

// One element quoted so that CommandLineToArgvW returns it unchanged:
// backslashes are literal unless they precede a double quote.
std::wstring QuoteArgument(const std::wstring& element) {
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : element) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      quoted.append(backslashes * 2 + 1, L'\\');
    } else {
      quoted.append(backslashes, L'\\');
    }
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(backslashes * 2, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

std::wstring OwnPath() {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::wstring(path, length);
}

void PrintField(const wchar_t* name, std::wstring value) {
  for (wchar_t& c : value) {
    if (c == L'\r' || c == L'\n') c = L' ';
  }
  PrintUtf8(std::wstring(name) + L"=" + value + L"\n");
}

void PrintField(const wchar_t* name, bool value) {
  PrintField(name, std::wstring(value ? L"true" : L"false"));
}

void PrintField(const wchar_t* name, int32_t value) { PrintField(name, std::to_wstring(value)); }

void PrintField(const wchar_t* name, double value) {
  char text[64];
  std::snprintf(text, sizeof(text), "%g", value);
  PrintField(name, std::wstring(text, text + std::char_traits<char>::length(text)));
}

}  // namespace

int RunConfig(const std::vector<std::wstring>& args) {
  // "\n" must reach the reader as it is, not as CR LF.
  _setmode(_fileno(stdout), _O_BINARY);

  InstallerConfig config;
  config.LoadConfiguration();
  // The program path is parsed by its own rule (no backslash escapes), but
  // a module path never contains a double quote.
  std::wstring commandLine = L"\"" + OwnPath() + L"\"";
  for (const std::wstring& arg : args) commandLine += L" " + QuoteArgument(arg);
  config.ApplyCommandLine(commandLine.c_str());

  PrintField(L"AppName", config.AppName);
  PrintField(L"AppVersion", config.AppVersion);
  PrintField(L"ExeName", config.ExeName);
  PrintField(L"DlAppNameSuffix", config.DlAppNameSuffix);
  PrintField(L"DlAppVersion", config.DlAppVersion);
  PrintField(L"InstCmd", config.InstCmd);
  PrintField(L"DownloadUrl", config.DownloadUrl);
  PrintField(L"DownloadType", config.DownloadType);
  PrintField(L"IsCheckNet", config.IsCheckNet);
  PrintField(L"IsEnableAppSensors", config.IsEnableAppSensors);
  PrintField(L"DownloadScale", config.DownloadScale);
  PrintField(L"CurlAvailable", config.CurlAvailable);
  PrintField(L"AbGroup", config.AbGroup);
  PrintField(L"LanguageIndex", config.LanguageIndex);
  PrintField(L"InsNew", config.InsNew);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace probe
