/*
 * Draws a soft shadow behind a window with a layered, click-through popup that the window owns,
 * and keeps that popup in step by subclassing the window's procedure. A process-wide table maps
 * each shadowed window to its CWndShadow, which is how the static ParentProc gets back to the
 * object for an HWND. Create adds the table entry and installs the subclass. WM_NCDESTROY or the
 * destructor removes the entry. Initialize must succeed first, since it resolves
 * UpdateLayeredWindow and registers the popup's class. Each Update builds a 32-bit bitmap, fills
 * it from a nine-patch image or from the window's outline, and hands it to UpdateLayeredWindow.
 */
#include "ui/framework/wnd_shadow.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "ui/framework/control.h"
#include "ui/framework/gdi_resource.h"

namespace SkinUI {
namespace {

using UpdateLayeredWindowFn = BOOL(WINAPI*)(HWND, HDC, POINT*, SIZE*, HDC, POINT*, COLORREF,
                                            BLENDFUNCTION*, DWORD);

// Process-wide state shared by every CWndShadow; the table is the only link from a window handle
// back to its shadow object.
struct ShadowGlobals {
  UpdateLayeredWindowFn updateLayered = nullptr;
  HINSTANCE instance = nullptr;
  bool initialized = false;
  // Shadowed window -> its shadow; searched linearly (a few windows).
  std::vector<std::pair<HWND, CWndShadow*>> table;
};

ShadowGlobals& Globals() {
  // Built on first use, so Initialize, Create and ParentProc all see the same instance whatever
  // order they run in.
  static ShadowGlobals* globals = new ShadowGlobals;  // lives until the process ends
  return *globals;
}

// Returns the first entry for the window, or null once the window is no longer (or never was)
// shadowed.
CWndShadow* FindShadow(HWND parent) {
  for (auto& entry : Globals().table)
    if (entry.first == parent) return entry.second;
  return nullptr;
}

// Erases every entry for the window with the erase-remove idiom; a window without an entry is left
// as it is.
void RemoveShadow(HWND parent) {
  auto& table = Globals().table;
  table.erase(
      std::remove_if(table.begin(), table.end(),
                     [parent](const std::pair<HWND, CWndShadow*>& e) { return e.first == parent; }),
      table.end());
}

}  // namespace

bool CWndShadow::Initialize(HINSTANCE instance) {
  ShadowGlobals& g = Globals();
  // A second call returns false even after a successful first one, so IsInitialized is the way to
  // test the state.
  if (g.initialized) return false;
  HMODULE user32 = ::GetModuleHandleW(L"USER32.DLL");
  if (user32 == nullptr) return false;
  // Resolved at run time from the already loaded USER32, so a system without the function just
  // gets no shadows instead of failing to load.
  g.updateLayered = reinterpret_cast<UpdateLayeredWindowFn>(
      reinterpret_cast<void*>(::GetProcAddress(user32, "UpdateLayeredWindow")));
  if (g.updateLayered == nullptr) return false;
  g.instance = instance;
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = ShadowProc;
  wc.hInstance = instance;
  wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = L"SkinShadowWnd";
  // A class of this name that is already registered counts as success; only a real registration
  // failure leaves the shadows off.
  if (::RegisterClassExW(&wc) == 0 && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
  g.initialized = true;
  return true;
}

bool CWndShadow::IsInitialized() { return Globals().initialized; }

CWndShadow::~CWndShadow() {
  // A window that outlives this object must not reach it through the table
  // or the subclass any more.
  if (m_hParent != nullptr) {
    RemoveShadow(m_hParent);
    // The old procedure is put back only while ParentProc is still the window's procedure, so a
    // subclass installed later on top of it is not cut out of the chain.
    if (::IsWindow(m_hParent) &&
        reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(m_hParent, GWLP_WNDPROC)) == ParentProc &&
        m_OldParentProc != nullptr)
      ::SetWindowLongPtrW(m_hParent, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_OldParentProc));
  }
  // Posted rather than destroyed at once; the popup's DefWindowProcW handling of WM_CLOSE destroys
  // it.
  if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) ::PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
}

