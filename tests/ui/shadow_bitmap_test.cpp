/*
 * Tests the computed drop shadow. ShadowSettings holds size, sharpness, darkness, offset and
 * colour behind setters that check ranges. ComputeShadowOutline turns an inside test into one span
 * per row, and ComputeShadowBitmap or RenderComputedShadow turns the settings and the outline into
 * 32-bit pixels that leave the window's own area empty; ComputeShadowKernel gives the blur
 * weights. ComputeShadowPlacement and ComputeImageShadowPlacement give the screen rectangle of a
 * computed or image shadow.
 */
#include "ui/framework/shadow_bitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using SkinUI::ShadowBitmap;
using SkinUI::ShadowRowSpan;
using SkinUI::ShadowSettings;

// The top byte of a pixel is its alpha.
int Alpha(uint32_t pixel) { return int(pixel >> 24); }

// The main window's shadow: shadowsize 6, shadowsharpness 10,
// shadowdarkness 20, shadowposition "1,1", shadowcolor "#26003B76".
ShadowSettings InstallerShadow() {
  ShadowSettings s;
  EXPECT_TRUE(s.SetSize(6));
  EXPECT_TRUE(s.SetSharpness(10));
  EXPECT_TRUE(s.SetDarkness(20));
  EXPECT_TRUE(s.SetPosition(1, 1));
  s.SetColor(0x26003B76);
  return s;
}

// Each span is start inclusive and end exclusive, so {0, width} covers a whole row.
std::vector<ShadowRowSpan> Rectangle(int width, int height) {
  return std::vector<ShadowRowSpan>(height, ShadowRowSpan{0, width});
}

TEST(ShadowBitmap, SetterRanges) {
  struct Case {
    const char* call;
    bool (*apply)(ShadowSettings&);
    bool accepted;
  };
  // The accepted ranges are size 0..20, sharpness 0..20, darkness 0..255 and each offset -20..20.
  // A rejected call must leave every field as InstallerShadow set it.
  const Case cases[] = {
      {"SetSize(21)", [](ShadowSettings& s) { return s.SetSize(21); }, false},
      {"SetSize(-1)", [](ShadowSettings& s) { return s.SetSize(-1); }, false},
      {"SetSize(-20)", [](ShadowSettings& s) { return s.SetSize(-20); }, false},
      {"SetSize(20)", [](ShadowSettings& s) { return s.SetSize(20); }, true},
      {"SetSize(0)", [](ShadowSettings& s) { return s.SetSize(0); }, true},
      {"SetSharpness(21)", [](ShadowSettings& s) { return s.SetSharpness(21); }, false},
      {"SetSharpness(-1)", [](ShadowSettings& s) { return s.SetSharpness(-1); }, false},
      {"SetSharpness(20)", [](ShadowSettings& s) { return s.SetSharpness(20); }, true},
      {"SetDarkness(256)", [](ShadowSettings& s) { return s.SetDarkness(256); }, false},
      {"SetDarkness(-1)", [](ShadowSettings& s) { return s.SetDarkness(-1); }, false},
      {"SetDarkness(255)", [](ShadowSettings& s) { return s.SetDarkness(255); }, true},
      {"SetPosition(0,-21)", [](ShadowSettings& s) { return s.SetPosition(0, -21); }, false},
      {"SetPosition(21,0)", [](ShadowSettings& s) { return s.SetPosition(21, 0); }, false},
      {"SetPosition(-20,20)", [](ShadowSettings& s) { return s.SetPosition(-20, 20); }, true},
  };
  for (const auto& c : cases) {
    ShadowSettings s = InstallerShadow();
    EXPECT_EQ(c.apply(s), c.accepted) << c.call;
    if (!c.accepted) {
      EXPECT_EQ(s.size(), 6) << c.call;
      EXPECT_EQ(s.sharpness(), 10) << c.call;
      EXPECT_EQ(s.darkness(), 20) << c.call;
      EXPECT_EQ(s.x_offset(), 1) << c.call;
      EXPECT_EQ(s.y_offset(), 1) << c.call;
    }
  }
  const ShadowSettings initial;
  EXPECT_EQ(initial.size(), 0);
  EXPECT_EQ(initial.sharpness(), 5);
  EXPECT_EQ(initial.darkness(), 150);
  EXPECT_EQ(initial.x_offset(), 5);
  EXPECT_EQ(initial.y_offset(), 5);
  EXPECT_EQ(initial.color(), 0u);
}

