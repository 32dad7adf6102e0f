// Display scale: 96-DPI lengths scaled at layout and paint, fonts at the
// window's DPI with a CJK fallback, and the skin's images taken at 1x, 1.5x
// or 2x (resampled in between).
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_test_support.h"
#include "ui/framework/container.h"
#include "ui/framework/dpi.h"
#include "ui/framework/image_scale.h"

using namespace SkinUI;

namespace {

// ScaleByDpi multiplies by dpi/96 and rounds half away from zero: 11 at 144 gives 16.5, so 17, and
// -11 gives -17; 3 at 120 gives 3.75, so 4, while 1 at 120 gives 1.25, so 1.
TEST(DpiScale, LengthsPercentagesAndVariantNames) {
  struct Length {
    int v, dpi, expected;
  };
  for (const Length& c : {Length{10, 96, 10}, Length{10, 144, 15}, Length{11, 144, 17},
                          Length{-11, 144, -17}, Length{35, 192, 70}, Length{1, 120, 1},
                          Length{3, 120, 4}, Length{9999, 192, 19998}, Length{0, 288, 0}}) {
    EXPECT_EQ(c.expected, ScaleByDpi(c.v, c.dpi)) << c.v << " at " << c.dpi;
  }
  struct Percent {
    int percent, dpi;
  };
  for (const Percent& c : {Percent{100, 96}, Percent{125, 120}, Percent{150, 144},
                           Percent{175, 168}, Percent{200, 192}, Percent{24, 0},
                           Percent{501, 0}}) {
    // DpiFromPercent is 96 × percent / 100, so 125 gives 120; 24 and 501 lie outside the accepted
    // range and give 0.
    EXPECT_EQ(c.dpi, DpiFromPercent(c.percent)) << c.percent;
  }
  struct Variant {
    const wchar_t* name;
    int dpi;
    const wchar_t* expected;
  };
  // The suffix "@1.5x" at 144 or "@2x" at 192 goes before the extension, with either slash; 96 and
  // 120 keep the 1x name. In "res\a.b\frame" the dot belongs to a folder, so the suffix is
  // appended at the end.
  for (const Variant& c :
       {Variant{L"res\\mainWnd\\bg1.png", 144, L"res\\mainWnd\\bg1@1.5x.png"},
        Variant{L"res/mainWnd/bg1.png", 192, L"res/mainWnd/bg1@2x.png"},
        Variant{L"res\\mainWnd\\bg1.png", 96, L"res\\mainWnd\\bg1.png"},
        Variant{L"res\\mainWnd\\bg1.png", 120, L"res\\mainWnd\\bg1.png"},
        Variant{L"res\\a.b\\frame", 192, L"res\\a.b\\frame@2x"}}) {
    EXPECT_EQ(c.expected, ImageVariantName(c.name, c.dpi));
  }
  using Order = std::vector<int>;
  // The order in which image variants are tried: 120 and 144 prefer the 1.5x drawing, then 2x,
  // then 1x; 168 and above prefer 2x first; 96 uses only 1x.
  EXPECT_EQ((Order{96}), ImageVariantOrder(96));
  EXPECT_EQ((Order{144, 192, 96}), ImageVariantOrder(120));
  EXPECT_EQ((Order{144, 192, 96}), ImageVariantOrder(144));
  EXPECT_EQ((Order{192, 144, 96}), ImageVariantOrder(168));
  EXPECT_EQ((Order{192, 144, 96}), ImageVariantOrder(288));
  EXPECT_EQ((Order{96}), ImageVariantOrder(96));
  // ScaleImageSide is side × toDpi / fromDpi, rounded: 300 × 120 / 144 = 250; 25 × 144 / 96 =
  // 37.5, so 38; 400 × 288 / 192 = 600.
  EXPECT_EQ(250, ScaleImageSide(300, 144, 120));  // a 200-pixel image at 125 %
  EXPECT_EQ(38, ScaleImageSide(25, 96, 144));
  EXPECT_EQ(600, ScaleImageSide(400, 192, 288));
}

TEST(DpiScale, ResamplingKeepsFlatColourAndPremultipliedAlpha) {
  struct Case {
    int fromW, fromH, toW, toH;
  };
  // A shrink, an uneven enlargement and a realistic size, each with a hard edge between the red
  // and transparent halves.
  for (const Case& c : {Case{4, 4, 3, 3}, Case{3, 5, 7, 9}, Case{300, 69, 250, 58}}) {
    DecodedImage in;
    in.width = c.fromW;
    in.height = c.fromH;
    // Left half opaque red, right half fully transparent.
    for (int y = 0; y < c.fromH; ++y)
      for (int x = 0; x < c.fromW; ++x) in.pixels.push_back(x < c.fromW / 2 ? 0xFFFF0000u : 0u);
    in.hasAlpha = true;
    DecodedImage out;
    ASSERT_TRUE(ResampleImage(in, c.toW, c.toH, out));
    ASSERT_EQ(size_t(c.toW) * c.toH, out.pixels.size());
    // Pixel 0 lies deep in the red half, so blending only red keeps it exact; the first row's last
    // pixel lies in the transparent half and must stay 0.
    EXPECT_EQ(0xFFFF0000u, out.pixels[0]);                  // flat colour stays exact
    EXPECT_EQ(0u, out.pixels[size_t(c.toW) - 1]);           // transparency lends no colour
    for (uint32_t v : out.pixels) {
      const uint32_t a = v >> 24;
      // In premultiplied ARGB no colour channel may exceed alpha.
      EXPECT_LE((v >> 16) & 0xFF, a);
      EXPECT_EQ(0u, v & 0xFFFF);  // never green or blue out of nothing
    }
  }
  DecodedImage none, out;
  // An image with no size and no pixels cannot be resampled.
  EXPECT_FALSE(ResampleImage(none, 4, 4, out));
}

// Every named control of a tree: its rectangle.
std::map<std::wstring, Rect> NamedRects(CWindowManagerUI& manager) {
  // Only visible controls with a name are kept; with a duplicate name the last control visited
  // wins. A tree with no root gives an empty map.
  std::map<std::wstring, Rect> rects;
  if (manager.GetRoot() == nullptr) return rects;
  manager.GetRoot()->FindControl(
      [](CControlUI* c, void* data) {
        if (!c->GetName().empty() && c->IsVisible())
          (*static_cast<std::map<std::wstring, Rect>*>(data))[c->GetName()] = c->GetPos();
        return false;
      },
      &rects, false);
  return rects;
}

// The installer's skin files and pages, laid out at 96 DPI and at 144 and
// 192: every named control lands at its 96-DPI rectangle times the scale,
// within the two pixels that rounding the lengths along a row may cost.
TEST(DpiScale, InstallerSkinLaysOutAtEveryScale) {
  struct Page {
    const wchar_t* file;
    int page;  // of mainTabLt, -1 for none
  };
  for (const Page& p : {Page{L"MainWnd.xml", 0}, Page{L"MainWnd.xml", 1}, Page{L"MainWnd.xml", 2},
                        Page{L"MainWnd.xml", 3}, Page{L"MessageBox1Wnd.xml", -1},
                        Page{L"MessageBox2Wnd.xml", -1}, Page{L"NetworkTipWnd.xml", -1},
                        Page{L"InstalledPathTipWnd.xml", -1}, Page{L"exitTipWnd.xml", -1}}) {
    // Filled on the 96 pass, which runs first, so the 144 and 192 passes compare against it.
    std::map<std::wstring, Rect> base;
    for (int dpi : {96, 144, 192}) {
      SCOPED_TRACE(quillon_test::Utf8(p.file) + " page " + std::to_string(p.page) + " at " +
                   std::to_string(dpi));
      // The resource settings are static, so each pass resets them before building its own
      // manager.
      CWindowManagerUI::ResetResourceSettings();
      CWindowManagerUI::SetArchiveFormat7z(true);
      CWindowManagerUI::SetResourcePath(QUILLON_SKIN_DIR);
      CWindowManagerUI manager;
      manager.SetDpi(dpi);
      std::wstring error;
      ASSERT_TRUE(BuildSkin(manager, p.file, nullptr, &error)) << quillon_test::Utf8(error);
      if (p.page >= 0) {
        auto* tab = static_cast<CTabLayoutUI*>(
            manager.FindControl(L"mainTabLt")->GetInterface(L"TabLayout"));
        ASSERT_TRUE(tab->SelectItem(p.page));
      }
      // The skin's initial size is in 96-DPI units and is scaled for the layout: 600×400 at 144
      // becomes 900×600.
      const Size size = manager.GetScale()(manager.GetInitSize());
      manager.LayoutRoot(Rect{0, 0, size.cx, size.cy});
      std::map<std::wstring, Rect> rects = NamedRects(manager);
      ASSERT_GT(rects.size(), 2u);
      if (dpi == 96) {
        base = rects;
        continue;
      }
      // No control may appear or vanish at another scale.
      ASSERT_EQ(base.size(), rects.size());
      for (const auto& entry : base) {
        const Rect expected = DpiScale{dpi}(entry.second);
        const Rect& got = rects[entry.first];
        SCOPED_TRACE(quillon_test::Utf8(entry.first));
        // Two pixels of tolerance, for lengths rounded one by one along a row.
        EXPECT_LE(std::abs(got.left - expected.left), 2);
        EXPECT_LE(std::abs(got.top - expected.top), 2);
        EXPECT_LE(std::abs(got.right - expected.right), 2);
        EXPECT_LE(std::abs(got.bottom - expected.bottom), 2);
      }
    }
  }
}

// At 150 and 200 % an image is the skin's own drawing for that scale, put on
// the screen pixel for pixel; at 125 % the 150 % drawing resampled; at
// 300 % the 200 % one.
TEST(DpiScale, ImagesComeFromTheVariantOfTheScale) {
  CWindowManagerUI::ResetResourceSettings();
  CWindowManagerUI::SetArchiveFormat7z(true);
  CWindowManagerUI::SetResourcePath(QUILLON_SKIN_DIR);
  struct Case {
    int dpi;
    int width, height, imageDpi;
  };
  // At 120 the 1.5x drawing (900×600) is resampled by 120/144 to 750×500; at 288 the 2x drawing
  // (1200×800) is scaled by 288/192 to 1800×1200; dpi reports the target scale each time.
  for (const Case& c : {Case{96, 600, 400, 96}, Case{120, 750, 500, 120},
                        Case{144, 900, 600, 144}, Case{192, 1200, 800, 192},
                        Case{288, 1800, 1200, 288}}) {
    SCOPED_TRACE(c.dpi);
    CWindowManagerUI manager;
    manager.SetDpi(c.dpi);
    const TImageInfo* image = manager.GetImageEx(L"res\\mainWnd\\bg1.png");
    ASSERT_NE(nullptr, image);
    EXPECT_EQ(c.width, image->nX);
    EXPECT_EQ(c.height, image->nY);
    EXPECT_EQ(c.imageDpi, image->dpi);
  }
  // Painted at 200 %: the pixels of bg1@2x.png, unchanged.
  for (int dpi : {144, 192}) {
    SCOPED_TRACE(dpi);
    // The variant file read straight from the skin folder is the reference the painted window must
    // match.
    const std::wstring variant = ImageVariantName(L"\\res\\mainWnd\\bg1.png", dpi);
    std::vector<uint8_t> bytes = uitest::ReadBytes(std::wstring(QUILLON_SKIN_DIR) + variant);
    DecodedImage drawn;
    ASSERT_TRUE(DecodeImage(bytes.data(), bytes.size(), false, 0, drawn));
    CWindowManagerUI manager;
    manager.SetDpi(dpi);
    std::wstring error;
    ASSERT_TRUE(BuildSkin(manager,
                          L"<Window size=\"600,400\"><Control bkimage=\"res\\mainWnd\\bg1.png\"/>"
                          L"</Window>",
                          nullptr, &error));
    OffscreenImage shot;
    // Rendered at the variant's own size, so a drawing taken without resampling matches pixel for
    // pixel; only RGB is compared, alpha is masked off.
    ASSERT_TRUE(RenderOffscreen(manager, drawn.width, drawn.height, shot));
    size_t same = 0;
    for (size_t i = 0; i < shot.pixels.size(); ++i)
      same += (shot.pixels[i] & 0xFFFFFF) == (drawn.pixels[i] & 0xFFFFFF);
    EXPECT_EQ(shot.pixels.size(), same);
  }
}

// The skin's 1x images below a folder (relative names with "\").
void OneXImages(const std::wstring& root, const std::wstring& sub, std::vector<std::wstring>& out) {
  WIN32_FIND_DATAW data;
  // Recurses into folders with the relative prefix extended; collects .png files without "@",
  // since names with "@" are the 1.5x and 2x variants.
  HANDLE find = ::FindFirstFileW((root + L"\\" + sub + L"*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      OneXImages(root, sub + name + L"\\", out);
    else if (name.size() > 4 && name.compare(name.size() - 4, 4, L".png") == 0 &&
             name.find(L'@') == std::wstring::npos)
      out.push_back(sub + name);
  } while (::FindNextFileW(find, &data));
  ::FindClose(find);
}

// Every image of the installer's skin comes drawn at 1.5x and 2x, each at
// its 1x size times the scale.
TEST(DpiScale, EverySkinImageComesAtEachScale) {
  std::vector<std::wstring> images;
  OneXImages(QUILLON_SKIN_DIR, L"res\\", images);
  // A floor on the count catches a wrong folder or a search that finds almost nothing.
  ASSERT_GT(images.size(), 60u);
  auto size = [](const std::wstring& path, int* w, int* h) {
    std::vector<uint8_t> bytes = uitest::ReadBytes(path);
    DecodedImage image;
    if (!DecodeImage(bytes.data(), bytes.size(), false, 0, image)) return false;
    *w = image.width;
    *h = image.height;
    return true;
  };
  for (const std::wstring& image : images) {
    SCOPED_TRACE(quillon_test::Utf8(image));
    int w = 0, h = 0;
    ASSERT_TRUE(size(std::wstring(QUILLON_SKIN_DIR) + L"\\" + image, &w, &h));
    for (int dpi : {144, 192}) {
      int vw = 0, vh = 0;
      ASSERT_TRUE(size(std::wstring(QUILLON_SKIN_DIR) + L"\\" + ImageVariantName(image, dpi), &vw,
                       &vh))
          << dpi;
      // Each variant's sides equal ScaleByDpi of the 1x sides, the same rounding the layout
      // applies.
      EXPECT_EQ(ScaleByDpi(w, dpi), vw) << dpi;
      EXPECT_EQ(ScaleByDpi(h, dpi), vh) << dpi;
    }
  }
}

TEST(DpiScale, FontsFollowTheDpiAndFallBackForCjk) {
  uitest::UseLooseSkin();
  CWindowManagerUI manager;
  std::wstring error;
  ASSERT_TRUE(BuildSkin(manager,
                        L"<Window><Font id=\"1\" name=\"Tahoma\" size=\"14\"/>"
                        L"<Font id=\"2\" name=\"微软雅黑\" size=\"14\"/><Control/></Window>",
                        nullptr, &error));
  const int height96 = manager.GetFontInfo(1)->tm.tmHeight;
  HFONT font96 = manager.GetFont(1);
  ASSERT_GT(height96, 0);
  manager.SetDpi(192);
  const TFontInfo* at192 = manager.GetFontInfo(1);
  // SetDpi creates a new font handle; the stored size stays 14 while the pixel height roughly
  // doubles, within 2.
  EXPECT_NE(font96, at192->hFont.Get());
  EXPECT_EQ(14, at192->iSize);  // the skin's size stays in 96-DPI units
  EXPECT_NEAR(2 * height96, at192->tm.tmHeight, 2);

  // Whatever the face, Chinese text is drawn with a font that has its glyphs
  // (no boxes); Latin text keeps the skin's face.
  for (int id : {1, 2}) {
    for (int dpi : {96, 144, 192}) {
      SCOPED_TRACE(std::to_string(id) + " at " + std::to_string(dpi));
      manager.SetDpi(dpi);
      const std::wstring text = L"自定义安装";
      // GetFontForText may return a fallback face for the CJK text; with
      // GGI_MARK_NONEXISTING_GLYPHS a missing glyph would show as 0xFFFF, so none may appear.
      HFONT chosen = manager.GetFontForText(id, text);
      HDC dc = manager.GetPaintDC();
      ScopedSelectObject select(dc, chosen);
      WORD glyphs[5] = {};
      ASSERT_NE(GDI_ERROR, ::GetGlyphIndicesW(dc, text.c_str(), 5, glyphs,
                                             GGI_MARK_NONEXISTING_GLYPHS));
      for (WORD g : glyphs) EXPECT_NE(0xFFFF, g);
      // Latin text gets the skin's own font handle, not a fallback.
      EXPECT_EQ(manager.GetFont(id), manager.GetFontForText(id, L"Quillon"));
    }
  }
}

}  // namespace

// QuillonProbe.exe render --scale: the page at 150 and 200 % of its size.
TEST(DpiScale, RenderToolTakesAScale) {
  quillon_test::TempDir dir;
  struct Case {
    const wchar_t* percent;
    int width, height;
  };
  // The page's size is 600×400, scaled by the given percentage.
  for (const Case& c : {Case{L"100", 600, 400}, Case{L"150", 900, 600}, Case{L"200", 1200, 800}}) {
    const std::wstring out = dir.Path() + L"scaled.png";
    quillon_test::ChildResult r = quillon_test::RunChild(
        QUILLON_PROBE_EXE, {L"render", L"--skin", QUILLON_SKIN_DIR, L"--file", L"MainWnd.xml",
                            L"--scale", c.percent, L"--out", out});
    ASSERT_TRUE(r.started);
    ASSERT_EQ(0u, r.exitCode) << r.err;
    std::vector<uint8_t> bytes = uitest::ReadBytes(out);
    DecodedImage png;
    ASSERT_TRUE(DecodeImage(bytes.data(), bytes.size(), false, 0, png));
    EXPECT_EQ(c.width, png.width);
    EXPECT_EQ(c.height, png.height);
  }
  // A scale of 5 percent is refused, and the tool exits with code 1.
  quillon_test::ChildResult bad = quillon_test::RunChild(
      QUILLON_PROBE_EXE, {L"render", L"--skin", QUILLON_SKIN_DIR, L"--file", L"MainWnd.xml",
                          L"--scale", L"5", L"--out", dir.Path() + L"x.png"});
  EXPECT_EQ(1u, bad.exitCode);
}
