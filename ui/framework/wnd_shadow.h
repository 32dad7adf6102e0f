#pragma once
// CWndShadow: the soft drop shadow of an installer window, drawn by a
// layered, click-through popup ("SkinShadowWnd") that the shadowed window
// owns. It follows the window through a subclass of the window's procedure.
// UI thread only; owned by the window object (CSkinFrame).

#include <windows.h>

#include <memory>
#include <string>

#include "ui/framework/shadow_bitmap.h"
#include "ui/framework/window_manager.h"

namespace SkinUI {

class CWndShadow {
 public:
  CWndShadow() = default;
  ~CWndShadow();
  CWndShadow(const CWndShadow&) = delete;
  CWndShadow& operator=(const CWndShadow&) = delete;

  // Once per process: false when already done or when the system has no
  // UpdateLayeredWindow (then no window gets a shadow).
  static bool Initialize(HINSTANCE instance);
  static bool IsInitialized();

  // Creates the shadow window for `parent` and starts following it. Nothing
  // without Initialize, or when this object already shadows a window.
  void Create(HWND parent);

  // The setters refuse values outside their range (see ShadowSettings) and
  // redraw a visible shadow at once.
  bool SetSize(int size);
  bool SetSharpness(int sharpness);
  bool SetDarkness(int darkness);
  bool SetPosition(int x, int y);
  bool SetColor(uint32_t color);
  // Image mode: the nine-patch image (of the window's scale) with its
  // corner and hole offset in 96-DPI units. False
  // (the computed shadow stays) when it cannot be loaded or a margin is
  // negative.
  bool SetImage(const std::wstring& name, const ShadowMargins& corner,
                const ShadowMargins& holeOffset);

  const ShadowSettings& GetSettings() const { return m_Settings; }
  // The window's DPI: the settings are 96-DPI lengths and scale with it.
  // Redraws a visible shadow.
  void SetDpi(int dpi);
  // The settings as drawn at that DPI.
  ShadowSettings GetScaledSettings() const { return m_Settings.ScaledFor(m_Dpi); }
  HWND GetShadowWindow() const { return m_hWnd; }
  // 1 enabled, 2 shadow visible, 4 shadowed window visible.
  unsigned GetStatus() const { return m_Status; }

  // Redraws the shadow from the window's outline now.
  void Update(HWND parent);

 private:
  enum { SS_ENABLED = 1, SS_VISIBLE = 2, SS_PARENTVISIBLE = 4 };

  static LRESULT CALLBACK ParentProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK ShadowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
  // Where the shadow window goes for the window's screen rectangle.
  bool Placement(const RECT& window, ShadowPlacement* placement) const;
  void Redraw();

  HWND m_hWnd = nullptr;     // the shadow window
  HWND m_hParent = nullptr;  // the shadowed window
  unsigned m_Status = 0;
  ShadowSettings m_Settings;
  int m_Dpi = 96;
  int m_Width = 0;  // the shadowed window's last client size
  int m_Height = 0;
  bool m_bUpdate = false;
  // Shown by the window's next paint, once the window itself has painted.
  bool m_bShowAfterPaint = false;
  ShadowMargins Scaled(const ShadowMargins& margins) const;

  std::unique_ptr<TImageInfo> m_pImage;
  std::wstring m_ImageName;
  ShadowMargins m_Corner;
  ShadowMargins m_HoleOffset;
  WNDPROC m_OldParentProc = nullptr;
};

}  // namespace SkinUI
