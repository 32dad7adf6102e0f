/*
 * Computes the drop shadow as pixels: the range-checked settings and their DPI scaling, the window
 * outline as one span per row, the screen placement, and the bitmap. RenderComputedShadow takes an
 * outline from ComputeShadowOutline. It erodes that outline when the soft edge is wider than the
 * size, stamps the ComputeShadowKernel blur along the span ends, and fills the solid part. Last it
 * clears the hole under the window, shifted by the offset. The bitmap must be sized from the same
 * settings as ComputeShadowPlacement.
 */
#include "ui/framework/shadow_bitmap.h"

#include <algorithm>
#include <cmath>

namespace SkinUI {

namespace {

constexpr int kMaxSize = 20;
constexpr int kMaxSharpness = 20;
constexpr int kMaxOffset = 20;

bool InRange(int value, int low, int high) { return value >= low && value <= high; }

bool IsEmpty(const ShadowRowSpan& span) { return span.start >= span.end; }

// Writes into the bitmap by shadow row (top-down index) and column; every
// write is clipped, so no caller can reach memory outside the bitmap.
class ShadowCanvas {
 public:
  ShadowCanvas(uint32_t* bits, int width, int height)
      : m_bits(bits), m_width(width), m_height(height) {}

  // Keeps the larger value. Alpha is in the top byte and the channels are premultiplied by it, so
  // the same colour at a higher opacity is a larger number, and overlapping stamps keep the most
  // opaque pixel instead of adding up.
  void Max(int x, int row, uint32_t value) {
    if (x < 0 || x >= m_width || row < 0 || row >= m_height) return;
    uint32_t& pixel = m_bits[size_t(m_height - 1 - row) * m_width + x];
    if (value > pixel) pixel = value;
  }

  void Fill(int row, int from, int to, uint32_t value) {
    if (row < 0 || row >= m_height) return;
    from = std::max(from, 0);
    to = std::min(to, m_width);
    uint32_t* line = m_bits + size_t(m_height - 1 - row) * m_width;
    for (int x = from; x < to; ++x) line[x] = value;
  }

  // Centres the kernel on (cx, row). Every kernel pixel goes through Max, so the parts that fall
  // outside the bitmap are dropped.
  void Stamp(int cx, int row, const std::vector<uint32_t>& kernel, int radius) {
    const int side = 2 * radius + 1;
    for (int dy = -radius; dy <= radius; ++dy) {
      const uint32_t* kernelRow = kernel.data() + size_t(dy + radius) * side;
      for (int dx = -radius; dx <= radius; ++dx) Max(cx + dx, row + dy, kernelRow[dx + radius]);
    }
  }