TEST(ShadowBitmap, PixelColourAndByteOrder) {
  // "#26003B76": red 0x76, green 0x3B, blue 0x00; the top byte is unused.
  // Opacity 20: 0x76 * 20 / 255 = 9, 0x3B * 20 / 255 = 4.
  EXPECT_EQ(SkinUI::ShadowPixel(0x26003B76, 20), 0x14090400u);
  EXPECT_EQ(SkinUI::ShadowPixel(0x00003B76, 20), 0x14090400u);
  // At full opacity only the byte order changes: the red byte 0xF4 and blue byte 0xED swap places,
  // and alpha becomes 0xFF.
  EXPECT_EQ(SkinUI::ShadowPixel(0xFFEDF0F4, 255), 0xFFF4F0EDu);
  EXPECT_EQ(SkinUI::ShadowPixel(0xFFEDF0F4, 0), 0u);
  // In memory a pixel is blue, green, red, alpha (a 32-bit DIB section).
  const uint32_t pixel = SkinUI::ShadowPixel(0x26003B76, 12);
  unsigned char bytes[4];
  std::memcpy(bytes, &pixel, 4);
  EXPECT_EQ(bytes[0], 0x00);  // blue
  EXPECT_EQ(bytes[1], 0x02);  // green: 0x3B * 12 / 255
  EXPECT_EQ(bytes[2], 0x05);  // red: 0x76 * 12 / 255
  EXPECT_EQ(bytes[3], 0x0C);  // alpha
}

TEST(ShadowBitmap, InstallerWindowPlacementAndKernel) {
  const ShadowSettings s = InstallerShadow();
  SkinUI::ShadowPlacement p;
  // The shadow starts size pixels before the window and is moved by the offset: x = 100 - 6 + 1 =
  // 95 and y = 50 - 6 + 1 = 45. Its extent is 600 + 2 * 6 = 612 by 400 + 12 = 412. A zero-width
  // window gives no placement.
  ASSERT_TRUE(SkinUI::ComputeShadowPlacement(s, 100, 50, 600, 400, &p));
  EXPECT_EQ(p.x, 95);
  EXPECT_EQ(p.y, 45);
  EXPECT_EQ(p.width, 612);
  EXPECT_EQ(p.height, 412);
  EXPECT_FALSE(SkinUI::ComputeShadowPlacement(s, 100, 50, 0, 400, &p));

  int radius = 0;
  // The radius equals the sharpness, 10, so the kernel is 21 by 21. at maps dx and dy in -10..10
  // to row-major indices.
  const std::vector<uint32_t> kernel = SkinUI::ComputeShadowKernel(s, &radius);
  EXPECT_EQ(radius, 10);
  ASSERT_EQ(kernel.size(), 21u * 21u);
  auto at = [&](int dx, int dy) { return kernel[(dy + 10) * 21 + dx + 10]; };
  EXPECT_EQ(at(0, 0), 0x14090400u);  // the maximum: alpha 20
  uint32_t highest = 0;
  for (uint32_t v : kernel) highest = std::max(highest, v);
  EXPECT_EQ(Alpha(highest), 20);
  // Opacity truncate((1 - d / 11) * 20) out to the radius, 0 beyond it.
  const int expected[] = {20, 18, 16, 14, 12, 10, 9, 7, 5, 3, 1};
  for (int d = 0; d <= 10; ++d) EXPECT_EQ(Alpha(at(d, 0)), expected[d]) << "d=" << d;
  EXPECT_EQ(Alpha(at(-10, 0)), 1);
  EXPECT_EQ(Alpha(at(0, 10)), 1);
  EXPECT_EQ(Alpha(at(8, 8)), 0);  // d = 11.3
}

