// Offscreen painting: what each attribute puts on the pixels.
#include <gtest/gtest.h>

#include <chrono>

#include "tests/support/temp_dir.h"
#include "tests/ui/ui_test_support.h"
#include "ui/framework/gdi_resource.h"
#include "ui/framework/progress.h"

using namespace SkinUI;
using uitest::Rgb;

namespace {

// The opaque black background means any pixel the body leaves untouched reads 0.
OffscreenImage Render(const std::wstring& body, int w, int h) {
  return uitest::RenderMarkup(
      L"<Window><VerticalLayout bkcolor=\"#FF000000\">" + body + L"</VerticalLayout></Window>", w,
      h);
}

// Pixels inside the rectangle that differ from `background`.
int CountNot(const OffscreenImage& img, const Rect& r, uint32_t background) {
  int n = 0;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) n += Rgb(img.At(x, y)) != background;
  return n;
}

TEST(Render, ProgressFillsItsShare) {
  OffscreenImage img = Render(
      L"<Progress name=\"p\" width=\"520\" height=\"8\" bkimage=\"res\\mainWnd\\installPrg1.png\" "
      L"foreimage=\"res\\mainWnd\\installPrg2.png\" min=\"0\" max=\"100\" value=\"37\"/>",
      600, 8);
  ASSERT_EQ(600, img.width);
  // 37 percent of 520 columns is 192.4, so columns 0..191 show the fore image, 192..519 the back
  // image, and 520 onward the black layout.
  EXPECT_EQ(0x0078FFu, Rgb(img.At(0, 4)));
  EXPECT_EQ(0x0078FFu, Rgb(img.At(191, 4)));
  EXPECT_EQ(0xC8C8C8u, Rgb(img.At(192, 4)));
  EXPECT_EQ(0xC8C8C8u, Rgb(img.At(519, 4)));
  EXPECT_EQ(0x000000u, Rgb(img.At(520, 4)));

  CProgressUI p;
  // max below min makes the range invalid, and nothing is filled.
  p.SetAttribute(L"max", L"-5");  // a range that is not valid
  p.SetAttribute(L"value", L"50");
  p.SetPos(Rect{0, 0, 100, 10}, false);
  EXPECT_EQ(0, p.GetFilledRect().Width());
  // A range of 4,000,000,000 times a width of 100 does not fit in 32 bits, yet the value 0 at the
  // midpoint still fills 50 of 100 columns.
  CProgressUI wide;  // width x range beyond 32 bits
  wide.SetAttribute(L"min", L"-2000000000");
  wide.SetAttribute(L"max", L"2000000000");
  wide.SetAttribute(L"value", L"0");
  wide.SetPos(Rect{0, 0, 100, 10}, false);
  EXPECT_EQ(50, wide.GetFilledRect().Width());
  CProgressUI v;
  v.SetAttribute(L"hor", L"false");
  v.SetAttribute(L"value", L"25");
  // With hor="false" the fill grows from the bottom: 25 of the 100 rows, so 75..100.
  v.SetPos(Rect{0, 0, 10, 100}, false);
  EXPECT_EQ((Rect{0, 75, 10, 100}), v.GetFilledRect());
}

