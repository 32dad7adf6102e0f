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
#include <windows.h>

#include <cstdio>
#include <string>

#include "app/installer_config.h"
#include "tools/probe/probe_commands.h"
#include "util/command_line_quote.h"

namespace probe {
namespace {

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
  InstallerConfig config;
  LoadConfiguration(config);
  std::vector<std::wstring> elements{OwnPath()};
  elements.insert(elements.end(), args.begin(), args.end());
  std::wstring commandLine;
  Utils::BuildCommandLine(elements, commandLine);  // a module path holds no double quote
  ApplyCommandLine(config, commandLine.c_str());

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