TEST(ShadowBitmap, InstallerWindowShadow) {
  const ShadowBitmap b =
      SkinUI::ComputeShadowBitmap(InstallerShadow(), 600, 400, Rectangle(600, 400));
  ASSERT_EQ(b.width, 612);
  ASSERT_EQ(b.height, 412);

  // The outline shrinks by 4 (10 - 6 erosions) to columns 10..601 and rows
  // 10..401; the kernel of radius 10 blurs it out to columns 0..611 and rows
  // 0..411. The window covers columns 5..604 and rows 5..404 (offset 1,1 in a
  // shadow that starts 6 before the window): that part is a hole.
  const int left[] = {1, 3, 5, 7, 9};           // columns 0..4, distances 10..6
  const int right[] = {12, 10, 9, 7, 5, 3, 1};  // columns 605..611, distances 4..10
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(Alpha(b.At(i, 206)), left[i]) << "column " << i;
    EXPECT_EQ(Alpha(b.At(300, i)), left[i]) << "row " << i;
  }
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(Alpha(b.At(605 + i, 206)), right[i]) << "column " << 605 + i;
    EXPECT_EQ(Alpha(b.At(300, 405 + i)), right[i]) << "row " << 405 + i;
  }
  // Alpha 12 scales red to 0x76 * 12 / 255 = 5 and green to 0x3B * 12 / 255 = 2, while blue stays
  // 0.
  EXPECT_EQ(b.At(605, 206), 0x0C050200u);
  // Rounded outer corners: beyond the radius from the corner stamps.
  EXPECT_EQ(b.At(0, 0), 0u);
  EXPECT_EQ(b.At(611, 411), 0u);

  // Every pixel under the window, columns 5..604 and rows 5..404, must be zero. No pixel may
  // exceed the darkness of 20.
  int highest = 0;
  int holePixels = 0;
  for (int i = 0; i < b.height; ++i) {
    for (int x = 0; x < b.width; ++x) {
      highest = std::max(highest, Alpha(b.At(x, i)));
      if (x >= 5 && x < 605 && i >= 5 && i < 405 && b.At(x, i) != 0) ++holePixels;
    }
  }
  EXPECT_EQ(holePixels, 0);
  EXPECT_LE(highest, 20);

  // Rows are stored bottom-up: the first line in memory is the bottom row.
  EXPECT_EQ(Alpha(b.pixels[size_t(411 - 405) * 612 + 300]), 12);
  EXPECT_EQ(Alpha(b.pixels[size_t(411 - 4) * 612 + 300]), 9);
}

TEST(ShadowBitmap, ZeroOffsetIsSymmetric) {
  ShadowSettings s = InstallerShadow();
  ASSERT_TRUE(s.SetPosition(0, 0));
  // A window with rounded corners of radius 8 (region test as GDI would do).
  const int w = 120, h = 80, r = 8;
  // inside clamps the point into the rectangle inset by r and accepts it within r of that clamp.
  // This gives a 120 by 80 rounded rectangle.
  auto inside = [&](int x, int y) {
    const int cx = std::clamp(x, r, w - 1 - r), cy = std::clamp(y, r, h - 1 - r);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
  };
  const ShadowBitmap b =
      SkinUI::ComputeShadowBitmap(s, w, h, SkinUI::ComputeShadowOutline(w, h, inside));
  ASSERT_EQ(b.width, 132);
  int nonZero = 0;
  for (int i = 0; i < b.height; ++i) {
    for (int x = 0; x < b.width; ++x) {
      // With zero offset the bitmap must mirror exactly, left to right and top to bottom.
      ASSERT_EQ(b.At(x, i), b.At(b.width - 1 - x, i)) << x << "," << i;
      ASSERT_EQ(b.At(x, i), b.At(x, b.height - 1 - i)) << x << "," << i;
      nonZero += b.At(x, i) != 0;
    }
  }
  EXPECT_GT(nonZero, 0);
  // Under the window's rounded corner (outside its region) the shadow shows.
  EXPECT_GT(Alpha(b.At(6, 6)), 0);
}

TEST(ShadowBitmap, SharpnessZeroGivesAHardEdge) {
  ShadowSettings s = InstallerShadow();
  ASSERT_TRUE(s.SetSharpness(0));
  ASSERT_TRUE(s.SetPosition(0, 0));
  const ShadowBitmap b = SkinUI::ComputeShadowBitmap(s, 600, 400, Rectangle(600, 400));
  // With no blur the shadow reaches 6 pixels out at full darkness 20 (columns 0..5). Column 6 is
  // already under the window.
  for (int x = 0; x < 6; ++x) EXPECT_EQ(b.At(x, 200), 0x14090400u) << x;
  EXPECT_EQ(b.At(6, 200), 0u);
  EXPECT_EQ(b.At(2, 2), 0x14090400u);  // 5.7 from the corner stamp at 6,6
  EXPECT_EQ(b.At(1, 1), 0u);           // 7.1 from it
}

