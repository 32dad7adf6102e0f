// QuillonProbe.exe show: opens one window of the embedded skin as the
// installer would (resource "ZIPRES" 147, shadow included), optionally saves
// a screenshot of the window with its shadow, and closes after N seconds or
// when the window is closed. Prints "first-paint-ms=N" (milliseconds from
// process start to the end of the first paint with the shadow) and
// "result=N" (the modal result); the exit code is the modal result.

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/probe/probe_commands.h"
#include "ui/framework/offscreen.h"
#include "ui/skin_frame.h"
#include "util/system_probes.h"

namespace probe {
namespace {

int Fail(const std::wstring& message) {
  const std::string bytes = Utils::WideToMultiByte(L"show: " + message + L"\n", CP_UTF8);
  std::fwrite(bytes.data(), 1, bytes.size(), stderr);
  return 2;
}

// Milliseconds since the process was created.
long long SinceProcessStart() {
  FILETIME created, exited, kernel, user, now;
  ::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user);
  ::GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER a, b;
  a.LowPart = created.dwLowDateTime;
  a.HighPart = created.dwHighDateTime;
  b.LowPart = now.dwLowDateTime;
  b.HighPart = now.dwHighDateTime;
  return static_cast<long long>((b.QuadPart - a.QuadPart) / 10000);
}

// The screen under the window and its shadow.
bool SaveScreenShot(HWND window, HWND shadow, const std::wstring& path) {
  RECT area;
  ::GetWindowRect(window, &area);
  RECT rs;
  if (shadow != nullptr && ::IsWindowVisible(shadow) && ::GetWindowRect(shadow, &rs))
    ::UnionRect(&area, &area, &rs);
  ::InflateRect(&area, 8, 8);
  SkinUI::OffscreenImage image;
  image.width = area.right - area.left;
  image.height = area.bottom - area.top;
  HDC screen = ::GetDC(nullptr);
  SkinUI::ScopedMemoryDc mem(::CreateCompatibleDC(screen));
  BITMAPINFO bmi = {};
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = image.width;
  bmi.bmiHeader.biHeight = -image.height;
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  SkinUI::ScopedBitmap bitmap(::CreateDIBSection(screen, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0));
  bool ok = false;
  if (mem && bitmap && bits != nullptr) {
    SkinUI::ScopedSelectObject select(mem.Get(), bitmap.Get());
    ok = ::BitBlt(mem.Get(), 0, 0, image.width, image.height, screen, area.left, area.top,
                  SRCCOPY) != FALSE;
    ::GdiFlush();
    const auto* p = static_cast<const uint32_t*>(bits);
    image.pixels.assign(p, p + size_t(image.width) * image.height);
    for (uint32_t& px : image.pixels) px |= 0xFF000000u;
  }
  ::ReleaseDC(nullptr, screen);
  return ok && SkinUI::WritePng(path, image);
}

class ShowFrame : public SkinUI::CSkinFrame {
 public:
  ShowFrame(const std::wstring& file, int seconds, const std::wstring& shot)
      : CSkinFrame(
            SkinUI::SkinFrameDescriptor{UILIB_ZIPRESOURCE, 147, L"", file, L"QuillonShowWnd"}),
        m_Seconds(seconds),
        m_Shot(shot) {}
  long long firstPaintMs = -1;

 protected:
  enum { kCloseTimer = 0x7F01, kShotTimer = 0x7F02 };
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM, BOOL& handled) override {
    handled = FALSE;
    if (uMsg == WM_PAINT && firstPaintMs < 0) {
      // Let the window and the shadow paint, then take the time.
      ::PostMessageW(m_hWnd, WM_APP + 50, 0, 0);
    } else if (uMsg == WM_APP + 50 && firstPaintMs < 0) {
      ::GdiFlush();
      firstPaintMs = SinceProcessStart();
      if (m_Seconds >= 0) ::SetTimer(m_hWnd, kCloseTimer, UINT(m_Seconds * 1000), nullptr);
      if (!m_Shot.empty()) ::SetTimer(m_hWnd, kShotTimer, 700, nullptr);
      handled = TRUE;
    } else if (uMsg == WM_TIMER && wParam == kCloseTimer) {
      ::KillTimer(m_hWnd, kCloseTimer);
      Close(0);
      handled = TRUE;
    } else if (uMsg == WM_TIMER && wParam == kShotTimer) {
      ::KillTimer(m_hWnd, kShotTimer);
      if (!SaveScreenShot(m_hWnd, m_Shadow.GetShadowWindow(), m_Shot)) shotFailed = true;
      handled = TRUE;
    }
    return 0;
  }

 public:
  bool shotFailed = false;

 private:
  int m_Seconds;
  std::wstring m_Shot;
};

}  // namespace

int RunShow(const std::vector<std::wstring>& args) {
  std::wstring file, shot;
  int seconds = -1;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::wstring& a = args[i];
    bool hasValue = i + 1 < args.size();
    if (a == L"--seconds" && hasValue)
      seconds = std::max(0, _wtoi(args[++i].c_str()));
    else if (a == L"--shot" && hasValue)
      shot = args[++i];
    else if (file.empty() && !a.empty() && a[0] != L'-')
      file = a;
    else
      return Fail(L"unknown or incomplete option " + a);
  }
  if (file.empty()) return Fail(L"usage: show NAME.xml [--seconds N] [--shot FILE.png]");

  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  SkinUI::CWindowManagerUI::SetInstance(instance);
  SkinUI::CWindowManagerUI::SetArchiveFormat7z(true);
  SkinUI::CWndShadow::Initialize(instance);

  ShowFrame frame(file, seconds, shot);
  if (frame.Create(nullptr, file.c_str(), WS_OVERLAPPEDWINDOW, 0) == nullptr)
    return Fail(L"cannot create the window for " + file);
  frame.CenterWindow();
  frame.SetIcon(145);
  UINT result = frame.ShowModal();
  PrintUtf8(L"first-paint-ms=" + std::to_wstring(frame.firstPaintMs) + L"\n");
  PrintUtf8(L"result=" + std::to_wstring(result) + L"\n");
  if (frame.shotFailed) return Fail(L"cannot write " + shot);
  return static_cast<int>(result);
}

}  // namespace probe