TEST(Render, ColoursAndGradients) {
  OffscreenImage img = Render(
      L"<Control height=\"10\" bkcolor=\"#00000000\"/><Control height=\"10\" "
      L"bkcolor=\"#FF336699\"/>"
      L"<Control height=\"17\" bkcolor=\"#FFFF0000\" bkcolor2=\"#FF0000FF\"/>"
      L"<Control height=\"20\" bkcolor=\"#FF000000\" bkcolor2=\"#FFFFFFFF\" "
      L"bkcolor3=\"#FF000000\"/>"
      L"<Control height=\"10\" bkcolor=\"#80FFFFFF\"/>",
      20, 67);
  // The rows are: 0..10 transparent, 10..20 solid, 20..37 a two-colour gradient, 37..57 a
  // three-colour gradient, and 57..67 half-opaque white.
  EXPECT_EQ(0u, CountNot(img, Rect{0, 0, 20, 10}, 0x000000));  // fully transparent: nothing
  EXPECT_EQ(0x336699u, Rgb(img.At(5, 15)));
  // The gradient runs top to bottom: row 20 is near red, row 36 near blue, and row 28 holds a mix
  // of both.
  uint32_t top = Rgb(img.At(5, 20)), bottom = Rgb(img.At(5, 36)), middle = Rgb(img.At(5, 28));
  EXPECT_GE(top >> 16, 0xF0u);
  EXPECT_LE(top & 0xFF, 0x10u);
  EXPECT_LE(bottom >> 16, 0x10u);
  EXPECT_GE(bottom & 0xFF, 0xF0u);
  EXPECT_GT(middle >> 16, 0x40u);
  EXPECT_GT(middle & 0xFF, 0x40u);
  // Three colours: dark, light in the middle, dark again.
  EXPECT_LE(Rgb(img.At(5, 37)) & 0xFF, 0x10u);
  EXPECT_GE(Rgb(img.At(5, 46)) & 0xFF, 0xE0u);
  EXPECT_LE(Rgb(img.At(5, 56)) & 0xFF, 0x20u);
  // A channel of 0xFF at alpha 0x80 over black lands near 0x80, hence the 0x78..0x88 window.
  uint32_t half = Rgb(img.At(5, 62)) & 0xFF;  // white at half opacity over black
  EXPECT_GE(half, 0x78u);
  EXPECT_LE(half, 0x88u);
}

TEST(Render, CheckMarkLandsAtItsDestination) {
  OffscreenImage img = Render(
      L"<CheckBox width=\"40\" height=\"20\" selected=\"true\" "
      L"selectedimage=\"file='res\\mainWnd\\Cb1.png' dest='0,2,15,16' \"/>",
      40, 20);
  // The image fills only the dest rectangle 0,2,15,16, right and bottom exclusive: 15 by 14 = 210
  // pixels.
  EXPECT_EQ(15 * 14, CountNot(img, Rect{0, 0, 40, 20}, 0x000000));
  EXPECT_EQ(0x00FF00u, Rgb(img.At(0, 2)));
  EXPECT_EQ(0x00FF00u, Rgb(img.At(14, 15)));
  EXPECT_EQ(0u, Rgb(img.At(15, 2)));
  EXPECT_EQ(0u, Rgb(img.At(0, 16)));
  EXPECT_EQ(0u, Rgb(img.At(0, 1)));
}

TEST(Render, NinePatchCornersStayUnscaled) {
  // The control is 100 by 60 with corners of 5. Each corner keeps its 5-by-5 colour, the edges
  // between them are grey, and the middle is white.
  OffscreenImage img = Render(
      L"<Control height=\"60\" bkimage=\"file='res\\nine.png' corner='5,5,5,5'\"/>", 100, 60);
  const struct {
    int x, y;
    uint32_t rgb;
  } probes[] = {{0, 0, 0xFF0000},  {4, 4, 0xFF0000},   {95, 0, 0x00FF00},  {99, 4, 0x00FF00},
                {0, 55, 0x0000FF}, {4, 59, 0x0000FF},  {95, 55, 0xFFFF00}, {99, 59, 0xFFFF00},
                {5, 0, 0x808080},  {94, 4, 0x808080},  {0, 30, 0x808080},  {99, 30, 0x808080},
                {5, 5, 0xFFFFFF},  {50, 30, 0xFFFFFF}, {94, 54, 0xFFFFFF}};
  for (auto& p : probes) EXPECT_EQ(p.rgb, Rgb(img.At(p.x, p.y))) << p.x << "," << p.y;
  // With a hole the middle stays as the background.
  OffscreenImage hole = Render(
      L"<Control height=\"60\" bkimage=\"file='res\\nine.png' corner='5,5,5,5' hole='true'\"/>",
      100, 60);
  // With hole='true' the middle is not drawn, but the corners still are.
  EXPECT_EQ(0u, Rgb(hole.At(50, 30)));
  EXPECT_EQ(0xFF0000u, Rgb(hole.At(0, 0)));
}

