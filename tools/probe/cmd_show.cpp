// QuillonProbe.exe show: opens one window of the embedded skin as the
// installer would (resource "ZIPRES" 147, shadow included), optionally saves
// a screenshot of the window with its shadow, and closes after N seconds, once
// a named file exists (--close-on: a script ends it as soon as it has seen
// what it needs) or when the window is closed. Prints "first-paint-ms=N" (milliseconds from
// process start to the end of the first paint with the shadow) and
// "result=N" (the modal result); the exit code is the modal result.

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tools/probe/probe_commands.h"
#include "ui/framework/container.h"
#include "ui/framework/gdi_resource.h"
#include "ui/framework/offscreen.h"
#include "ui/framework/shadow_bitmap.h"
#include "ui/skin_frame.h"
#include "util/system_probes.h"

namespace probe {
namespace {

int Fail(const std::wstring& message) {
  const std::string bytes = Utils::WideToMultiByte(L"show: " + message + L"\n", CP_UTF8);
  std::fwrite(bytes.data(), 1, bytes.size(), stderr);
  return 2;
}

// The window as the screen shows it, over white, with its shadow composed
// from the shadow's settings: without a compositing X server the layered
// shadow window cannot be blended onto the screen, and on the black X root
// it would not show at all.
bool SaveScreenShot(HWND window, HWND shadow, const SkinUI::ShadowSettings& settings,
                    const std::wstring& path) {
  RECT rw;
  ::GetWindowRect(window, &rw);
  const int w = rw.right - rw.left, h = rw.bottom - rw.top;
  RECT area = rw;
  SkinUI::ShadowPlacement place;
  const bool withShadow = shadow != nullptr && ::IsWindowVisible(shadow) &&
                          SkinUI::ComputeShadowPlacement(settings, rw.left, rw.top, w, h, &place);
  if (withShadow) {
    RECT rs = {place.x, place.y, place.x + place.width, place.y + place.height};
    ::UnionRect(&area, &area, &rs);
  }
  ::InflateRect(&area, 16, 16);
  SkinUI::OffscreenImage image;
  image.width = area.right - area.left;
  image.height = area.bottom - area.top;
  image.pixels.assign(size_t(image.width) * image.height, 0xFFFFFFFFu);

  // The window's outline: its region, or the whole rectangle.
  SkinUI::ScopedRegion region(::CreateRectRgn(0, 0, 0, 0));
  const bool hasRegion = region && ::GetWindowRgn(window, region.Get()) != ERROR;
  auto inside = [&](int x, int y) {
    return !hasRegion || ::PtInRegion(region.Get(), x, y) != FALSE;
  };
  if (withShadow) {
    const auto outline = SkinUI::ComputeShadowOutline(w, h, inside);
    const SkinUI::ShadowBitmap bitmap = SkinUI::ComputeShadowBitmap(settings, w, h, outline);
    for (int i = 0; i < bitmap.height; ++i) {
      for (int x = 0; x < bitmap.width; ++x) {
        const int ix = place.x - area.left + x, iy = place.y - area.top + i;
        if (ix < 0 || iy < 0 || ix >= image.width || iy >= image.height) continue;
        // Premultiplied source over white.
        const uint32_t px = bitmap.At(x, i);
        const uint32_t rest = 255 - (px >> 24);
        uint32_t out = 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8)
          out |= std::min<uint32_t>(255, ((px >> shift) & 0xFF) + rest) << shift;
        image.pixels[size_t(iy) * image.width + ix] = out;
      }
    }
  }

