// Host tool for the skin mock-ups (scripts/make_skin_mockups.sh): writes the
// drop shadow that the installer computes for a window as a PNG, so that a
// mock-up shows the real shadow.
//
//   shadow_png WIDTH HEIGHT SIZE SHARPNESS DARKNESS X Y COLOR OUT.png
//
// COLOR is the skin's value, for example 26003B76. The window region is the
// full rectangle (the skins' roundcorner "1,0").

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include "ui/framework/shadow_bitmap.h"

int main(int argc, char** argv) {
  if (argc != 10) {
    std::fprintf(stderr, "usage: shadow_png W H SIZE SHARPNESS DARKNESS X Y COLOR OUT.png\n");
    return 2;
  }
  const int width = std::atoi(argv[1]);
  const int height = std::atoi(argv[2]);
  SkinUI::ShadowSettings settings;
  if (!settings.SetSize(std::atoi(argv[3])) || !settings.SetSharpness(std::atoi(argv[4])) ||
      !settings.SetDarkness(std::atoi(argv[5])) ||
      !settings.SetPosition(std::atoi(argv[6]), std::atoi(argv[7]))) {
    std::fprintf(stderr, "shadow_png: a setting is out of range\n");
    return 2;
  }
  settings.SetColor(uint32_t(std::strtoul(argv[8], nullptr, 16)));
  const SkinUI::ShadowBitmap shadow = SkinUI::ComputeShadowBitmap(
      settings, width, height,
      std::vector<SkinUI::ShadowRowSpan>(height, SkinUI::ShadowRowSpan{0, width}));
  // Top-down RGBA with straight (not premultiplied) colour.
  std::vector<unsigned char> rgba(size_t(shadow.width) * shadow.height * 4);
  for (int i = 0; i < shadow.height; ++i) {
    for (int x = 0; x < shadow.width; ++x) {
      const uint32_t p = shadow.At(x, i);
      const unsigned a = p >> 24;
      unsigned char* out = &rgba[(size_t(i) * shadow.width + x) * 4];
      out[0] = a ? (unsigned char)std::min(255u, ((p >> 16) & 0xFF) * 255 / a) : 0;
      out[1] = a ? (unsigned char)std::min(255u, ((p >> 8) & 0xFF) * 255 / a) : 0;
      out[2] = a ? (unsigned char)std::min(255u, (p & 0xFF) * 255 / a) : 0;
      out[3] = (unsigned char)a;
    }
  }
  // The shadow's position relative to the window goes to standard output.
  std::printf("%d %d\n", settings.x_offset() - settings.size(),
              settings.y_offset() - settings.size());
  return stbi_write_png(argv[9], shadow.width, shadow.height, 4, rgba.data(), shadow.width * 4) ? 0
                                                                                                : 1;
}
