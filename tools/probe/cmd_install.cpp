// QuillonProbe.exe install --url URL --dir DIR [--old-uninstaller PATH]
//     [--type N] [--lang TAG] [--dsc true|false] [--ssc true|false]
// Configures a CDownloadInstaller as the main window does (download type N,
// the old installation being the folder of PATH, desktop and quick-launch
// shortcuts true unless given) and starts it. Prints every event that reaches
// the window callback, in the format of the download command, up to the first
// final event (2003, 2004, 1004, 5004 or 5005); exit code 0 after 2003, 1
// otherwise; bad arguments: usage on stderr, exit code 2. Writes no product
// records (the window's job).
#include <windows.h>

#include <climits>
#include <cstdio>
#include <cwchar>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "app/installer_config.h"
#include "install/download_installer.h"
#include "tools/probe/probe_commands.h"
#include "util/scoped_resource.h"
#include "util/system_probes.h"

namespace probe {
namespace {

const char kUsage[] =
    "usage: QuillonProbe.exe install --url URL --dir DIR [--old-uninstaller PATH] [--type N]\n"
    "                                [--lang TAG] [--dsc true|false] [--ssc true|false]\n";

bool ParseFlag(const std::wstring& text, bool& value) {
  if (text != L"true" && text != L"false") return false;
  value = text == L"true";
  return true;
}

bool ParseNumber(const std::wstring& text, int& value) {
  if (text.empty()) return false;
  wchar_t* end = nullptr;
  const long number = std::wcstol(text.c_str(), &end, 10);
  if (*end != L'\0' || number < INT_MIN || number > INT_MAX) return false;
  value = static_cast<int>(number);
  return true;
}

bool IsFinal(int code) {
  return code == IST_CODE_SUCCESS || code == IST_CODE_FAIL || code == DL_CODE_FAIL ||
         code == UNIST_CODE_FAIL || code == UNIST_CODE_ERROR;
}

std::wstring FolderOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

}  // namespace

int RunInstall(const std::vector<std::wstring>& args) {
  std::map<std::wstring, std::wstring> options;
  for (size_t i = 0; i < args.size(); i += 2) {
    static const wchar_t* const kNames[] = {
        L"--url", L"--dir", L"--old-uninstaller", L"--type", L"--lang", L"--dsc", L"--ssc"};
    bool known = false;
    for (const wchar_t* name : kNames) known = known || args[i] == name;
    if (!known || i + 1 >= args.size() || options.count(args[i])) {
      std::fputs(kUsage, stderr);
      return 2;
    }
    options[args[i]] = args[i + 1];
  }
  bool dsc = true, ssc = true;
  int type = GetInstallerConfig().DownloadType;
  if (options[L"--url"].empty() || options[L"--dir"].empty() ||
      (options.count(L"--type") && !ParseNumber(options[L"--type"], type)) ||
      (options.count(L"--dsc") && !ParseFlag(options[L"--dsc"], dsc)) ||
      (options.count(L"--ssc") && !ParseFlag(options[L"--ssc"], ssc))) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  CurlGlobal curlGlobal;
  Utils::ScopedHandle done(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!done) return 1;
  std::mutex printLock;  // events come from several worker threads
  int finalCode = 0;
  InstallerEvent callback = [&](int code, double value, const wchar_t* text) {
    std::lock_guard<std::mutex> guard(printLock);
    if (finalCode != 0) return;
    std::printf("%d\t%g\t", code, value);
    PrintUtf8(text ? text : L"");
    std::fputs("\n", stdout);
    std::fflush(stdout);
    if (IsFinal(code)) {
      finalCode = code;
      ::SetEvent(done.Get());
    }
  };

  std::wstring user;
  const bool adminact = Utils::GetActiveConsoleUserName(user) && Utils::IsAccountAdmin(user);
  const bool authorizationact = Utils::IsUserInAdminGroup();
  const std::wstring oldUninstaller = options[L"--old-uninstaller"];
  const InstallerConfig& config = GetInstallerConfig();
  InstallRequest request;
  request.url = options[L"--url"];
  request.oldInstallFolder = FolderOf(oldUninstaller);
  request.oldUninstallerPath = oldUninstaller;
  request.installFolder = options[L"--dir"];
  request.desktopShortcut = dsc;
  request.quickLaunch = ssc;
  request.adminAct = adminact;
  request.authorizationAct = authorizationact;
  request.installLanguage = options[L"--lang"];
  request.downloadType = type;
  request.insNew = config.InsNew;
  request.extraSwitches = config.InstCmd;
  request.curlAvailable = config.CurlAvailable;
  auto orchestrator = std::make_unique<CDownloadInstaller>(callback, request);
  orchestrator->Start();
  ::WaitForSingleObject(done.Get(), INFINITE);
  orchestrator.reset();  // stops and joins every worker
  return finalCode == IST_CODE_SUCCESS ? 0 : 1;
}

}  // namespace probe