 private:
  uint32_t* m_bits;
  int m_width;
  int m_height;
};

}  // namespace

ShadowSettings ShadowSettings::ScaledFor(int dpi) const {
  ShadowSettings scaled = *this;
  if (dpi <= 0 || dpi == 96) return scaled;
  auto scale = [dpi](int v) {
    const long long p = static_cast<long long>(v) * dpi;
    // Rounds half away from zero: size 5 at 144 DPI is 7.5, and (720 + 48) / 96 gives 8; -5 gives
    // -8.
    return static_cast<int>(p >= 0 ? (p + 48) / 96 : -((-p + 48) / 96));
  };
  scaled.m_size = scale(m_size);
  scaled.m_sharpness = scale(m_sharpness);
  scaled.m_xOffset = scale(m_xOffset);
  scaled.m_yOffset = scale(m_yOffset);
  return scaled;
}

bool ShadowSettings::SetSize(int size) {
  if (!InRange(size, 0, kMaxSize)) return false;
  m_size = size;
  return true;
}

bool ShadowSettings::SetSharpness(int sharpness) {
  if (!InRange(sharpness, 0, kMaxSharpness)) return false;
  m_sharpness = sharpness;
  return true;
}

bool ShadowSettings::SetDarkness(int darkness) {
  if (!InRange(darkness, 0, 255)) return false;
  m_darkness = darkness;
  return true;
}

bool ShadowSettings::SetPosition(int x, int y) {
  if (!InRange(x, -kMaxOffset, kMaxOffset) || !InRange(y, -kMaxOffset, kMaxOffset)) return false;
  m_xOffset = x;
  m_yOffset = y;
  return true;
}

std::vector<ShadowRowSpan> ComputeShadowOutline(int width, int height,
                                                const std::function<bool(int x, int y)>& inside) {
  std::vector<ShadowRowSpan> outline;
  if (width <= 0 || height <= 0) return outline;
  outline.reserve(height);
  for (int y = 0; y < height; ++y) {
    ShadowRowSpan span{width, 0};
    int first = 0;
    while (first < width && !inside(first, y)) ++first;
    if (first < width) {
      int last = width - 1;
      while (last > first && !inside(last, y)) --last;
      span = {first, last + 1};
    }
    outline.push_back(span);
  }
  return outline;
}

uint32_t ShadowPixel(uint32_t color, int alpha) {
  alpha = std::clamp(alpha, 0, 255);
  const uint32_t a = uint32_t(alpha);
  const uint32_t red = (color & 0xFF) * a / 255;
  const uint32_t green = ((color >> 8) & 0xFF) * a / 255;
  const uint32_t blue = ((color >> 16) & 0xFF) * a / 255;
  // Red moves from the lowest byte of `color` to bits 16-23, and blue moves the other way. Red
  // 0xFF at alpha 128 gives 0x80800000.
  return (a << 24) | (red << 16) | (green << 8) | blue;
}

bool ComputeShadowPlacement(const ShadowSettings& settings, int left, int top, int width,
                            int height, ShadowPlacement* placement) {
  if (width <= 0 || height <= 0) return false;
  // The rectangle grows by size on every side and moves by the offset. Size 4, offset (5, 5) and a
  // 200 x 150 window at (100, 100) give (101, 101) at 208 x 158.
  const int size = settings.size();
  *placement = {left + settings.x_offset() - size, top + settings.y_offset() - size,
                width + 2 * size, height + 2 * size};
  return true;
}

bool ComputeImageShadowPlacement(const ShadowMargins& corner, const ShadowMargins& holeOffset,
                                 int imageWidth, int imageHeight, int left, int top, int width,
                                 int height, ShadowPlacement* placement) {
  if (width <= 0 || height <= 0 || imageWidth <= 0 || imageHeight <= 0) return false;
  for (int margin : {corner.left, corner.top, corner.right, corner.bottom, holeOffset.left,
                     holeOffset.top, holeOffset.right, holeOffset.bottom}) {
    if (margin < 0) return false;
  }
  const int bitmapWidth = width + corner.left + corner.right;
  const int bitmapHeight = height + corner.top + corner.bottom;
  const int patchX = corner.left + holeOffset.left + corner.right + holeOffset.right;
  const int patchY = corner.top + holeOffset.top + corner.bottom + holeOffset.bottom;
  // patchX and patchY are the fixed nine-patch parts on each axis; they must fit in both the image
  // and the bitmap.
  if (patchX > imageWidth || patchY > imageHeight) return false;
  if (patchX > bitmapWidth || patchY > bitmapHeight) return false;
  *placement = {left - corner.left, top - corner.top, bitmapWidth, bitmapHeight};
  return true;
}

std::vector<uint32_t> ComputeShadowKernel(const ShadowSettings& settings, int* radius) {
  const int size = settings.size();
  const int sharpness = settings.sharpness();
  const int darkness = settings.darkness();
  const int k = std::max(size, sharpness);
  // q is the radius of the fully dark core. From q to k the alpha falls linearly over sharpness +
  // 1 steps. With size 10, sharpness 4 and darkness 150, k is 10 and q is 6. Alpha is 150 at
  // distance 6, 90 at 8, 30 at 10 and 0 beyond, so the corners of the square stay transparent.
  // When sharpness is at least size, q is 0 and there is no solid core.
  const int q = size > sharpness ? size - sharpness : 0;
  const uint32_t solid = ShadowPixel(settings.color(), darkness);
  const int side = 2 * k + 1;
  std::vector<uint32_t> kernel(size_t(side) * side, 0);
  for (int dy = -k; dy <= k; ++dy) {
    for (int dx = -k; dx <= k; ++dx) {
      const double d = std::sqrt(double(dx * dx + dy * dy));
      uint32_t value = 0;
      if (d < q) {
        value = solid;
      } else if (d <= k) {
        const int alpha = int((1.0 - (d - q) / (sharpness + 1)) * darkness);
        value = ShadowPixel(settings.color(), alpha);
      }
      kernel[size_t(dy + k) * side + (dx + k)] = value;
    }
  }
  *radius = k;
  return kernel;
}

bool RenderComputedShadow(const ShadowSettings& settings, int width, int height,
                          const std::vector<ShadowRowSpan>& outline, uint32_t* bits,
                          int bitmapWidth, int bitmapHeight) {
  const int s = settings.size();
  if (bits == nullptr || bitmapWidth <= 0 || bitmapHeight <= 0) return false;
  // The bitmap is cleared before the remaining checks, so every later failure returns a fully
  // transparent bitmap.
  std::fill(bits, bits + size_t(bitmapWidth) * bitmapHeight, 0u);
  if (width <= 0 || height <= 0 || s < 0) return false;
  if (bitmapWidth != width + 2 * s || bitmapHeight != height + 2 * s) return false;
  if (outline.size() != size_t(height)) return false;

  const int ws = bitmapWidth;
  const int hs = bitmapHeight;
  const int xOffset = settings.x_offset();
  const int yOffset = settings.y_offset();
  const int sharpness = settings.sharpness();
  const ShadowRowSpan emptyRow{width, 0};

  // The window's own spans, clipped to the window, and the working spans in
  // shadow coordinates: working row j is shadow row j - 1, with an empty row
  // above and below the shadow so that every row has two neighbours.
  std::vector<ShadowRowSpan> own(outline);
  for (auto& span : own) {
    span.start = std::max(span.start, 0);
    span.end = std::min(span.end, width);
    if (IsEmpty(span)) span = emptyRow;
  }
  std::vector<ShadowRowSpan> work(size_t(hs) + 2, emptyRow);
  for (int y = 0; y < height; ++y) {
    // Window row y is shadow row y + s, which is work index y + s + 1; columns shift by s the same
    // way. The offsets are not applied here, because the placement moves the whole bitmap by them.
    if (!IsEmpty(own[y])) work[y + s + 1] = {own[y].start + s, own[y].end + s};
  }

  // Erosion: the soft edge of width `sharpness` grows outwards from an
  // outline shrunk so that the blurred shadow ends `size` pixels out.
  std::vector<ShadowRowSpan> next(work);
  // Runs sharpness - size passes, and only when sharpness exceeds size. Each pass cuts every span
  // by one pixel on each side and to the overlap of its vertical neighbours, so the outline
  // shrinks by one pixel in all four directions. The first and last working rows stay empty.
  for (int pass = 0; pass < sharpness - s; ++pass) {
    for (size_t j = 1; j + 1 < work.size(); ++j) {
      next[j].start = std::max({work[j - 1].start, work[j].start, work[j + 1].start}) + 1;
      next[j].end = std::min({work[j - 1].end, work[j].end, work[j + 1].end}) - 1;
    }
    work.swap(next);
  }

  int k = 0;
  const std::vector<uint32_t> kernel = ComputeShadowKernel(settings, &k);
  const uint32_t solid = ShadowPixel(settings.color(), settings.darkness());
  ShadowCanvas canvas(bits, ws, hs);

  // Soft border: stamp the kernel along both ends of each span, and along the
  // whole stretch where a span reaches past its neighbours.
  for (int i = k; i < hs - k; ++i) {
    const ShadowRowSpan& span = work[i + 1];
    if (IsEmpty(span)) continue;
    const ShadowRowSpan& above = work[i];
    const ShadowRowSpan& below = work[i + 2];
    int x = span.start;
    // Stamps where the span reaches further left than both neighbours, at least its first pixel.
    // It then jumps to where the span reaches past them on the right. Span {10, 50} between {12,
    // 48} and {11, 49} stamps x 10..12 and 47..49.
    const int leftEnd = std::min(std::max(above.start, below.start) + 1, span.end);
    for (; x < leftEnd; ++x) canvas.Stamp(x, i, kernel, k);
    x = std::max(x, std::min(above.end, below.end) - 1);
    for (; x < span.end; ++x) canvas.Stamp(x, i, kernel, k);
  }

  // Solid part, and the hole under the window itself.
  const int rowFrom = std::min(k, std::max(s - yOffset, 0));
  // The rows cover the band the border loop visits and every hole row, which the offset can push
  // to within k of an edge. Height 100, s 10, k 10 and yOffset 5 give rows 5..109, with hole rows
  // 5..104.
  const int rowTo = std::max(hs - k, std::min(height + s - yOffset, height + 2 * s));
  for (int i = std::max(rowFrom, 0); i < std::min(rowTo, hs); ++i) {
    const ShadowRowSpan& span = work[i + 1];
    const int r = i - s + yOffset;
    if (r < 0 || r >= height) {
      canvas.Fill(i, span.start, span.end, solid);
      continue;
    }
    const int holeStart = own[r].start + s - xOffset;
    const int holeEnd = own[r].end + s - xOffset;
    canvas.Fill(i, span.start, std::min(holeStart, span.end), solid);
    // The hole is written as 0 after the solid fills and over any stamped pixels, across its whole
    // width and even beyond the span, so nothing is drawn under the window.
    canvas.Fill(i, std::max(holeStart, 0), std::min(holeEnd, ws), 0);
    canvas.Fill(i, std::max(holeEnd, span.start), span.end, solid);
  }
  return true;
}

ShadowBitmap ComputeShadowBitmap(const ShadowSettings& settings, int width, int height,
                                 const std::vector<ShadowRowSpan>& outline) {
  ShadowBitmap bitmap;
  if (width <= 0 || height <= 0) return bitmap;
  bitmap.width = width + 2 * settings.size();
  bitmap.height = height + 2 * settings.size();
  bitmap.pixels.assign(size_t(bitmap.width) * bitmap.height, 0);
  // With an outline of the wrong length, the bitmap keeps its full size and stays transparent.
  RenderComputedShadow(settings, width, height, outline, bitmap.pixels.data(), bitmap.width,
                       bitmap.height);
  return bitmap;
}

}  // namespace SkinUI