void CWndShadow::Create(HWND parent) {
  // Does nothing before Initialize, for a null window, or when this object already follows a
  // window.
  if (!Globals().initialized || parent == nullptr || m_hParent != nullptr) return;
  // The entry goes in before the subclass is installed at the end, so ParentProc finds this object
  // from its very first message.
  Globals().table.emplace_back(parent, this);
  m_hParent = parent;
  // Placed in the same (physical) pixels as the window it shadows.
  ScopedPerMonitorDpiAwareness aware;
  // Created at zero size; Update sizes and places it. WS_EX_TRANSPARENT lets mouse input fall
  // through to what lies beneath.
  m_hWnd = ::CreateWindowExW(WS_EX_LAYERED | WS_EX_TRANSPARENT, L"SkinShadowWnd", nullptr,
                             WS_POPUPWINDOW, CW_USEDEFAULT, 0, 0, 0, parent, nullptr,
                             Globals().instance, nullptr);
  // Three starting states. A hidden window only enables the shadow, which then waits for
  // WM_SHOWWINDOW. A maximized or minimized window is marked visible but gets no shadow. Any other
  // window gets its shadow shown and drawn now.
  if (!::IsWindowVisible(parent)) {
    m_Status = SS_ENABLED;
  } else if (::IsZoomed(parent) || ::IsIconic(parent)) {
    m_Status = SS_ENABLED | SS_PARENTVISIBLE;
  } else {
    m_Status = SS_ENABLED | SS_VISIBLE | SS_PARENTVISIBLE;
    ::ShowWindow(m_hWnd, SW_SHOWNA);
    Update(parent);
  }
  // The previous procedure is kept so that ParentProc can chain to it and the destructor can
  // restore it.
  m_OldParentProc = reinterpret_cast<WNDPROC>(
      ::SetWindowLongPtrW(parent, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ParentProc)));
}

bool CWndShadow::SetSize(int size) {
  // Each setter redraws only a visible shadow (see Redraw); a hidden one picks up the value at its
  // next Update.
  if (!m_Settings.SetSize(size)) return false;
  Redraw();
  return true;
}
bool CWndShadow::SetSharpness(int sharpness) {
  if (!m_Settings.SetSharpness(sharpness)) return false;
  Redraw();
  return true;
}
bool CWndShadow::SetDarkness(int darkness) {
  if (!m_Settings.SetDarkness(darkness)) return false;
  Redraw();
  return true;
}
bool CWndShadow::SetPosition(int x, int y) {
  if (!m_Settings.SetPosition(x, y)) return false;
  Redraw();
  return true;
}
bool CWndShadow::SetColor(uint32_t color) {
  // Any color is accepted, so this setter always returns true.
  m_Settings.SetColor(color);
  Redraw();
  return true;
}

bool CWndShadow::SetImage(const std::wstring& name, const ShadowMargins& corner,
                          const ShadowMargins& holeOffset) {
  // All eight margins are checked before anything loads, so a refusal leaves the previous mode and
  // margins untouched.
  for (int v : {corner.left, corner.top, corner.right, corner.bottom, holeOffset.left,
                holeOffset.top, holeOffset.right, holeOffset.bottom})
    if (v < 0) return false;
  // The image of the window's scale; the margins stay in 96-DPI units.
  std::unique_ptr<TImageInfo> image = CWindowManagerUI::LoadImage(name, L"", 0, false, m_Dpi);
  // On a failed load the shadow keeps whatever mode it had, computed or image.
  if (!image) return false;
  m_pImage = std::move(image);
  m_ImageName = name;
  m_Corner = corner;
  m_HoleOffset = holeOffset;
  Redraw();
  return true;
}

void CWndShadow::SetDpi(int dpi) {
  // A non-positive or unchanged DPI is ignored, which spares a reload and a redraw.
  if (dpi <= 0 || dpi == m_Dpi) return;
  m_Dpi = dpi;
  // Only image mode reloads at the new scale; if that reload fails, the image of the old scale
  // stays while Scaled already uses the new DPI.
  if (m_pImage) {
    std::unique_ptr<TImageInfo> image =
        CWindowManagerUI::LoadImage(m_ImageName, L"", 0, false, dpi);
    if (image) m_pImage = std::move(image);
  }
  Redraw();
}

// Converts the four 96-DPI margins to pixels at the window's DPI, one side at a time.
ShadowMargins CWndShadow::Scaled(const ShadowMargins& m) const {
  const DpiScale scale{m_Dpi};
  return ShadowMargins{scale(m.left), scale(m.top), scale(m.right), scale(m.bottom)};
}

void CWndShadow::Redraw() {
  if ((m_Status & SS_VISIBLE) && m_hParent != nullptr) Update(m_hParent);
}

// Both modes take the window's screen position and size. Image mode also uses the scaled corner
// and hole offset and the image's pixel size (nX, nY). Computed mode uses the scaled settings.
bool CWndShadow::Placement(const RECT& window, ShadowPlacement* placement) const {
  int w = window.right - window.left;
  int h = window.bottom - window.top;
  if (m_pImage)
    return ComputeImageShadowPlacement(Scaled(m_Corner), Scaled(m_HoleOffset), m_pImage->nX,
                                       m_pImage->nY, window.left, window.top, w, h, placement);
  return ComputeShadowPlacement(GetScaledSettings(), window.left, window.top, w, h, placement);
}