  HDC screen = ::GetDC(nullptr);
  SkinUI::ScopedMemoryDc mem(::CreateCompatibleDC(screen));
  void* bits = nullptr;
  SkinUI::ScopedBitmap bitmap = SkinUI::CreateDib32(screen, w, h, SkinUI::DibRows::kTopDown, &bits);
  bool ok = false;
  if (mem && bitmap) {
    SkinUI::ScopedSelectObject select(mem.Get(), bitmap.Get());
    ok = ::BitBlt(mem.Get(), 0, 0, w, h, screen, rw.left, rw.top, SRCCOPY) != FALSE;
    ::GdiFlush();
    const auto* p = static_cast<const uint32_t*>(bits);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (inside(x, y))
          image.pixels[size_t(y + rw.top - area.top) * image.width + (x + rw.left - area.left)] =
              p[size_t(y) * w + x] | 0xFF000000u;
  }
  ::ReleaseDC(nullptr, screen);
  return ok && SkinUI::WritePng(path, image);
}

class ShowFrame : public SkinUI::CSkinFrame {
 public:
  ShowFrame(const std::wstring& file, int seconds, const std::wstring& shot,
            const std::wstring& closeOn = L"", const wchar_t* className = L"QuillonShowWnd")
      : CSkinFrame(SkinUI::SkinFrameDescriptor{UILIB_ZIPRESOURCE, 147, L"", file, className}),
        m_File(file),
        m_Seconds(seconds),
        m_Shot(shot),
        m_CloseOn(closeOn) {}
  long long firstPaintMs = -1;
  // Text notifications in the order they happen, with the control's text,
  // and clicks with the control's name (a button the frame itself does not
  // handle leaves the window open).
  void Notify(SkinUI::TNotifyUI& msg) override {
    if ((msg.sType == L"textchanged" || msg.sType == L"return") && msg.pSender != nullptr) {
      PrintUtf8(msg.sType + L" " + msg.pSender->GetName() + L"=" + msg.pSender->GetText() + L"\n");
      std::fflush(stdout);
    } else if (msg.sType == L"click" && msg.pSender != nullptr) {
      PrintUtf8(L"click " + msg.pSender->GetName() + L"\n");
      std::fflush(stdout);
    }
    CSkinFrame::Notify(msg);
  }
  // Closes the window (result 0) after `seconds` from now.
  void CloseAfter(int seconds) { ::SetTimer(m_hWnd, kCloseTimer, UINT(seconds * 1000), nullptr); }
  // Samples whether the owner is enabled once the window has painted.
  HWND ownerToWatch = nullptr;
  int ownerEnabledAtPaint = -1;

 protected:
  enum { kCloseTimer = 0x7F01, kShotTimer = 0x7F02, kCloseOnTimer = 0x7F03 };
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& handled) override {
    handled = FALSE;
    if (uMsg == WM_SIZE && wParam == SIZE_MINIMIZED) {
      // Events in the order they happen, for the real-input tests.
      PrintUtf8(L"minimized " + m_File + L"\n");
      std::fflush(stdout);
    }
    (void)lParam;
    if (uMsg == WM_PAINT && firstPaintMs < 0) {
      // Let the window and the shadow paint, then take the time.
      ::PostMessageW(m_hWnd, WM_APP + 50, 0, 0);
    } else if (uMsg == WM_APP + 50 && firstPaintMs < 0) {
      ::GdiFlush();
      firstPaintMs = Utils::MillisecondsSinceProcessStart();
      if (ownerToWatch != nullptr) ownerEnabledAtPaint = ::IsWindowEnabled(ownerToWatch) ? 1 : 0;
      if (m_Seconds >= 0) ::SetTimer(m_hWnd, kCloseTimer, UINT(m_Seconds * 1000), nullptr);
      if (!m_Shot.empty()) ::SetTimer(m_hWnd, kShotTimer, 700, nullptr);
      if (!m_CloseOn.empty()) ::SetTimer(m_hWnd, kCloseOnTimer, 100, nullptr);
      handled = TRUE;
    } else if (uMsg == WM_TIMER && wParam == kCloseOnTimer) {
      if (::GetFileAttributesW(m_CloseOn.c_str()) != INVALID_FILE_ATTRIBUTES) {
        ::KillTimer(m_hWnd, kCloseOnTimer);
        Close(0);
      }
      handled = TRUE;
    } else if (uMsg == WM_TIMER && wParam == kCloseTimer) {
      ::KillTimer(m_hWnd, kCloseTimer);
      Close(0);
      handled = TRUE;
    } else if (uMsg == WM_TIMER && wParam == kShotTimer) {
      ::KillTimer(m_hWnd, kShotTimer);
      if (!SaveScreenShot(m_hWnd, m_Shadow.GetShadowWindow(), m_Shadow.GetScaledSettings(),
                          m_Shot))
        shotFailed = true;
      handled = TRUE;
    }
    return 0;
  }

 public:
  bool shotFailed = false;

 private:
  std::wstring m_File;
  int m_Seconds;
  std::wstring m_Shot;
  std::wstring m_CloseOn;
};

}  // namespace

