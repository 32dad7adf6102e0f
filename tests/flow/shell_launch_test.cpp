// Starting the product after the installation: the stand-in product
// (QuillonStandin.exe named "Tessaro.exe") in a folder with a blank and
// characters outside the ANSI code page. Wine's desktop (explorer.exe)
// answers the shell's request as Windows' Explorer does.
#include "flow/shell_launch.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <thread>

#include "tests/install/install_test_support.h"
#include "util/scoped_resource.h"

namespace {

using namespace insttest;

TEST(ShellLaunch, StartsTheProductAndRefusesWhatDoesNotExist) {
  Utils::ScopedComInit com;
  quillon_test::TempDir dir;
  const std::wstring folder = dir.Path() + L"Apps 应用\\Quillon";
  const std::wstring product = folder + L"\\Tessaro.exe";
  ASSERT_TRUE(CopyStandin(product));
  const std::wstring log = dir.Path() + L"standin.log";
  ScopedEnv logEnv(L"QUILLON_STANDIN_LOG", log);

  const ShellLaunchRoute route = ShellOpenAsUser(product, folder, SW_SHOWNORMAL);
  EXPECT_NE(route, ShellLaunchRoute::Failed);
  // Other tests may run stand-in products at the same time: close ours.
  HWND ours = nullptr;
  for (int i = 0; i < 300 && !ours; ++i) {
    for (HWND w = FindWindowW(L"TessaroStandin", nullptr); w && !ours;
         w = FindWindowExW(nullptr, w, L"TessaroStandin", nullptr)) {
      DWORD pid = 0;
      GetWindowThreadProcessId(w, &pid);
      Utils::ScopedHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
      wchar_t image[MAX_PATH] = {};
      DWORD size = MAX_PATH;
      if (process && QueryFullProcessImageNameW(process.Get(), 0, image, &size) &&
          lstrcmpiW(image, product.c_str()) == 0)
        ours = w;
    }
    if (!ours) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_NE(ours, nullptr);
  PostMessageW(ours, WM_CLOSE, 0, 0);
  // Started by the desktop shell, the product has the shell's environment;
  // started from here, ours (with the stand-in's log).
  if (route == ShellLaunchRoute::OwnProcess) {
    const std::vector<std::wstring> lines = ReadUtf8Lines(log);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind(L"product\t" + product, 0), 0u) << quillon_test::Utf8(lines[0]);
  }

  EXPECT_EQ(ShellOpenAsUser(folder + L"\\Missing.exe", folder, SW_SHOWNORMAL),
            ShellLaunchRoute::Failed);
  EXPECT_EQ(ShellOpenAsUser(L"", L"", SW_SHOWNORMAL), ShellLaunchRoute::Failed);
}

}  // namespace
