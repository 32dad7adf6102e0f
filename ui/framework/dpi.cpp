/*
 * Finds the DPI of windows and of the system and sets DPI awareness through user32 functions
 * looked up by name, so that a missing function leads to a fallback instead of a failure to load.
 * Each lookup is cached in a function-local static on first use.
 */
#include "ui/framework/dpi.h"

namespace SkinUI {
namespace {

using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using GetDpiForSystemFn = UINT(WINAPI*)();
using SetThreadDpiAwarenessContextFn = HANDLE(WINAPI*)(HANDLE);
using SetProcessDpiAwarenessContextFn = BOOL(WINAPI*)(HANDLE);
using SetProcessDPIAwareFn = BOOL(WINAPI*)();

// DPI_AWARENESS_CONTEXT values (not in every SDK the project builds with).
const HANDLE kPerMonitorAwareV2 = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4));
const HANDLE kPerMonitorAware = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-3));

// Uses the user32 module already loaded in the process without loading it again; a missing export
// gives null.
FARPROC User32Function(const char* name) {
  HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
  return user32 != nullptr ? ::GetProcAddress(user32, name) : nullptr;
}

template <typename Fn>
Fn Lookup(const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(User32Function(name)));
}

// Accepts 24..768 (a quarter of 96 up to eight times 96); anything else, such as 0 from a failed
// call, gives 0 so that callers fall back.
int Sane(int dpi) { return dpi >= kBaseDpi / 4 && dpi <= kBaseDpi * 8 ? dpi : 0; }

int ScreenLogPixels() {
  HDC screen = ::GetDC(nullptr);
  int dpi = screen != nullptr ? ::GetDeviceCaps(screen, LOGPIXELSY) : 0;
  if (screen != nullptr) ::ReleaseDC(nullptr, screen);
  return Sane(dpi) ? dpi : kBaseDpi;
}

}  // namespace

// Rounds to the nearest DPI: 150 gives (14400+50)/100 = 144, and 125 gives 120.
int DpiFromPercent(int percent) {
  if (percent < 25 || percent > 500) return 0;
  return (percent * kBaseDpi + 50) / 100;
}

int GetSystemDpi() {
  static const auto forSystem = Lookup<GetDpiForSystemFn>("GetDpiForSystem");
  if (forSystem != nullptr) {
    if (int dpi = Sane(static_cast<int>(forSystem()))) return dpi;
  }
  return ScreenLogPixels();
}

int GetWindowDpi(HWND window) {
  static const auto forWindow = Lookup<GetDpiForWindowFn>("GetDpiForWindow");
  if (forWindow != nullptr && window != nullptr) {
    if (int dpi = Sane(static_cast<int>(forWindow(window)))) return dpi;
  }
  return GetSystemDpi();
}

void EnsureProcessDpiAwareness() {
  // The static initialiser runs the lambda only once per process, even when several threads call.
  static const bool done = [] {
    const auto setContext =
        Lookup<SetProcessDpiAwarenessContextFn>("SetProcessDpiAwarenessContext");
    if (setContext != nullptr) {
      // Version 2 is tried first, and version 1 when the system rejects it.
      if (setContext(kPerMonitorAwareV2) || setContext(kPerMonitorAware)) return true;
      // ERROR_ACCESS_DENIED: the manifest (or an earlier call) decided.
      if (::GetLastError() == ERROR_ACCESS_DENIED) return true;
    }
    const auto setAware = Lookup<SetProcessDPIAwareFn>("SetProcessDPIAware");
    if (setAware != nullptr) setAware();
    return true;
  }();
  (void)done;
}

void* EnterPerMonitorDpiAwareness() {
  static const auto setContext =
      Lookup<SetThreadDpiAwarenessContextFn>("SetThreadDpiAwarenessContext");
  if (setContext == nullptr) return nullptr;
  HANDLE previous = setContext(kPerMonitorAwareV2);
  // A failed call returns null, so a null from the version 2 attempt means nothing changed and
  // version 1 is tried.
  if (previous == nullptr) previous = setContext(kPerMonitorAware);
  return previous;
}

void RestoreThreadDpiAwareness(void* previous) {
  static const auto setContext =
      Lookup<SetThreadDpiAwarenessContextFn>("SetThreadDpiAwarenessContext");
  // Null means nothing was changed, so there is nothing to restore.
  if (setContext != nullptr && previous != nullptr) setContext(static_cast<HANDLE>(previous));
}

}  // namespace SkinUI
