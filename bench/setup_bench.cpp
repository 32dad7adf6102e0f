// setup_bench.exe: figures of QuillonSetup.exe against a bare Win32 window
// measured in the same run (a benchmark, not a test; it never fails on speed).
//   setup_bench.exe paint ROUNDS PROGRAM [ARGS...]
//       milliseconds from process creation to the window's own content on
//       screen (a client pixel showing the colour it settles on, not a blank
//       surface shown before the first paint), PROGRAM against this
//       program's own bare window; each window is then closed.
//   setup_bench.exe memory PROGRAM [ARGS...]
//       peak private bytes of PROGRAM until it ends (sampled every 20 ms),
//       against the bare window's.
//   setup_bench.exe --bare-window   (the peer: a plain window, white client)
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

LRESULT CALLBACK BareProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

int RunBareWindow() {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = BareProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = L"BareBenchWindow";
  RegisterClassW(&wc);
  HWND window = CreateWindowW(L"BareBenchWindow", L"Bare", WS_POPUP | WS_VISIBLE, 340, 312, 600,
                              400, nullptr, nullptr, wc.hInstance, nullptr);
  if (!window) return 1;
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return 0;
}

struct Child {
  PROCESS_INFORMATION pi = {};
  LARGE_INTEGER started = {};
};

bool Start(const std::wstring& commandLine, Child& child) {
  STARTUPINFOW si = {sizeof(si)};
  std::wstring line = commandLine;
  QueryPerformanceCounter(&child.started);
  return CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &child.pi) != FALSE;
}

struct FindData {
  DWORD pid;
  HWND window;
};

BOOL CALLBACK FindVisible(HWND window, LPARAM data) {
  auto* find = reinterpret_cast<FindData*>(data);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid == find->pid && IsWindowVisible(window) && GetWindow(window, GW_OWNER) == nullptr) {
    RECT rc;
    GetWindowRect(window, &rc);
    if (rc.right - rc.left >= 300) {
      find->window = window;
      return FALSE;
    }
  }
  return TRUE;
}

// How long the probe pixel is watched once the window is on screen: its
// colour then is the window's own content.
constexpr DWORD kSettleMs = 1500;

double MsSince(const LARGE_INTEGER& from) {
  LARGE_INTEGER frequency, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  return double(now.QuadPart - from.QuadPart) * 1000.0 / double(frequency.QuadPart);
}

// Milliseconds until the child's window shows its own content: the first
// moment from which a pixel of the client area (centre, 60 down) keeps the
// colour it has once the window has been on screen for kSettleMs. A window
// can be mapped before its first paint and show a blank surface meanwhile
// (white under Wine): that blank is not the window's paint, and only a pixel
// that already shows the settled colour counts. -1 on timeout.
double TimeToPaint(Child& child, HWND& window) {
  struct Sample {
    double ms;
    COLORREF colour;
  };
  std::vector<Sample> samples;
  HDC screen = GetDC(nullptr);
  double onScreen = -1;
  for (int i = 0; i < 30000; ++i) {
    FindData find{child.pi.dwProcessId, nullptr};
    EnumWindows(FindVisible, reinterpret_cast<LPARAM>(&find));
    if (find.window) {
      RECT rc;
      GetWindowRect(find.window, &rc);
      const COLORREF colour = GetPixel(screen, (rc.left + rc.right) / 2, rc.top + 60);
      const double ms = MsSince(child.started);
      if (onScreen < 0 && colour != CLR_INVALID && colour != RGB(0, 0, 0)) onScreen = ms;
      samples.push_back({ms, colour});
      window = find.window;
      if (onScreen >= 0 && ms - onScreen >= kSettleMs) break;
    }
    Sleep(1);
  }
  ReleaseDC(nullptr, screen);
  if (onScreen < 0 || samples.empty()) return -1;
  const COLORREF settled = samples.back().colour;
  double result = -1;
  for (const Sample& sample : samples) {
    if (sample.colour != settled) {
      result = -1;
    } else if (result < 0) {
      result = sample.ms;
    }
  }
  return result;
}