TEST(ShadowBitmap, SolidPartBesideTheWindow) {
  // No blur, full darkness, offset 10,10: a hard drop shadow whose visible
  // part is the band to the right of and below the window.
  ShadowSettings s;
  ASSERT_TRUE(s.SetSize(0));
  ASSERT_TRUE(s.SetSharpness(0));
  ASSERT_TRUE(s.SetDarkness(255));
  ASSERT_TRUE(s.SetPosition(10, 10));
  s.SetColor(0x000000FF);
  const ShadowBitmap b = SkinUI::ComputeShadowBitmap(s, 100, 50, Rectangle(100, 50));
  ASSERT_EQ(b.width, 100);
  for (int i = 0; i < 50; ++i) {
    for (int x = 0; x < 100; ++x) {
      const bool visible = x >= 90 || i >= 40;
      ASSERT_EQ(b.At(x, i), visible ? 0xFFFF0000u : 0u) << x << "," << i;
    }
  }
}

TEST(ShadowBitmap, EmptyOutlineIsTransparent) {
  // A row with no inside point gets start = width and end = 0.
  const auto outline = SkinUI::ComputeShadowOutline(600, 400, [](int, int) { return false; });
  ASSERT_EQ(outline.size(), 400u);
  EXPECT_EQ(outline[0].start, 600);
  EXPECT_EQ(outline[0].end, 0);
  // Even an empty outline gives a full 612 by 412 bitmap, and all of it is transparent.
  const ShadowBitmap b = SkinUI::ComputeShadowBitmap(InstallerShadow(), 600, 400, outline);
  ASSERT_EQ(b.pixels.size(), 612u * 412u);
  EXPECT_TRUE(std::all_of(b.pixels.begin(), b.pixels.end(), [](uint32_t p) { return p == 0; }));
}

TEST(ShadowBitmap, OutlineTakesFirstAndLastInsidePoint) {
  // Row 0: 2..7 inside; row 1: nothing; row 2: all; row 3: two pieces.
  auto inside = [](int x, int y) {
    switch (y) {
      case 0:
        return x >= 2 && x < 8;
      case 1:
        return false;
      case 2:
        return true;
      default:
        return (x >= 1 && x < 3) || (x >= 6 && x < 9);
    }
  };
  const auto outline = SkinUI::ComputeShadowOutline(10, 4, inside);
  ASSERT_EQ(outline.size(), 4u);
  const int expected[4][2] = {{2, 8}, {10, 0}, {0, 10}, {1, 9}};
  for (int y = 0; y < 4; ++y) {
    EXPECT_EQ(outline[y].start, expected[y][0]) << y;
    EXPECT_EQ(outline[y].end, expected[y][1]) << y;
  }
}

