// CWindowManagerUI, layout and paint: laying the control tree out over the
// client area, painting it off-screen and then onto the window, and the
// parts of the window to repaint.
#include "ui/framework/window_manager.h"

#include <algorithm>

#include "ui/framework/control.h"

namespace SkinUI {

void CWindowManagerUI::Invalidate(const Rect& rc) {
  if (m_hWnd == nullptr || rc.IsEmpty()) return;
  RECT r = ToRECT(rc);
  ::InvalidateRect(m_hWnd, &r, FALSE);
}

void CWindowManagerUI::LayoutRoot(const Rect& client) {
  if (!m_pRoot) return;
  m_rcLayout = client;
  m_pRoot->SetPos(client, false);
  m_bUpdateNeeded = false;
  if (m_bFirstLayout) {
    m_bFirstLayout = false;
    SendNotify(m_pRoot.get(), L"windowinit");
  }
}

void CWindowManagerUI::PaintRoot(HDC dc, const Rect& client, const Rect& rcPaint) {
  if (!m_pRoot) return;
  if (m_bUpdateNeeded || m_pRoot->IsUpdateNeeded() || !(m_rcLayout == client)) LayoutRoot(client);
  m_pRoot->DoPaint(dc, rcPaint);
  PaintFocusRing(dc, rcPaint);
}

void CWindowManagerUI::PaintWindow() {
  PAINTSTRUCT ps = {};
  HDC dc = ::BeginPaint(m_hWnd, &ps);
  if (dc != nullptr) {
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    Rect rcPaint = FromRECT(ps.rcPaint);
    // Painted off-screen first, so that the window never shows a half
    // drawn tree.
    ScopedMemoryDc mem(::CreateCompatibleDC(dc));
    ScopedBitmap bmp(::CreateCompatibleBitmap(dc, std::max<LONG>(client.right, 1),
                                              std::max<LONG>(client.bottom, 1)));
    if (mem && bmp) {
      ScopedSelectObject select(mem.Get(), bmp.Get());
      PaintRoot(mem.Get(), FromRECT(client), rcPaint);
      ::BitBlt(dc, ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right - ps.rcPaint.left,
               ps.rcPaint.bottom - ps.rcPaint.top, mem.Get(), ps.rcPaint.left, ps.rcPaint.top,
               SRCCOPY);
    } else {
      PaintRoot(dc, FromRECT(client), rcPaint);
    }
    ::EndPaint(m_hWnd, &ps);
  }
}

}  // namespace SkinUI