void CloseAndWait(Child& child, HWND window) {
  if (window) PostMessageW(window, WM_CLOSE, 0, 0);
  if (WaitForSingleObject(child.pi.hProcess, 20000) != WAIT_OBJECT_0)
    TerminateProcess(child.pi.hProcess, 1);
  CloseHandle(child.pi.hThread);
  CloseHandle(child.pi.hProcess);
}

std::wstring SelfPath() {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  return self;
}

std::wstring Join(int argc, wchar_t** argv, int from) {
  std::wstring line;
  for (int i = from; i < argc; ++i) {
    if (!line.empty()) line += L' ';
    line += L'"';
    line += argv[i];
    line += L'"';
  }
  return line;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

int Paint(int rounds, const std::wstring& program) {
  std::vector<double> bare, setup;
  for (int r = 0; r < rounds; ++r) {
    for (int which = 0; which < 2; ++which) {
      Child child;
      const std::wstring line = which == 0 ? L"\"" + SelfPath() + L"\" --bare-window" : program;
      if (!Start(line, child)) return 2;
      HWND window = nullptr;
      const double ms = TimeToPaint(child, window);
      (which == 0 ? bare : setup).push_back(ms);
      CloseAndWait(child, window);
      Sleep(300);
    }
  }
  const double b = Median(bare), s = Median(setup);
  std::printf("first paint: QuillonSetup %.0f ms, bare Win32 window %.0f ms (median of %d), ratio %.2f\n",
              s, b, rounds, b > 0 ? s / b : 0.0);
  // A window that never painted gives -1.
  const bool painted = std::all_of(bare.begin(), bare.end(), [](double ms) { return ms >= 0; }) &&
                       std::all_of(setup.begin(), setup.end(), [](double ms) { return ms >= 0; });
  return painted && !setup.empty() ? 0 : 1;
}

SIZE_T PeakPrivate(Child& child, HWND* closeAfterPaint) {
  SIZE_T peak = 0;
  if (closeAfterPaint) {
    TimeToPaint(child, *closeAfterPaint);
  }
  for (;;) {
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    counters.cb = sizeof(counters);
    if (GetProcessMemoryInfo(child.pi.hProcess, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                             sizeof(counters))) {
      peak = std::max({peak, counters.PrivateUsage, counters.PeakPagefileUsage});
    }
    if (closeAfterPaint && *closeAfterPaint) {
      Sleep(300);
      PostMessageW(*closeAfterPaint, WM_CLOSE, 0, 0);
      *closeAfterPaint = nullptr;
    }
    if (WaitForSingleObject(child.pi.hProcess, 20) == WAIT_OBJECT_0) break;
  }
  CloseHandle(child.pi.hThread);
  CloseHandle(child.pi.hProcess);
  return peak;
}

int Memory(const std::wstring& program) {
  Child bare;
  if (!Start(L"\"" + SelfPath() + L"\" --bare-window", bare)) return 2;
  HWND bareWindow = nullptr;
  const SIZE_T barePeak = PeakPrivate(bare, &bareWindow);
  Child setup;
  if (!Start(program, setup)) return 2;
  const SIZE_T setupPeak = PeakPrivate(setup, nullptr);
  std::printf("peak private bytes: QuillonSetup %.1f MiB during the installation, bare Win32 window %.1f MiB, ratio %.2f\n",
              setupPeak / 1048576.0, barePeak / 1048576.0,
              barePeak ? double(setupPeak) / double(barePeak) : 0.0);
  return setupPeak > 0 && barePeak > 0 ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 2 && std::wstring(argv[1]) == L"--bare-window") return RunBareWindow();
  if (argc >= 4 && std::wstring(argv[1]) == L"paint") return Paint(_wtoi(argv[2]), Join(argc, argv, 3));
  if (argc >= 3 && std::wstring(argv[1]) == L"memory") return Memory(Join(argc, argv, 2));
  std::fprintf(stderr, "usage: setup_bench.exe paint ROUNDS PROGRAM [ARGS...] | memory PROGRAM [ARGS...]\n");
  return 2;
}