TEST(Render, SourceTilingFadeAndMask) {
  OffscreenImage img = Render(
      L"<Control height=\"10\" bkimage=\"file='res\\nine.png' source='25,0,30,5'\"/>"
      L"<Control height=\"1\" bkimage=\"file='res\\stripes.png' xtiled='true'\"/>"
      L"<Control height=\"10\" bkimage=\"file='res\\red.png' fade='128'\"/>"
      L"<Control height=\"4\" bkimage=\"file='res\\masked.png' mask='#FFFF00FF'\"/>"
      L"<Control height=\"4\" bkimage=\"res\\halfred.png\"/>",
      20, 29);
  // The 5-by-5 source rectangle is stretched over the first 20-by-10 row.
  EXPECT_EQ(0x00FF00u, Rgb(img.At(10, 5)));  // the green corner stretched
  // Row 10 is the one-row stripes image tiled across, alternating black and white column by
  // column.
  for (int x = 0; x < 20; ++x) EXPECT_EQ(x % 2 ? 0xFFFFFFu : 0u, Rgb(img.At(x, 10))) << x;
  // fade='128' over black gives about half of the red channel.
  uint32_t faded = Rgb(img.At(5, 15)) >> 16;
  EXPECT_GE(faded, 0x78u);
  EXPECT_LE(faded, 0x88u);
  // Masked pixels are transparent; the rest stretched over the control.
  EXPECT_EQ(0u, Rgb(img.At(0, 22)));
  EXPECT_EQ(0x0000FFu, Rgb(img.At(19, 22)));
  // Premultiplied: half-transparent red over black is half red.
  uint32_t half = Rgb(img.At(5, 26)) >> 16;
  EXPECT_GE(half, 0x78u);
  EXPECT_LE(half, 0x88u);
}

