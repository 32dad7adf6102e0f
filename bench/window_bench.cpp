// Window figures under Wine (not a test; never fails on speed):
//  - time from process start to the first complete paint of MainWnd.xml with
//    its shadow (QuillonProbe.exe show), against a bare Win32 window program
//    started the same way in the same run (this program's "bare" mode), as
//    medians over the runs;
//  - GDI objects and private bytes of a skinned window with its shadow after
//    2,000 activations, against the figures after the first.
//
//   window_bench.exe PROBE_EXE SKIN_DIR [--runs N] [--activations N (default 2000)]
//   window_bench.exe bare            (the floor: one plain window)
// Exits with 1 when a figure cannot be produced.

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/process_memory.h"
#include "ui/skin_frame.h"
#include "util/system_probes.h"

namespace {

// The floor: a plain 600 x 400 window that paints a white client area and
// reports like QuillonProbe show (after its first paint has been flushed).
long long g_firstPaint = -1;
LRESULT CALLBACK BareProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = ::BeginPaint(hWnd, &ps);
      ::FillRect(dc, &ps.rcPaint, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
      ::EndPaint(hWnd, &ps);
      if (g_firstPaint < 0) ::PostMessageW(hWnd, WM_APP + 50, 0, 0);
      return 0;
    }
    case WM_APP + 50:
      ::GdiFlush();
      if (g_firstPaint < 0) g_firstPaint = Utils::MillisecondsSinceProcessStart();
      ::DestroyWindow(hWnd);
      return 0;
    case WM_DESTROY:
      ::PostQuitMessage(0);
      return 0;
    default:
      return ::DefWindowProcW(hWnd, uMsg, wParam, lParam);
  }
}

int RunBare() {
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = BareProc;
  wc.hInstance = ::GetModuleHandleW(nullptr);
  wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = L"QuillonBareWindow";
  ::RegisterClassExW(&wc);
  HWND hWnd = ::CreateWindowExW(0, wc.lpszClassName, L"bare", WS_POPUP, 100, 100, 600, 400, nullptr,
                                nullptr, wc.hInstance, nullptr);
  ::ShowWindow(hWnd, SW_SHOWNORMAL);
  MSG msg;
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  std::printf("first-paint-ms=%lld\n", g_firstPaint);
  return 0;
}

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

class BenchFrame : public SkinUI::CSkinFrame {
 public:
  BenchFrame()
      : CSkinFrame(
            SkinUI::SkinFrameDescriptor{UILIB_FILE, 0, L"", L"MainWnd.xml", L"QuillonBenchWnd"}) {}
};

void Pump(DWORD ms) {
  DWORD start = ::GetTickCount();
  while (::GetTickCount() - start < ms) {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    ::Sleep(5);
  }
}

bool Activations(const std::wstring& skinDir, int count) {
  SkinUI::CWindowManagerUI::SetInstance(::GetModuleHandleW(nullptr));
  SkinUI::CWindowManagerUI::SetResourcePath(skinDir);
  SkinUI::CWndShadow::Initialize(::GetModuleHandleW(nullptr));
  BenchFrame frame;
  if (frame.Create(nullptr, L"bench", WS_OVERLAPPEDWINDOW, 0, 100, 100, 0, 0) == nullptr) {
    std::printf("activations: the window did not open\n");
    return false;
  }
  ::ShowWindow(frame, SW_SHOWNOACTIVATE);
  Pump(200);
  ::SendMessageW(frame, WM_ACTIVATE, WA_ACTIVE, 0);
  const DWORD gdiFirst = ::GetGuiResources(::GetCurrentProcess(), GR_GDIOBJECTS);
  const size_t memFirst = quillon_test::PrivateBytes();
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i)
    ::SendMessageW(frame, WM_ACTIVATE, i % 2 ? WA_ACTIVE : WA_INACTIVE, 0);
  double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  const DWORD gdiAfter = ::GetGuiResources(::GetCurrentProcess(), GR_GDIOBJECTS);
  const size_t memAfter = quillon_test::PrivateBytes();
  if (gdiFirst == 0 && gdiAfter == 0)
    std::printf("activations: GDI object count not available (GetGuiResources gives 0 here)\n");
  else
    std::printf("activations: GDI objects after the first %lu, after %d %lu (ratio %.3f)\n",
                gdiFirst, count, gdiAfter, gdiFirst ? double(gdiAfter) / gdiFirst : 0.0);
  std::printf(
      "activations: private bytes after the first %.1f MiB, after %d %.1f MiB "
      "(ratio %.3f)\n",
      memFirst / 1048576.0, count, memAfter / 1048576.0,
      memFirst ? double(memAfter) / memFirst : 0.0);
  std::printf("activations: %.2f ms per shadow update\n", ms / count);
  ::DestroyWindow(frame);
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 2 && std::wcscmp(argv[1], L"bare") == 0) return RunBare();
  if (argc < 3) {
    std::fprintf(stderr, "usage: window_bench PROBE_EXE SKIN_DIR [--runs N] | window_bench bare\n");
    return 2;
  }
  const std::wstring probe = argv[1];
  const std::wstring skinDir = argv[2];
  int runs = 7;
  int activations = 2000;
  for (int i = 3; i + 1 < argc; ++i) {
    if (std::wcscmp(argv[i], L"--runs") == 0) runs = std::max(1, _wtoi(argv[++i]));
    else if (std::wcscmp(argv[i], L"--activations") == 0)
      activations = std::max(1, _wtoi(argv[++i]));
  }

  wchar_t self[MAX_PATH];
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::vector<double> skinPaint, barePaint, skinWall, bareWall;
  for (int i = 0; i < runs; ++i) {
    // Alternating, so that both see the same state of the machine.
    auto t0 = std::chrono::steady_clock::now();
    auto s = quillon_test::RunChild(probe, {L"show", L"MainWnd.xml", L"--seconds", L"0"}, 60000);
    auto t1 = std::chrono::steady_clock::now();
    auto b = quillon_test::RunChild(self, {L"bare"}, 60000);
    auto t2 = std::chrono::steady_clock::now();
    if (FirstPaintOf(s) < 0 || FirstPaintOf(b) < 0) {
      std::printf("run %d: no figure (show: %s)\n", i, s.out.c_str());
      continue;
    }
    skinPaint.push_back(double(FirstPaintOf(s)));
    barePaint.push_back(double(FirstPaintOf(b)));
    skinWall.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    bareWall.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
  }
  const double sp = Median(skinPaint), bp = Median(barePaint);
  const double sw = Median(skinWall), bw = Median(bareWall);
  std::printf(
      "first paint (median of %zu runs): MainWnd.xml with shadow %.0f ms, bare window "
      "%.0f ms, ratio %.2f, difference %.0f ms\n",
      skinPaint.size(), sp, bp, bp > 0 ? sp / bp : 0.0, sp - bp);
  std::printf("whole run, start to exit (median): skinned %.0f ms, bare %.0f ms, ratio %.2f\n", sw,
              bw, bw > 0 ? sw / bw : 0.0);
  const bool activated = Activations(skinDir, activations);
  if (skinPaint.empty() || !activated) {
    std::fprintf(stderr, "window_bench: figures missing\n");
    return 1;
  }
  return 0;
}