TEST(ShadowBitmap, NeverWritesOutsideTheBitmap) {
  struct Case {
    int size, sharpness, darkness, x, y;
    int width, height;
    int spanStart, spanEnd;  // every row of the outline
  };
  // The cases cover the largest offsets, tiny windows, spans reaching past the window (-50..200),
  // spans given backwards (40..10) and a one-column span.
  const Case cases[] = {
      {6, 10, 20, 1, 1, 600, 400, 0, 600},   {20, 0, 255, 20, 20, 30, 20, 0, 30},
      {20, 0, 255, -20, -20, 30, 20, 0, 30}, {0, 20, 255, -20, 20, 30, 20, 0, 30},
      {0, 20, 255, 20, -20, 1, 1, 0, 1},     {20, 20, 255, 20, 20, 1, 1, 0, 1},
      {3, 20, 255, -20, -20, 2, 40, 0, 2},   {6, 10, 20, 1, 1, 50, 30, -50, 200},
      {6, 10, 20, -20, 20, 50, 30, 40, 10},  {0, 0, 255, -20, -20, 5, 5, -3, 8},
      {20, 5, 255, 0, 0, 3, 60, 1, 2},       {10, 10, 128, 20, 0, 25, 25, 12, 13},
  };
  constexpr uint32_t kCanary = 0xDEADBEEF;
  for (const auto& c : cases) {
    ShadowSettings s;
    ASSERT_TRUE(s.SetSize(c.size) && s.SetSharpness(c.sharpness) && s.SetDarkness(c.darkness) &&
                s.SetPosition(c.x, c.y));
    // The target is the shadow size, width + 2 * size by height + 2 * size. Guard regions of
    // canary words sit before and after it.
    const int bw = c.width + 2 * c.size, bh = c.height + 2 * c.size;
    const size_t guard = size_t(bw) * 4 + 64;
    std::vector<uint32_t> memory(guard + size_t(bw) * bh + guard, kCanary);
    const std::vector<ShadowRowSpan> outline(c.height, ShadowRowSpan{c.spanStart, c.spanEnd});
    EXPECT_TRUE(
        SkinUI::RenderComputedShadow(s, c.width, c.height, outline, memory.data() + guard, bw, bh));
    int intact = 0;
    for (size_t i = 0; i < guard; ++i) {
      intact += memory[i] == kCanary;
      intact += memory[memory.size() - 1 - i] == kCanary;
    }
    // Both guards must be intact, and no pixel may be darker than the darkness setting.
    EXPECT_EQ(intact, int(2 * guard))
        << "size " << c.size << " window " << c.width << "x" << c.height;
    for (size_t i = guard; i < guard + size_t(bw) * bh; ++i) {
      ASSERT_LE(Alpha(memory[i]), c.darkness) << "size " << c.size;
    }
  }

  // A bitmap of the wrong size or an outline of the wrong length is refused
  // and left transparent.
  std::vector<uint32_t> bits(612 * 412, kCanary);
  // A bitmap 600 wide where 612 is needed, and an outline one row short, are each refused. The
  // buffer is then all zero, so the canary words are overwritten by the refused calls.
  EXPECT_FALSE(SkinUI::RenderComputedShadow(InstallerShadow(), 600, 400, Rectangle(600, 400),
                                            bits.data(), 600, 412));
  EXPECT_FALSE(SkinUI::RenderComputedShadow(InstallerShadow(), 600, 400, Rectangle(600, 399),
                                            bits.data(), 612, 412));
  EXPECT_TRUE(std::all_of(bits.begin(), bits.end(), [](uint32_t p) { return p == 0; }));
}

TEST(ShadowBitmap, ImageShadowPlacement) {
  using SkinUI::ShadowMargins;
  struct Case {
    ShadowMargins corner, hole;
    int imageWidth, imageHeight, width, height;
    bool shown;
    SkinUI::ShadowPlacement expected;
  };
  // The image shadow starts corner.left and corner.top before the window at 100,50. In the first
  // case that gives 90,40 and 600 + 10 + 10 = 620 by 420. In the second the hole margins leave the
  // rectangle at 96,48, 360 + 4 + 8 = 372 by 180 + 2 + 6 = 188.
  const Case cases[] = {
      {{10, 10, 10, 10}, {0, 0, 0, 0}, 40, 40, 600, 400, true, {90, 40, 620, 420}},
      {{4, 2, 8, 6}, {1, 1, 1, 1}, 20, 20, 360, 180, true, {96, 48, 372, 188}},
      // Negative margins.
      {{-1, 10, 10, 10}, {0, 0, 0, 0}, 40, 40, 600, 400, false, {}},
      {{10, 10, 10, 10}, {0, 0, 0, -2}, 40, 40, 600, 400, false, {}},
      // Corners larger than the image, or than the window's shadow.
      {{30, 10, 30, 10}, {0, 0, 0, 0}, 40, 40, 600, 400, false, {}},
      {{0, 0, 0, 0}, {20, 20, 20, 20}, 50, 50, 5, 5, false, {}},
      {{10, 10, 10, 10}, {0, 0, 0, 0}, 40, 40, 0, 400, false, {}},
  };
  for (const auto& c : cases) {
    SkinUI::ShadowPlacement p{-1, -1, -1, -1};
    EXPECT_EQ(SkinUI::ComputeImageShadowPlacement(c.corner, c.hole, c.imageWidth, c.imageHeight,
                                                  100, 50, c.width, c.height, &p),
              c.shown)
        << c.corner.left << "," << c.hole.left << " " << c.width;
    if (c.shown) {
      EXPECT_EQ(p.x, c.expected.x);
      EXPECT_EQ(p.y, c.expected.y);
      EXPECT_EQ(p.width, c.expected.width);
      EXPECT_EQ(p.height, c.expected.height);
    }
  }
}

}  // namespace
