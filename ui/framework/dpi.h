#pragma once
// Display scale. Every length of a skin (sizes, positions, paddings, insets,
// borders, corners, font sizes, shadow) is in 96-DPI units; a window turns it
// into pixels with its own DPI when it lays out and paints, so the control
// tree keeps the skin's values and only rectangles (GetPos) are in pixels.
//
// The DPI functions of newer Windows versions are looked up at run time:
// where they are missing (Windows before 10, Wine) the screen DC's
// LOGPIXELSY stands in.

#include <windows.h>

#include "ui/framework/value_syntax.h"

namespace SkinUI {

constexpr int kBaseDpi = 96;

// v * dpi / 96, rounded to the nearest (halves away from zero), as MulDiv.
inline int ScaleByDpi(int v, int dpi) {
  if (dpi == kBaseDpi) return v;
  long long p = static_cast<long long>(v) * dpi;
  return static_cast<int>(p >= 0 ? (p + kBaseDpi / 2) / kBaseDpi : -((-p + kBaseDpi / 2) / kBaseDpi));
}

// Scales 96-DPI lengths to the pixels of one DPI.
struct DpiScale {
  int dpi = kBaseDpi;
  int operator()(int v) const { return ScaleByDpi(v, dpi); }
  Rect operator()(const Rect& r) const {
    return Rect{ScaleByDpi(r.left, dpi), ScaleByDpi(r.top, dpi), ScaleByDpi(r.right, dpi),
                ScaleByDpi(r.bottom, dpi)};
  }
  Size operator()(const Size& s) const { return Size{ScaleByDpi(s.cx, dpi), ScaleByDpi(s.cy, dpi)}; }
  // Scale in percent (96 DPI = 100).
  int Percent() const { return ScaleByDpi(100, dpi); }
};

// A DPI for a scale in percent (100 = 96 DPI); 0 for a value outside 25..500.
int DpiFromPercent(int percent);

// The DPI a window is shown at: GetDpiForWindow where the system has it,
// else the screen's LOGPIXELSY (the system DPI). Never below 96/4.
int GetWindowDpi(HWND window);
// The system DPI (GetDpiForSystem, else the screen's LOGPIXELSY).
int GetSystemDpi();
// Makes the calling thread per-monitor DPI aware (version 2, else version 1)
// for the windows it creates, where SetThreadDpiAwarenessContext exists
// (Windows 10 1607 on); the process manifest already asks for it, this
// covers programs and systems that do not read it. Returns the previous
// context for RestoreThreadDpiAwareness (null when nothing changed).
void* EnterPerMonitorDpiAwareness();
void RestoreThreadDpiAwareness(void* previous);

// Makes the process per-monitor DPI aware where it is not yet (a program
// without the manifest, or a system that does not read it): version 2, else
// version 1 (SetProcessDpiAwarenessContext, Windows 10 1703 on), else
// system aware (SetProcessDPIAware, Vista on). Once per process; a process
// whose manifest already decided keeps its awareness.
void EnsureProcessDpiAwareness();

// Per-monitor DPI awareness for the scope of a window's creation.
class ScopedPerMonitorDpiAwareness {
 public:
  ScopedPerMonitorDpiAwareness() : m_Previous(EnterPerMonitorDpiAwareness()) {}
  ~ScopedPerMonitorDpiAwareness() { RestoreThreadDpiAwareness(m_Previous); }
  ScopedPerMonitorDpiAwareness(const ScopedPerMonitorDpiAwareness&) = delete;
  ScopedPerMonitorDpiAwareness& operator=(const ScopedPerMonitorDpiAwareness&) = delete;

 private:
  void* m_Previous;
};

}  // namespace SkinUI