void CWndShadow::Update(HWND parent) {
  if (m_hWnd == nullptr || parent == nullptr) return;
  RECT window;
  if (!::GetWindowRect(parent, &window)) return;
  const int w = window.right - window.left;
  const int h = window.bottom - window.top;
  ShadowPlacement place;
  // A failed or empty placement hides the shadow instead of drawing a zero-sized bitmap.
  if (!Placement(window, &place) || place.width <= 0 || place.height <= 0) {
    ::ShowWindow(m_hWnd, SW_HIDE);
    return;
  }

  // Bitmap, DC and region live only for this update: each one is about
  // 1 MB for a 600 x 400 window and an update runs on every activation.
  void* bits = nullptr;
  ScopedBitmap bitmap = CreateDib32(nullptr, place.width, place.height, DibRows::kBottomUp, &bits);
  if (!bitmap) return;
  auto* pixels = static_cast<uint32_t*>(bits);
  // Every pixel starts at zero, so anything left undrawn is fully transparent under per-pixel
  // alpha.
  std::fill(pixels, pixels + size_t(place.width) * place.height, 0u);

  ScopedMemoryDc dc(::CreateCompatibleDC(nullptr));
  if (!dc) return;
  // Declared after the bitmap and the DC, so it is destroyed first and the bitmap is deselected
  // before the DC and the bitmap are freed.
  ScopedSelectObject select(dc.Get(), bitmap.Get());

  if (m_pImage) {
    ImageDescription desc;
    // The corner and hole-offset margins are added per side and stay in 96-DPI units; DrawImage
    // receives m_Dpi to scale them.
    desc.corner = Rect{m_Corner.left + m_HoleOffset.left, m_Corner.top + m_HoleOffset.top,
                       m_Corner.right + m_HoleOffset.right, m_Corner.bottom + m_HoleOffset.bottom};
    desc.hole = true;
    Rect all{0, 0, place.width, place.height};
    Render::DrawImage(dc.Get(), *m_pImage, all, all, desc, m_Dpi);
    ::GdiFlush();
  } else {
    std::vector<ShadowRowSpan> outline;
    ScopedRegion region(::CreateRectRgn(0, 0, 0, 0));
    // GetWindowRgn reports what kind of region the window has. A failure, or no region at all,
    // means a plain rectangle.
    int kind = region ? ::GetWindowRgn(parent, region.Get()) : ERROR;
    if (kind == ERROR || kind == NULLREGION) {
      // A rectangular window gets the same span for each of its h rows; std::max keeps a negative
      // height from becoming a huge count.
      outline.assign(size_t(std::max(h, 0)), ShadowRowSpan{w, 0});
    } else {
      HRGN rgn = region.Get();
      // A shaped window's outline is sampled point by point with PtInRegion, in coordinates
      // relative to the window rectangle.
      outline = ComputeShadowOutline(
          w, h, [rgn](int x, int y) { return ::PtInRegion(rgn, x, y) != FALSE; });
    }
    ::GdiFlush();
    // GdiFlush runs first so that batched GDI work on the DIB is done before these pixels are
    // written directly. The shadow is rendered for the window's w × h into a bitmap of the larger
    // placement size.
    RenderComputedShadow(GetScaledSettings(), w, h, outline, pixels, place.width, place.height);
  }

  ::SetWindowPos(m_hWnd, nullptr, place.x, place.y, place.width, place.height,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
  // The popup was moved and sized with SWP_NOREDRAW just above; UpdateLayeredWindow then supplies
  // its content.
  POINT dst = {place.x, place.y};
  SIZE size = {place.width, place.height};
  POINT src = {0, 0};
  // Source-over with a constant alpha of 255, so only the bitmap's own per-pixel alpha decides the
  // transparency.
  BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  Globals().updateLayered(m_hWnd, nullptr, &dst, &size, dc.Get(), &src, 0, &blend, ULW_ALPHA);
}

LRESULT CALLBACK CWndShadow::ShadowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // A click never activates the shadow, so activation stays with the shadowed window.
  if (uMsg == WM_MOUSEACTIVATE) return MA_NOACTIVATE;
  return ::DefWindowProcW(hWnd, uMsg, wParam, lParam);
}

