// Drawing with GDI: fills, gradients, images (nine-patch, tiling, fade) and
// text. Every object created here is released before the call returns.
#include <algorithm>

#include "ui/framework/control.h"
#include "ui/framework/dpi.h"
#include "ui/framework/gdi_resource.h"

namespace SkinUI {
namespace Render {
namespace {

// The result can be inverted when the rectangles do not overlap; callers only test it with
// IsEmpty.
Rect Intersect(const Rect& a, const Rect& b) {
  return Rect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
}

// One part of the image: source part -> destination part, stretched.
void DrawPart(HDC dc, HDC src, const Rect& d, const Rect& s, bool alpha, BYTE fade) {
  if (d.IsEmpty() || s.IsEmpty()) return;
  // Per-pixel alpha or a fade below 255 needs AlphaBlend, with fade as the constant source alpha.
  // Otherwise an equal-size part is copied with BitBlt and any other part is stretched with
  // StretchBlt.
  if (alpha || fade < 255) {
    BLENDFUNCTION bf = {AC_SRC_OVER, 0, fade, static_cast<BYTE>(alpha ? AC_SRC_ALPHA : 0)};
    ::AlphaBlend(dc, d.left, d.top, d.Width(), d.Height(), src, s.left, s.top, s.Width(),
                 s.Height(), bf);
  } else if (d.Width() == s.Width() && d.Height() == s.Height()) {
    ::BitBlt(dc, d.left, d.top, d.Width(), d.Height(), src, s.left, s.top, SRCCOPY);
  } else {
    ::StretchBlt(dc, d.left, d.top, d.Width(), d.Height(), src, s.left, s.top, s.Width(),
                 s.Height(), SRCCOPY);
  }
}

// The middle part, tiled along an axis only when its source size along that
// axis is above 0 (so the loop always advances); the last copy is cut.
void DrawMiddle(HDC dc, HDC src, const Rect& d, const Rect& s, bool xtiled, bool ytiled, bool alpha,
                BYTE fade) {
  if (d.IsEmpty() || s.IsEmpty()) return;
  bool tileX = xtiled && s.Width() > 0;
  bool tileY = ytiled && s.Height() > 0;
  if (!tileX && !tileY) {
    DrawPart(dc, src, d, s, alpha, fade);
    return;
  }
  // Along an axis that is not tiled, the step is the whole destination, so that loop runs once and
  // the source is stretched. Example: a destination 100 wide with a tiled source 30 wide gets
  // copies at 0, 30, 60 and 90, the last one 10 wide.
  int stepX = tileX ? s.Width() : d.Width();
  int stepY = tileY ? s.Height() : d.Height();
  for (int y = d.top; y < d.bottom; y += stepY) {
    int h = std::min(stepY, d.bottom - y);
    for (int x = d.left; x < d.right; x += stepX) {
      int w = std::min(stepX, d.right - x);
      Rect part{x, y, x + w, y + h};
      Rect from = s;
      // A cut copy takes only the first w columns (or h rows) of the source, so the image is
      // clipped rather than squeezed.
      if (tileX) from.right = from.left + w;
      if (tileY) from.bottom = from.top + h;
      DrawPart(dc, src, part, from, alpha, fade);
    }
  }
}

}  // namespace

void DrawColor(HDC dc, const Rect& rc, DWORD argb) {
  BYTE alpha = static_cast<BYTE>(argb >> 24);
  // Fully transparent colours and empty areas draw nothing; opaque colours take the plain brush
  // path.
  if (alpha == 0 || rc.IsEmpty()) return;
  if (alpha == 255) {
    ScopedBrush brush(::CreateSolidBrush(ToColorRef(argb)));
    RECT r = ToRECT(rc);
    if (brush) ::FillRect(dc, &r, brush.Get());
    return;
  }
  // Translucent: blend a one-pixel premultiplied bitmap over the area.
  void* bits = nullptr;
  ScopedBitmap bitmap = CreateDib32(dc, 1, 1, DibRows::kBottomUp, &bits);
  if (!bitmap) return;
  // Premultiplied colour, for example 0x80FF0000: alpha 128 and red 255*128/255 = 128, so the
  // pixel is 0x80800000.
  DWORD r = (argb >> 16 & 0xFF) * alpha / 255, g = (argb >> 8 & 0xFF) * alpha / 255,
        b = (argb & 0xFF) * alpha / 255;
  *static_cast<DWORD*>(bits) = static_cast<DWORD>(alpha) << 24 | r << 16 | g << 8 | b;
  ScopedMemoryDc mem(::CreateCompatibleDC(dc));
  if (!mem) return;
  ScopedSelectObject select(mem.Get(), bitmap.Get());
  BLENDFUNCTION bf = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  ::AlphaBlend(dc, rc.left, rc.top, rc.Width(), rc.Height(), mem.Get(), 0, 0, 1, 1, bf);
}

void DrawGradient(HDC dc, const Rect& rc, DWORD top, DWORD bottom) {
  if (rc.IsEmpty()) return;
  TRIVERTEX v[2] = {};
  v[0].x = rc.left;
  v[0].y = rc.top;
  // TRIVERTEX channels are 16-bit, so each byte is moved to the high byte (0xFF becomes 0xFF00).
  // The alpha bytes of both colours are ignored.
  v[0].Red = static_cast<COLOR16>((top >> 16 & 0xFF) << 8);
  v[0].Green = static_cast<COLOR16>((top >> 8 & 0xFF) << 8);
  v[0].Blue = static_cast<COLOR16>((top & 0xFF) << 8);
  v[1].x = rc.right;
  v[1].y = rc.bottom;
  v[1].Red = static_cast<COLOR16>((bottom >> 16 & 0xFF) << 8);
  v[1].Green = static_cast<COLOR16>((bottom >> 8 & 0xFF) << 8);
  v[1].Blue = static_cast<COLOR16>((bottom & 0xFF) << 8);
  // One rectangle from vertex 0 to vertex 1, filled vertically: the top colour at the top edge
  // blending to the bottom colour at the bottom edge.
  GRADIENT_RECT g = {0, 1};
  ::GradientFill(dc, v, 2, &g, 1, GRADIENT_FILL_RECT_V);
}

void DrawImage(HDC dc, const TImageInfo& image, const Rect& rcItem, const Rect& rcPaint,
               const ImageDescription& desc, int dpi) {
  // Lengths of the description: dest in 96-DPI units drawn at `dpi`, source
  // in 1x image pixels found at the image's own DPI.
  const DpiScale toWindow{dpi};
  const DpiScale toImage{image.dpi};
  Rect dest = rcItem;
  // A non-zero dest is an offset box inside rcItem. It is clamped only on the right and bottom, so
  // the image never spills past the item on those sides.
  if (!desc.dest.IsZero()) {
    const Rect d = toWindow(desc.dest);
    dest = Rect{rcItem.left + d.left, rcItem.top + d.top, rcItem.left + d.right,
                rcItem.top + d.bottom};
    dest.right = std::min(dest.right, rcItem.right);
    dest.bottom = std::min(dest.bottom, rcItem.bottom);
  }
  // Nothing is drawn when the destination misses the area being repainted.
  if (dest.IsEmpty() || Intersect(dest, rcPaint).IsEmpty()) return;
  Rect src{0, 0, image.nX, image.nY};
  if (!desc.source.IsZero()) {
    src = toImage(desc.source);
    // Example: with a 40x20 image, a source right of 60 becomes 40. Right and bottom are never
    // below left and top, so an inverted source ends up empty and is skipped.
    src.left = std::max(0, std::min(src.left, image.nX));
    src.top = std::max(0, std::min(src.top, image.nY));
    src.right = std::max(src.left, std::min(src.right, image.nX));
    src.bottom = std::max(src.top, std::min(src.bottom, image.nY));
  }
  if (src.IsEmpty()) return;
  ScopedMemoryDc mem(::CreateCompatibleDC(dc));
  if (!mem) return;
  ScopedSelectObject select(mem.Get(), image.hBitmap.Get());
  HDC s = mem.Get();
  bool a = image.bAlpha;
  BYTE fade = desc.fade;
  // Corner margins, never more than the parts they cut from: c in the
  // image's pixels, k on the screen (the same when the image was made for
  // the window's DPI).
  Rect c = toImage(desc.corner);
  // Example: with a source 20 wide, corners left 30 and right 5 become c.left 20 and c.right 0, so
  // the two margins never overlap.
  c.left = std::max(0, std::min(c.left, src.Width()));
  c.right = std::max(0, std::min(c.right, src.Width() - c.left));
  c.top = std::max(0, std::min(c.top, src.Height()));
  c.bottom = std::max(0, std::min(c.bottom, src.Height() - c.top));
  Rect k = c;
  if (image.dpi != dpi) {
    k = toWindow(desc.corner);
    // Screen margins are clamped to the destination size. A side whose image margin was cut to 0
    // stays 0, so screen and image agree on which border parts exist.
    k.left = std::max(0, std::min(k.left, c.left == 0 ? 0 : dest.Width()));
    k.right = std::max(0, std::min(k.right, c.right == 0 ? 0 : dest.Width() - k.left));
    k.top = std::max(0, std::min(k.top, c.top == 0 ? 0 : dest.Height()));
    k.bottom = std::max(0, std::min(k.bottom, c.bottom == 0 ? 0 : dest.Height() - k.top));
  }
  // dm and sm are the inner rectangles; the eight border parts are the strips between them and the
  // outer rectangles.
  Rect dm{dest.left + k.left, dest.top + k.top, dest.right - k.right, dest.bottom - k.bottom};
  Rect sm{src.left + c.left, src.top + c.top, src.right - c.right, src.bottom - c.bottom};
  // With hole set, the middle is left unpainted and only the frame is drawn.
  if (!desc.hole) DrawMiddle(dc, s, dm, sm, desc.xtiled, desc.ytiled, a, fade);
  // Without corner margins, the middle part already covered the whole destination.
  if (c.IsZero()) return;
  // Corners, unscaled.
  DrawPart(dc, s, Rect{dest.left, dest.top, dm.left, dm.top},
           Rect{src.left, src.top, sm.left, sm.top}, a, fade);
  DrawPart(dc, s, Rect{dm.right, dest.top, dest.right, dm.top},
           Rect{sm.right, src.top, src.right, sm.top}, a, fade);
  DrawPart(dc, s, Rect{dest.left, dm.bottom, dm.left, dest.bottom},
           Rect{src.left, sm.bottom, sm.left, src.bottom}, a, fade);
  DrawPart(dc, s, Rect{dm.right, dm.bottom, dest.right, dest.bottom},
           Rect{sm.right, sm.bottom, src.right, src.bottom}, a, fade);
  // Edges, stretched along their length.
  DrawPart(dc, s, Rect{dm.left, dest.top, dm.right, dm.top},
           Rect{sm.left, src.top, sm.right, sm.top}, a, fade);
  DrawPart(dc, s, Rect{dm.left, dm.bottom, dm.right, dest.bottom},
           Rect{sm.left, sm.bottom, sm.right, src.bottom}, a, fade);
  DrawPart(dc, s, Rect{dest.left, dm.top, dm.left, dm.bottom},
           Rect{src.left, sm.top, sm.left, sm.bottom}, a, fade);
  DrawPart(dc, s, Rect{dm.right, dm.top, dest.right, dm.bottom},
           Rect{sm.right, sm.top, src.right, sm.bottom}, a, fade);
}

void DrawText(HDC dc, CWindowManagerUI* manager, const Rect& rc, const std::wstring& text,
              DWORD argb, int font, UINT style) {
  // Empty text, an empty rectangle or a missing manager draw nothing.
  if (text.empty() || rc.IsEmpty() || manager == nullptr) return;
  // Saving the DC restores the background mode, text colour and font the caller had.
  ScopedSaveDc saved(dc);
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, ToColorRef(argb));
  ::SelectObject(dc, manager->GetFontForText(font, text));  // restored with the DC state
  RECT r = ToRECT(rc);
  // DT_NOPREFIX makes '&' print as itself instead of underlining the next character.
  UINT flags = style | DT_NOPREFIX;
  // DrawTextW honours DT_VCENTER and DT_BOTTOM only together with DT_SINGLELINE, so wrapped text
  // is measured with DT_CALCRECT and moved by hand.
  if (!(style & DT_SINGLELINE) && (style & (DT_VCENTER | DT_BOTTOM))) {
    // Vertical placement of wrapped text: measure, then offset.
    RECT m = r;
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &m,
                (flags | DT_CALCRECT) & ~(DT_VCENTER | DT_BOTTOM));
    int h = m.bottom - m.top;
    if (style & DT_VCENTER) {
      // Example: a rectangle 100 high holding text 40 high moves down by 30. Text taller than the
      // rectangle is not moved up.
      r.top += std::max(0, (rc.Height() - h) / 2);
    } else {
      // Bottom-aligned text that is taller than the rectangle starts at the top edge instead of
      // above it.
      r.top = std::max(r.top, r.bottom - h);
    }
    flags &= ~(DT_VCENTER | DT_BOTTOM);
  }
  ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, flags);
}

Rect MeasureText(HDC dc, CWindowManagerUI* manager, const Rect& rc, const std::wstring& text,
                 int font, UINT style) {
  // Without a manager (for the font) or a DC, the result is an empty rectangle.
  if (manager == nullptr || dc == nullptr) return Rect{};
  ScopedSaveDc saved(dc);
  ::SelectObject(dc, manager->GetFontForText(font, text));
  // DT_CALCRECT only measures: DrawTextW writes the needed size into r, keeping its left and top.
  RECT r = ToRECT(rc);
  ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r,
              style | DT_NOPREFIX | DT_CALCRECT);
  return FromRECT(r);
}

}  // namespace Render
}  // namespace SkinUI