TEST(Render, TilingWithAnEmptyMiddleEnds) {
  // Corners of 15 on a 20-row control leave no middle to tile. The time limit catches a tiling
  // loop that never advances.
  auto start = std::chrono::steady_clock::now();
  OffscreenImage img = Render(
      L"<Control height=\"20\" bkimage=\"file='res\\nine.png' corner='15,15,15,15' xtiled='true' "
      L"ytiled='true'\"/>",
      60, 20);
  EXPECT_EQ(60, img.width);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(Render, ImagesThatCannotBeLoadedDrawNothing) {
  for (const wchar_t* file :
       {L"res\\wide.png", L"res\\huge.png", L"res\\broken.png", L"res\\none.png"}) {
    OffscreenImage img = Render(
        std::wstring(L"<Control height=\"10\" bkimage=\"") + file + L"\" bkcolor=\"#FF102030\"/>",
        10, 10);
    // Each file fails to load, so only the bkcolor may show.
    EXPECT_EQ(0u, CountNot(img, Rect{0, 0, 10, 10}, 0x102030)) << quillon_test::Utf8(file);
  }
  uitest::UseLooseSkin();
  CWindowManagerUI manager;
  // The manager refuses the same oversized file on its own as well.
  EXPECT_EQ(nullptr, manager.GetImageEx(L"res\\huge.png"));
  EXPECT_NE(nullptr, manager.GetImageEx(L"res\\red.png"));
  // An empty data chunk before the image data changes nothing.
  const TImageInfo* empty = manager.GetImageEx(L"res\\emptyidat.png");
  ASSERT_NE(nullptr, empty);
  EXPECT_EQ(10, empty->nX);
  // Repeated loads return the same pointer, so the image is cached per path.
  EXPECT_EQ(manager.GetImageEx(L"res\\red.png"), manager.GetImageEx(L"res\\red.png"));
}

TEST(Render, BordersAndRoundCorners) {
  OffscreenImage img = Render(
      L"<Control height=\"20\" bordersize=\"2\" bordercolor=\"#FFFF0000\"/>"
      L"<Control height=\"20\" bordersize=\"1,0,3,0\" bordercolor=\"#FF00FF00\"/>"
      L"<Control height=\"20\" bkcolor=\"#FFFFFFFF\" borderround=\"10,10\"/>",
      30, 60);
  // The 2-pixel red border covers the outer ring of rows 0..20, and (2,2) is inside it.
  EXPECT_EQ(0xFF0000u, Rgb(img.At(0, 0)));
  EXPECT_EQ(0xFF0000u, Rgb(img.At(1, 1)));
  EXPECT_EQ(0u, Rgb(img.At(2, 2)));
  EXPECT_EQ(0xFF0000u, Rgb(img.At(29, 19)));
  // bordersize="1,0,3,0" gives 1 column on the left and 3 on the right, 27..29 in a 30-wide row;
  // the top and bottom get none.
  EXPECT_EQ(0x00FF00u, Rgb(img.At(0, 30)));
  EXPECT_EQ(0u, Rgb(img.At(1, 30)));
  EXPECT_EQ(0x00FF00u, Rgb(img.At(27, 30)));
  EXPECT_EQ(0u, Rgb(img.At(15, 20)));  // no top border
  // The 10-by-10 rounding clips the top-left corner of the white third row.
  EXPECT_EQ(0u, Rgb(img.At(0, 40)));   // the rounded corner is clipped
  EXPECT_EQ(0xFFFFFFu, Rgb(img.At(15, 50)));
}

TEST(Render, TextAlignmentAndTokens) {
  OffscreenImage img = uitest::RenderMarkup(
      L"<Window><MultiLanguage id=\"5\" value=\"WWWW\"/><VerticalLayout bkcolor=\"#FF000000\">"
      L"<Label height=\"20\" text=\"WWWW\" textcolor=\"#FFFFFFFF\" align=\"right\"/>"
      L"<Label height=\"20\" text=\"%{5}\" textcolor=\"#FFFFFFFF\"/>"
      L"<Label height=\"20\" text=\"%{6}\" textcolor=\"#FFFFFFFF\" enabled=\"false\" "
      L"disabledtextcolor=\"#FF0000FF\"/>"
      L"</VerticalLayout></Window>",
      200, 60);
  // The right-aligned "WWWW" leaves the left half of row 0..20 empty.
  EXPECT_EQ(0, CountNot(img, Rect{0, 0, 100, 20}, 0));
  EXPECT_GT(CountNot(img, Rect{100, 0, 200, 20}, 0), 20);
  // "%{5}" is replaced by the string the MultiLanguage element registers, drawn left-aligned.
  EXPECT_GT(CountNot(img, Rect{0, 20, 100, 40}, 0), 20);
  EXPECT_EQ(0, CountNot(img, Rect{100, 20, 200, 40}, 0));
  // These count pixels with only a blue component, which is the disabled text colour of the third
  // label.
  int blue = 0;
  for (int y = 40; y < 60; ++y)
    for (int x = 0; x < 200; ++x)
      blue += Rgb(img.At(x, y)) != 0 && (Rgb(img.At(x, y)) & 0xFFFF00) == 0;
  EXPECT_GT(blue, 10);
  // The MultiLanguage element registered its string on the class, so it is removed to keep other
  // tests clean of it.
  CWindowManagerUI::RemoveAllMultiLanguageStrings();
}

TEST(Render, ImageAttributesChangeAtRunTime) {
  uitest::Built b;
  uitest::Build(b,
                L"<Window><VerticalLayout><Control name=\"c\" "
                L"bkimage=\"res\\none.png\"/></VerticalLayout></Window>");
  ASSERT_TRUE(b.ok);
  OffscreenImage img;
  ASSERT_TRUE(RenderOffscreen(b.manager, 10, 10, img));
  // The file cannot be loaded, so the pixel stays at 0.
  EXPECT_EQ(0u, Rgb(img.At(5, 5)));
  // A new text replaces the description that could not be loaded.
  b.Find(L"c")->SetAttribute(L"bkimage", L"res\\red.png");
  ASSERT_TRUE(RenderOffscreen(b.manager, 10, 10, img));
  EXPECT_EQ(0xFF0000u, Rgb(img.At(5, 5)));
  // Drawing into dest 0,0,5,5 covers (2,2) and leaves (7,7) black.
  b.Find(L"c")->SetAttribute(L"bkimage", L"file='res\\blue.png' dest='0,0,5,5'");
  ASSERT_TRUE(RenderOffscreen(b.manager, 10, 10, img));
  EXPECT_EQ(0x0000FFu, Rgb(img.At(2, 2)));
  EXPECT_EQ(0u, Rgb(img.At(7, 7)));
}

TEST(Render, VerticalCentringIsTheLabelDefault) {
  for (const wchar_t* valign : {L"", L" valign=\"center\"", L" valign=\"vcenter\""}) {
    OffscreenImage img = Render(
        std::wstring(L"<Label height=\"60\" text=\"Wg\" textcolor=\"#FFFFFFFF\"") + valign + L"/>",
        60, 60);
    // Rows 0..18 and 42..60 stay empty, so the text sits in the middle band, the same for the
    // default and both spellings.
    EXPECT_EQ(0, CountNot(img, Rect{0, 0, 60, 18}, 0)) << quillon_test::Utf8(valign);
    EXPECT_GT(CountNot(img, Rect{0, 18, 60, 42}, 0), 10);
    EXPECT_EQ(0, CountNot(img, Rect{0, 42, 60, 60}, 0));
  }
  OffscreenImage bottom = Render(
      L"<Label height=\"60\" text=\"Wg\" textcolor=\"#FFFFFFFF\" valign=\"bottom\"/>", 60, 60);
  EXPECT_EQ(0, CountNot(bottom, Rect{0, 0, 60, 40}, 0));
  EXPECT_GT(CountNot(bottom, Rect{0, 40, 60, 60}, 0), 10);
}

TEST(Render, PaintingRestoresTheDc) {
  uitest::Built b;
  uitest::Build(
      b,
      L"<Window><VerticalLayout bkcolor=\"#FF000000\" borderround=\"4,4\">"
      L"<Label height=\"20\" text=\"x\" font=\"0\" bordersize=\"1\" bordercolor=\"#FFFF0000\"/>"
      L"<Control height=\"20\" bkimage=\"file='res\\nine.png' corner='5,5,5,5' fade='9'\" "
      L"borderround=\"3,3\" bordersize=\"2\" bordercolor=\"#FF00FF00\"/>"
      L"</VerticalLayout></Window>");
  ASSERT_TRUE(b.ok);
  ScopedMemoryDc dc(::CreateCompatibleDC(nullptr));
  BITMAPINFO bmi = {};
  // The negative height makes the 40-by-40, 32-bit bitmap top-down.
  bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), 40, -40, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  ScopedBitmap bitmap(::CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0));
  ScopedSelectObject select(dc.Get(), bitmap.Get());
  ::SetTextColor(dc.Get(), RGB(1, 2, 3));
  ::SetBkMode(dc.Get(), OPAQUE);
  const HGDIOBJ font = ::GetCurrentObject(dc.Get(), OBJ_FONT);
  const HGDIOBJ pen = ::GetCurrentObject(dc.Get(), OBJ_PEN);
  const HGDIOBJ brush = ::GetCurrentObject(dc.Get(), OBJ_BRUSH);
  b.manager.PaintRoot(dc.Get(), Rect{0, 0, 40, 40}, Rect{0, 0, 40, 40});
  EXPECT_EQ(font, ::GetCurrentObject(dc.Get(), OBJ_FONT));
  EXPECT_EQ(pen, ::GetCurrentObject(dc.Get(), OBJ_PEN));
  EXPECT_EQ(brush, ::GetCurrentObject(dc.Get(), OBJ_BRUSH));
  EXPECT_EQ(bitmap.Get(), ::GetCurrentObject(dc.Get(), OBJ_BITMAP));
  EXPECT_EQ(RGB(1, 2, 3), ::GetTextColor(dc.Get()));
  EXPECT_EQ(OPAQUE, ::GetBkMode(dc.Get()));
  // GetClipRgn returns 0 when the DC has no clip region, so the paint must have removed any region
  // it set.
  ScopedRegion clip(::CreateRectRgn(0, 0, 0, 0));
  EXPECT_EQ(0, ::GetClipRgn(dc.Get(), clip.Get()));  // still no clip region
}