LRESULT CALLBACK CWndShadow::ParentProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // One procedure serves every shadowed window; a window no longer in the table is handed to
  // DefWindowProcW.
  CWndShadow* self = FindShadow(hWnd);
  if (self == nullptr) return ::DefWindowProcW(hWnd, uMsg, wParam, lParam);
  // Read before the switch, because the object can leave the table while a message is handled.
  WNDPROC old = self->m_OldParentProc;
  switch (uMsg) {
    case WM_DESTROY:
      // The popup goes with its window, and m_hWnd is cleared so that the destructor posts nothing
      // to a dead handle.
      if (self->m_hWnd != nullptr) {
        ::DestroyWindow(self->m_hWnd);
        self->m_hWnd = nullptr;
      }
      break;
    case WM_MOVE:
      // A move keeps the size, so only the position is recomputed from the new window rectangle.
      if (self->m_Status & SS_VISIBLE) {
        RECT window;
        ShadowPlacement place;
        if (::GetWindowRect(hWnd, &window) && self->Placement(window, &place))
          ::SetWindowPos(self->m_hWnd, nullptr, place.x, place.y, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      }
      break;
    case WM_SIZE:
      if (self->m_Status & SS_ENABLED) {
        // Maximizing or minimizing hides the shadow and clears SS_VISIBLE. A later restore takes
        // the branch below, which shows it again.
        if (wParam == SIZE_MAXIMIZED || wParam == SIZE_MINIMIZED) {
          ::ShowWindow(self->m_hWnd, SW_HIDE);
          self->m_Status &= ~SS_VISIBLE;
        } else if (::IsWindowVisible(hWnd)) {
          // For example, if the last size was 600 × 400, a resize to 580 × 400 redraws now, while
          // a resize to 620 × 400 sets m_bUpdate so that the next WM_PAINT redraws after the
          // window's own paint.
          int cx = LOWORD(lParam);
          int cy = HIWORD(lParam);
          // A shrinking window is redrawn now, a growing one after it has
          // painted, so that the shadow never runs ahead of the window.
          if (cx <= self->m_Width && cy <= self->m_Height)
            self->Update(hWnd);
          else
            self->m_bUpdate = true;
          // Shows the shadow again after a maximize or minimize hid it.
          if (!(self->m_Status & SS_VISIBLE)) {
            ::ShowWindow(self->m_hWnd, SW_SHOWNA);
            self->m_Status |= SS_VISIBLE;
          }
        }
        // Recorded even while the shadow is hidden, so the next shrink-or-grow test compares with
        // the latest size.
        self->m_Width = LOWORD(lParam);
        self->m_Height = HIWORD(lParam);
      }
      break;
    case WM_ACTIVATE:
    case WM_EXITSIZEMOVE:
      // Before the first paint after showing, that paint draws the shadow.
      if ((self->m_Status & SS_VISIBLE) && !self->m_bShowAfterPaint) self->Update(hWnd);
      break;
    case WM_PAINT:
      if (self->m_bUpdate || self->m_bShowAfterPaint) {
        // The window paints first, so that the shadow never holds up the
        // window's own paint (the first one above all) nor runs ahead of it.
        const LRESULT result = ::CallWindowProcW(old, hWnd, uMsg, wParam, lParam);
        // Looked up again, because the window's own paint may have removed this shadow from the
        // table.
        self = FindShadow(hWnd);
        if (self == nullptr) return result;
        if (self->m_bShowAfterPaint) {
          self->m_bShowAfterPaint = false;
          // Shown only if nothing hid the shadow in the meantime.
          if (self->m_Status & SS_VISIBLE) ::ShowWindow(self->m_hWnd, SW_SHOWNA);
        }
        if (self->m_bUpdate) {
          self->m_bUpdate = false;
          self->Update(hWnd);
        }
        return result;
      }
      break;
    case WM_SHOWWINDOW:
      if (self->m_Status & SS_ENABLED) {
        // Hiding clears both visibility bits. Showing counts only when the window was hidden
        // before: the shadow is then drawn and shown by the window's first paint.
        if (!wParam) {
          ::ShowWindow(self->m_hWnd, SW_HIDE);
          self->m_Status &= ~(SS_VISIBLE | SS_PARENTVISIBLE);
          self->m_bShowAfterPaint = false;
        } else if (!(self->m_Status & SS_PARENTVISIBLE)) {
          self->m_bUpdate = true;
          self->m_bShowAfterPaint = true;
          self->m_Status |= SS_VISIBLE | SS_PARENTVISIBLE;
        }
      }
      break;
    case WM_NCDESTROY:
      // The last message of the window. The entry goes, and m_hParent is cleared so that the
      // destructor leaves the procedure alone.
      RemoveShadow(hWnd);
      self->m_hParent = nullptr;
      break;
    default:
      break;
  }
  // Every message, handled above or not, still reaches the window's own procedure.
  return ::CallWindowProcW(old, hWnd, uMsg, wParam, lParam);
}

}  // namespace SkinUI
