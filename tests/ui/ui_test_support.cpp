/*
 * Implements the header's helpers: finding the generated skin folder, reading a whole file into
 * bytes, resetting the window library's process-wide settings to the loose test skin, and building
 * or painting inline markup. Build calls UseLooseSkin first, so each build starts from fresh
 * settings, and RenderMarkup chains Build and RenderOffscreen.
 */
#include "tests/ui/ui_test_support.h"

#include <cstdio>

#include "util/scoped_resource.h"

namespace uitest {

std::wstring SkinRoot() { return std::wstring(QUILLON_TEST_SKIN_DIR) + L"\\"; }
std::wstring SkinDir() { return SkinRoot() + L"skin\\"; }

std::vector<uint8_t> ReadBytes(const std::wstring& path) {
  std::vector<uint8_t> bytes;
  Utils::ScopedFile file(_wfopen(path.c_str(), L"rb"));
  if (!file) return bytes;
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file.Get())) > 0)
    bytes.insert(bytes.end(), chunk, chunk + n);
  return bytes;
}

void UseLooseSkin() {
  SkinUI::CWindowManagerUI::ResetResourceSettings();
  SkinUI::CWindowManagerUI::SetArchiveFormat7z(true);
  SkinUI::CWindowManagerUI::SetResourcePath(SkinDir());
}

void Build(Built& b, const std::wstring& markup) {
  UseLooseSkin();
  b.ok = SkinUI::BuildSkin(b.manager, markup, nullptr, &b.error);
}

SkinUI::OffscreenImage RenderMarkup(const std::wstring& markup, int w, int h) {
  Built b;
  Build(b, markup);
  SkinUI::OffscreenImage image;
  // A failed build returns the image untouched, with nothing painted.
  if (b.ok) SkinUI::RenderOffscreen(b.manager, w, h, image);
  return image;
}

}  // namespace uitest
