// QuillonProbe.exe render against the test skin, folder and archive.
#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_test_support.h"
#include "ui/framework/image_decode.h"

namespace {

// Png wraps one decoded image. At reads the pixel at column x and row y from the row-major pixel
// vector, one entry per pixel, and keeps only the low 24 bits, so the expected colours below
// compare without the top byte.
struct Png {
  SkinUI::DecodedImage image;
  uint32_t At(int x, int y) const {
    // y is widened to size_t before the multiply, so the index is computed in size_t. There is no
    // bounds check, so callers must stay inside width by height.
    return image.pixels[static_cast<size_t>(y) * image.width + x] & 0xFFFFFF;
  }
};

// RunRender runs the program named by QUILLON_PROBE_EXE with args. It checks that the program
// started and exited with expectCode, printing the child's error output on a mismatch, then reads
// the file at out. The image is decoded only when success is expected; otherwise the returned Png
// is left undecoded.
Png RunRender(const std::vector<std::wstring>& args, const std::wstring& out,
              unsigned long expectCode = 0) {
  quillon_test::ChildResult r = quillon_test::RunChild(QUILLON_PROBE_EXE, args);
  EXPECT_TRUE(r.started);
  EXPECT_EQ(expectCode, r.exitCode) << r.err;
  Png png;
  std::vector<uint8_t> bytes = uitest::ReadBytes(out);
  if (expectCode == 0)
    EXPECT_TRUE(SkinUI::DecodeImage(bytes.data(), bytes.size(), false, 0, png.image));
  return png;
}

// The archive run asks for "mainwnd.XML" and the folder run asks for "MainWnd.xml", so the archive
// lookup has to ignore case for both renders to work. The two pixel vectors must then match
// exactly.
TEST(RenderTool, ArchiveAndFolderGiveTheSamePixels) {
  quillon_test::TempDir dir;
  std::wstring a = dir.Path() + L"a.png", f = dir.Path() + L"f.png";
  Png fromArchive = RunRender({L"render", L"--skin", uitest::SkinRoot() + L"skin.7z", L"--file",
                               L"mainwnd.XML", L"--out", a},
                              a);
  Png fromFolder = RunRender(
      {L"render", L"--skin", uitest::SkinDir(), L"--file", L"MainWnd.xml", L"--out", f}, f);
  ASSERT_EQ(600, fromArchive.image.width);
  ASSERT_EQ(400, fromArchive.image.height);
  EXPECT_EQ(fromArchive.image.pixels, fromFolder.image.pixels);
  EXPECT_EQ(0x2B5797u, fromArchive.At(300, 20));  // title row
  EXPECT_EQ(0xFF0000u, fromArchive.At(590, 20));  // close button image
  // The install button: 200 x 46, centred, above 20 + 16 + 40 fixed pixels.
  EXPECT_EQ(0x0078FFu, fromArchive.At(200, 278));
  // Centred in 600 columns, the 200-wide button spans x 200..399. Being 46 tall from row 278, it
  // spans y 278..323, so this is its bottom-right pixel.
  EXPECT_EQ(0x0078FFu, fromArchive.At(399, 323));
  // Column 199 and row 277 are one pixel outside the button, so they show the window background.
  EXPECT_EQ(0xEDF0F4u, fromArchive.At(199, 300));
  EXPECT_EQ(0xEDF0F4u, fromArchive.At(200, 277));
  // The check mark at dest 0,2 of the check box row (inset 40, top 344).
  EXPECT_EQ(0x00FF00u, fromArchive.At(40, 346));
  // The mark fills x 40..54 and at least y 346..359. The two checks that follow look one pixel
  // above it and one pixel to its right.
  EXPECT_EQ(0x00FF00u, fromArchive.At(54, 359));
  EXPECT_EQ(0xEDF0F4u, fromArchive.At(40, 345));
  EXPECT_EQ(0xEDF0F4u, fromArchive.At(55, 346));
}

TEST(RenderTool, SelectAndSetGoThroughTheSetters) {
  quillon_test::TempDir dir;
  std::wstring out = dir.Path() + L"p.png";
  Png p = RunRender(
      {L"render", L"--skin", uitest::SkinDir(), L"--file", L"MainWnd.xml", L"--out", out,
       L"--select", L"mainTabLt=1", L"--set", L"installPrg.value=50", L"--size", L"600,400"},
      out);
  ASSERT_EQ(600, p.image.width);
  // The bar: 520 wide, centred (x 40..559), half filled.
  int y = -1;
  // The y < 0 condition stops the scan at the first matching row.
  for (int row = 0; row < 400 && y < 0; ++row)
    if (p.At(100, row) == 0x0078FF) y = row;
  ASSERT_GE(y, 0);
  EXPECT_EQ(0x0078FFu, p.At(40, y));
  EXPECT_EQ(0x0078FFu, p.At(299, y));
  EXPECT_EQ(0xC8C8C8u, p.At(300, y));
  EXPECT_EQ(0xC8C8C8u, p.At(559, y));
  EXPECT_EQ(0xEDF0F4u, p.At(560, y));

  // A missing layout file and a --select on winCtn must both make the tool exit with code 1. With
  // that code, RunRender skips decoding the output.
  std::wstring none = dir.Path() + L"none.png";
  RunRender({L"render", L"--skin", uitest::SkinDir(), L"--file", L"Absent.xml", L"--out", none},
            none, 1);
  RunRender({L"render", L"--skin", uitest::SkinDir(), L"--file", L"MainWnd.xml", L"--out", none,
             L"--select", L"winCtn=0"},
            none, 1);
}

}  // namespace