int RunShow(const std::vector<std::wstring>& args) {
  std::wstring file, shot, ownerFile, closeOn;
  int seconds = -1;
  int ownerSeconds = 3;
  int dpi = 0;
  std::vector<std::wstring> selects;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::wstring& a = args[i];
    bool hasValue = i + 1 < args.size();
    if (a == L"--seconds" && hasValue)
      seconds = std::max(0, _wtoi(args[++i].c_str()));
    else if (a == L"--shot" && hasValue)
      shot = args[++i];
    else if (a == L"--close-on" && hasValue)
      closeOn = args[++i];
    else if (a == L"--select" && hasValue)
      selects.push_back(args[++i]);
    else if (a == L"--owner" && hasValue)
      ownerFile = args[++i];
    else if (a == L"--owner-seconds" && hasValue)
      ownerSeconds = std::max(0, _wtoi(args[++i].c_str()));
    else if (a == L"--scale" && hasValue) {
      dpi = SkinUI::DpiFromPercent(_wtoi(args[++i].c_str()));
      if (dpi == 0) return Fail(L"--scale needs a percentage from 25 to 500");
    }
    else if (file.empty() && !a.empty() && a[0] != L'-')
      file = a;
    else
      return Fail(L"unknown or incomplete option " + a);
  }
  if (file.empty())
    return Fail(
        L"usage: show NAME.xml [--seconds N] [--shot FILE.png] [--close-on FILE] "
        L"[--select TABNAME=INDEX]... [--owner OWNER.xml [--owner-seconds N]] [--scale PERCENT]");

  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  SkinUI::CWindowManagerUI::SetInstance(instance);
  SkinUI::CWindowManagerUI::SetArchiveFormat7z(true);
  SkinUI::CWndShadow::Initialize(instance);
  // Every window at that scale, whatever the display's (0: the display's).
  SkinUI::CWindowManagerUI::SetDpiOverride(dpi);

  // With --owner: that window opens first, the named one runs modal over it
  // (the owner disabled meanwhile), then the owner runs until it is closed
  // or --owner-seconds have passed.
  std::unique_ptr<ShowFrame> owner;
  if (!ownerFile.empty()) {
    owner = std::make_unique<ShowFrame>(ownerFile, -1, L"", L"", L"QuillonShowOwnerWnd");
    if (owner->Create(nullptr, ownerFile.c_str(), WS_OVERLAPPEDWINDOW, 0) == nullptr)
      return Fail(L"cannot create the window for " + ownerFile);
    owner->CenterWindow();
    owner->ShowWindow(true, false);
  }
  ShowFrame frame(file, seconds, shot, closeOn);
  HWND ownerWindow = owner ? owner->GetHWND() : nullptr;
  frame.ownerToWatch = ownerWindow;
  if (frame.Create(ownerWindow, file.c_str(), WS_OVERLAPPEDWINDOW, 0) == nullptr)
    return Fail(L"cannot create the window for " + file);
  for (const std::wstring& sel : selects) {
    size_t eq = sel.find(L'=');
    SkinUI::CControlUI* c =
        eq == std::wstring::npos ? nullptr : frame.GetManager().FindControl(sel.substr(0, eq));
    auto* tab = c ? static_cast<SkinUI::CTabLayoutUI*>(c->GetInterface(L"TabLayout")) : nullptr;
    if (tab == nullptr || !tab->SelectItem(_wtoi(sel.c_str() + eq + 1)))
      return Fail(L"--select needs TABNAME=INDEX of a tab layout: " + sel);
  }
  frame.CenterWindow();
  frame.SetIcon(145);
  UINT result = frame.ShowModal();
  PrintUtf8(L"first-paint-ms=" + std::to_wstring(frame.firstPaintMs) + L"\n");
  PrintUtf8(L"result=" + std::to_wstring(result) + L"\n");
  if (owner) {
    PrintUtf8(L"owner-enabled-during=" + std::to_wstring(frame.ownerEnabledAtPaint) + L"\n");
    PrintUtf8(L"owner-enabled-after=" + std::to_wstring(::IsWindowEnabled(ownerWindow) ? 1 : 0) +
              L"\n");
    std::fflush(stdout);
    if (::IsWindow(ownerWindow)) {
      owner->CloseAfter(ownerSeconds);
      PrintUtf8(L"owner-result=" + std::to_wstring(owner->ShowModal()) + L"\n");
    }
  }
  if (frame.shotFailed) return Fail(L"cannot write " + shot);
  return static_cast<int>(result);
}

}  // namespace probe