TEST(Render, PaintingReleasesItsGdiObjects) {
  uitest::Built b;
  uitest::Build(b,
                L"<Window><VerticalLayout bkcolor=\"#FF000000\">"
                L"<Control height=\"20\" bkcolor=\"#80FFFFFF\" borderround=\"6,6\" "
                L"bordersize=\"2\" bordercolor=\"#FF00FF00\"/>"
                L"<Label height=\"20\" text=\"x\" bkimage=\"file='res\\nine.png' corner='5,5,5,5' "
                L"fade='100'\"/>"
                L"<Control height=\"20\" bkcolor=\"#FF000000\" bkcolor2=\"#FFFFFFFF\" "
                L"bordersize=\"1,2,3,4\" bordercolor=\"#FFFF0000\"/>"
                L"</VerticalLayout></Window>");
  ASSERT_TRUE(b.ok);
  OffscreenImage img;
  ASSERT_TRUE(RenderOffscreen(b.manager, 40, 60, img));  // first paint loads fonts and images
  // Fill the process's GDI handle table but for 100 entries (Wine counts no
  // objects for GetGuiResources); a paint that keeps even one object would
  // then use the spare entries up.
  std::vector<ScopedBrush> filler;
  // Brushes are created until creation fails, with a cap of 200000, to fill the handle table.
  for (HBRUSH h; filler.size() < 200000 && (h = ::CreateSolidBrush(RGB(1, 2, 3))) != nullptr;)
    filler.emplace_back(h);
  ASSERT_GT(filler.size(), 200u);
  // Freeing the last 100 brushes leaves exactly that many spare entries.
  filler.resize(filler.size() - 100);
  // The probe counts how many brushes still fit, up to 1000, and frees them all when `probe` goes
  // out of scope.
  auto spare = [] {
    std::vector<ScopedBrush> probe;
    for (HBRUSH h; probe.size() < 1000 && (h = ::CreateSolidBrush(RGB(4, 5, 6))) != nullptr;)
      probe.emplace_back(h);
    return probe.size();
  };
  size_t before = spare();
  for (int i = 0; i < 300; ++i) RenderOffscreen(b.manager, 40, 60, img);
  size_t after = spare();
  // The filler is released before the checks, so a failing expectation does not leave the table
  // full.
  filler.clear();
  // At least 90 spare entries are needed for the comparison to mean anything.
  EXPECT_GE(before, 90u);
  // After 300 paints the spare count must be unchanged: a single object kept by each paint would
  // have used up the roughly 100 spare entries.
  EXPECT_EQ(before, after);
  ASSERT_TRUE(RenderOffscreen(b.manager, 40, 60, img));
  // The top control's green 2-pixel border at (0,10) shows the paint still draws.
  EXPECT_EQ(0x00FF00u, Rgb(img.At(0, 10)));  // the paint itself still works
}

}  // namespace
