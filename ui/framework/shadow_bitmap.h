#pragma once
// The drop shadow's picture, computed without a window: the settings with
// their accepted ranges, where the shadow window goes, and the 32-bit
// premultiplied bitmap that CWndShadow hands to UpdateLayeredWindow.
//
// Pixels are 32-bit values 0xAARRGGBB with the colour premultiplied by alpha,
// which is the blue, green, red, alpha byte order of a 32-bit DIB section in
// memory. Rows are stored bottom-up, as in a DIB section with a positive
// height: shadow row i (counted from the top) is line height - 1 - i.

#include <cstdint>
#include <functional>
#include <vector>

namespace SkinUI {

// The shadow's settings as the skin and the setters give them. Every setter
// refuses a value outside its range and then keeps the old one.
class ShadowSettings {
 public:
  // How far the shadow reaches beyond the window on every side, 0 to 20.
  // Negative sizes are refused: the shadow would be smaller than the window
  // and its outline would lie partly outside its own bitmap.
  bool SetSize(int size);
  // Width of the soft edge, 0 to 20.
  bool SetSharpness(int sharpness);
  // Opacity of the solid part, 0 to 255.
  bool SetDarkness(int darkness);
  // Displacement of the shadow, -20 to 20 on each axis.
  bool SetPosition(int x, int y);
  // Lowest byte red, then green, then blue; the top byte is not used.
  void SetColor(uint32_t color) { m_color = color; }

  int size() const { return m_size; }
  int sharpness() const { return m_sharpness; }
  int darkness() const { return m_darkness; }
  int x_offset() const { return m_xOffset; }
  int y_offset() const { return m_yOffset; }
  uint32_t color() const { return m_color; }

  // The settings for a window shown at `dpi`: size, sharpness and offsets
  // are 96-DPI lengths and scale (past the ranges above, which are for 96
  // DPI); darkness and colour stay.
  ShadowSettings ScaledFor(int dpi) const;

 private:
  int m_size = 0;
  int m_sharpness = 5;
  int m_darkness = 150;
  int m_xOffset = 5;
  int m_yOffset = 5;
  uint32_t m_color = 0;
};

// Nine-patch margins of a shadow image, in pixels.
struct ShadowMargins {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

// Where the shadow window goes and how large its bitmap is, in screen pixels.
struct ShadowPlacement {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// One row of the window's outline: the points start <= x < end lie inside
// the window region. An empty row has start >= end.
struct ShadowRowSpan {
  int start = 0;
  int end = 0;
};

// The outline of a width x height window: for each row the first and the last
// point for which `inside(x, y)` holds (searched from both ends, so a row costs
// a few tests, not one per pixel). A row without such a point is {width, 0}.
std::vector<ShadowRowSpan> ComputeShadowOutline(int width, int height,
                                                const std::function<bool(int x, int y)>& inside);

// A shadow pixel of the given opacity: alpha in the top byte, each colour
// channel multiplied by alpha / 255 (rounded down).
uint32_t ShadowPixel(uint32_t color, int alpha);

// Placement of the computed shadow of a window whose screen rectangle starts at
// (left, top) and is width x height. False when there is nothing to show (an
// empty window).
bool ComputeShadowPlacement(const ShadowSettings& settings, int left, int top, int width,
                            int height, ShadowPlacement* placement);

// Placement of the image shadow. False (the shadow is hidden) when a margin is
// negative, or when the nine-patch margins (corner + hole offset) are larger
// than the image or than the shadow bitmap.
bool ComputeImageShadowPlacement(const ShadowMargins& corner, const ShadowMargins& holeOffset,
                                 int imageWidth, int imageHeight, int left, int top, int width,
                                 int height, ShadowPlacement* placement);

// The blur kernel of the computed shadow: a square of side 2K + 1 with
// K = max(size, sharpness), stored row by row; exposed for tests.
std::vector<uint32_t> ComputeShadowKernel(const ShadowSettings& settings, int* radius);

// Computes the shadow of a width x height window with the given outline (one
// span per window row) into `bits`, a bitmap of exactly
// (width + 2 size) x (height + 2 size) pixels, stored bottom-up. Every pixel is
// written; nothing outside the bitmap is. False, with a fully transparent
// bitmap, when the outline does not have one span per row; an empty outline
// gives a transparent bitmap as well (and true).
bool RenderComputedShadow(const ShadowSettings& settings, int width, int height,
                          const std::vector<ShadowRowSpan>& outline, uint32_t* bits,
                          int bitmapWidth, int bitmapHeight);

// The computed shadow as an owned bitmap (bottom-up rows).
struct ShadowBitmap {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;

  // The pixel at column x of shadow row i counted from the top.
  uint32_t At(int x, int i) const { return pixels[size_t(height - 1 - i) * width + x]; }
};

// Convenience over RenderComputedShadow. An empty bitmap for an empty window.
ShadowBitmap ComputeShadowBitmap(const ShadowSettings& settings, int width, int height,
                                 const std::vector<ShadowRowSpan>& outline);

}  // namespace SkinUI
