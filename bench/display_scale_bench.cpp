// Display scale figures under Wine (not a test; never fails on speed): the
// first paint of MainWnd.xml with its shadow at 200 % against 100 % in the
// same run, as medians over the runs:
//  - through QuillonProbe.exe show --scale (process start to the end of the
//    first paint, the whole cost a user waits for);
//  - inside this process: build, first layout and paint offscreen of the
//    skin at 96 and at 192 DPI (images decoded, fonts made), without Wine's
//    process start.
//
//   display_scale_bench.exe PROBE_EXE SKIN_DIR [--runs N]

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "ui/framework/offscreen.h"
#include "ui/skin_frame.h"

namespace {

long long FirstPaintOf(const quillon_test::ChildResult& r) {
  size_t at = r.out.find("first-paint-ms=");
  if (at == std::string::npos) return -1;
  return std::atoll(r.out.c_str() + at + 15);
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Build, layout and first paint of the skin at one DPI, in milliseconds.
double OffscreenFirstPaint(const std::wstring& skinDir, int dpi) {
  SkinUI::CWindowManagerUI::ResetResourceSettings();
  SkinUI::CWindowManagerUI::SetArchiveFormat7z(true);
  SkinUI::CWindowManagerUI::SetResourcePath(skinDir);
  auto t0 = std::chrono::steady_clock::now();
  SkinUI::CWindowManagerUI manager;
  manager.SetDpi(dpi);
  SkinUI::CSkinControlFactory factory;
  std::wstring error;
  if (!SkinUI::BuildSkin(manager, L"MainWnd.xml", &factory, &error)) return -1;
  const SkinUI::Size size = manager.GetScale()(manager.GetInitSize());
  SkinUI::OffscreenImage image;
  if (!SkinUI::RenderOffscreen(manager, size.cx, size.cy, image)) return -1;
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::printf("usage: display_scale_bench PROBE_EXE SKIN_DIR [--runs N]\n");
    return 2;
  }
  const std::wstring probe = argv[1];
  const std::wstring skinDir = argv[2];
  int runs = 7;
  for (int i = 3; i + 1 < argc; ++i)
    if (std::wstring(argv[i]) == L"--runs") runs = std::max(1, _wtoi(argv[i + 1]));

  std::vector<double> show100, show200, off100, off200;
  for (int i = 0; i < runs; ++i) {
    // Alternating, so that a load change on the machine hits both alike.
    for (int percent : {100, 200}) {
      auto r = quillon_test::RunChild(probe,
                                      {L"show", L"MainWnd.xml", L"--seconds", L"0", L"--scale",
                                       std::to_wstring(percent)},
                                      60000);
      const long long ms = FirstPaintOf(r);
      if (ms >= 0) (percent == 100 ? show100 : show200).push_back(double(ms));
    }
    off100.push_back(OffscreenFirstPaint(skinDir, 96));
    off200.push_back(OffscreenFirstPaint(skinDir, 192));
  }
  const double s1 = Median(show100), s2 = Median(show200);
  const double o1 = Median(off100), o2 = Median(off200);
  std::printf(
      "first paint, QuillonProbe show MainWnd.xml (median of %zu/%zu runs): 100 %% %.0f ms, "
      "200 %% %.0f ms, ratio %.2f\n",
      show100.size(), show200.size(), s1, s2, s1 > 0 ? s2 / s1 : 0.0);
  std::printf(
      "first paint in process, build + layout + paint offscreen (median of %d runs): "
      "100 %% %.1f ms, 200 %% %.1f ms, ratio %.2f\n",
      runs, o1, o2, o1 > 0 ? o2 / o1 : 0.0);
  return 0;
}
