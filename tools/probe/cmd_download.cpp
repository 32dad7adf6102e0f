// QuillonProbe.exe download --type N --url URL --out FILE
// Downloads URL into FILE with the downloader that DownloadType N selects and
// asks for the whole retry the way the installer does. Prints every event as
// it arrives, one line each, "\n" line ends, UTF-8:
//   code<TAB>value<TAB>text      (value with %g)
// Ends after 1003 (exit code 0) or 1004 (exit code 1); bad arguments: usage
// on stderr, exit code 2.
#include "download/downloader_factory.h"

#include <winsock2.h>
#include <windows.h>

#include <climits>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <mutex>
#include <string>

#include "tools/probe/probe_commands.h"
#include "util/scoped_resource.h"

namespace probe {
namespace {

const char kUsage[] = "usage: QuillonProbe.exe download --type N --url URL --out FILE\n";

bool ParseType(const std::wstring& text, int& type) {
  if (text.empty()) return false;
  wchar_t* end = nullptr;
  const long value = std::wcstol(text.c_str(), &end, 10);
  if (*end != L'\0' || value < INT_MIN || value > INT_MAX) return false;
  type = static_cast<int>(value);
  return true;
}

}  // namespace

int RunDownload(const std::vector<std::wstring>& args) {
  std::wstring typeText, url, out;
  bool haveType = false, haveUrl = false, haveOut = false;
  for (size_t i = 0; i < args.size(); i += 2) {
    if (i + 1 >= args.size()) {
      std::fputs(kUsage, stderr);
      return 2;
    }
    const std::wstring& name = args[i];
    const std::wstring& value = args[i + 1];
    if (name == L"--type") {
      typeText = value;
      haveType = true;
    } else if (name == L"--url") {
      url = value;
      haveUrl = true;
    } else if (name == L"--out") {
      out = value;
      haveOut = true;
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  int type = 0;
  if (!haveType || !haveUrl || !haveOut || url.empty() || out.empty() ||
      !ParseType(typeText, type)) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  CurlGlobal curlGlobal;
  Utils::ScopedHandle done(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!done) return 1;

  // Events may come from several threads of a downloader at once.
  std::mutex printLock;
  CDownloader* downloader = nullptr;
  int finalCode = 0;
  InstallerEvent callback = [&](int code, double value, const wchar_t* text) {
    {
      std::lock_guard<std::mutex> guard(printLock);
      std::printf("%d\t%g\t", code, value);
      PrintUtf8(text ? text : L"");
      std::fputs("\n", stdout);
      std::fflush(stdout);
    }
    if (code == DL_CODE_RETRY) {
      downloader->Start();
    } else if (code == DL_CODE_SUCCESS || code == DL_CODE_FAIL) {
      finalCode = code;
      ::SetEvent(done.Get());
    }
  };
  std::unique_ptr<CDownloader> owned(
      CreateDownloader(type, DownloadSettings(), callback, url, out));
  downloader = owned.get();
  downloader->Start();
  ::WaitForSingleObject(done.Get(), INFINITE);
  owned->Stop();
  owned.reset();
  return finalCode == DL_CODE_SUCCESS ? 0 : 1;
}

}  // namespace probe
