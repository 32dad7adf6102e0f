/*
 * Picks, names and scales the DPI variants of skin images. Variant files get "@1.5x" or "@2x"
 * before the extension. ImageVariantOrder lists which variants to try, ScaleImageSide converts a
 * side from one DPI to another, and ResampleImage resizes premultiplied pixels within the
 * decoder's limits.
 */
#include "ui/framework/image_scale.h"

#include <algorithm>
#include <cstdint>

#include "ui/framework/dpi.h"

#define STB_IMAGE_RESIZE_IMPLEMENTATION
// The resizer's internal checks compile to nothing here.
#define STBIR_ASSERT(x) ((void)0)
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#endif
#include "stb_image_resize.h"
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace SkinUI {

std::wstring ImageVariantName(const std::wstring& name, int variantDpi) {
  // Only 144 and 192 have a file suffix; any other DPI returns the name unchanged.
  const wchar_t* suffix = variantDpi == 144 ? L"@1.5x" : variantDpi == 192 ? L"@2x" : nullptr;
  if (suffix == nullptr) return name;
  const size_t slash = name.find_last_of(L"\\/");
  const size_t dot = name.rfind(L'.');
  if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash))
    return name + suffix;
  return name.substr(0, dot) + suffix + name.substr(dot);
}

std::vector<int> ImageVariantOrder(int dpi) {
  if (dpi == kBaseDpi) return {kBaseDpi};
  std::vector<int> larger, smaller;
  // Variants at or above the DPI come first, in listed order, then the smaller ones from last to
  // first.
  for (int v : kImageVariantDpis) (v >= dpi ? larger : smaller).push_back(v);
  std::reverse(smaller.begin(), smaller.end());
  larger.insert(larger.end(), smaller.begin(), smaller.end());
  return larger;
}

int ScaleImageSide(int side, int fromDpi, int toDpi) {
  if (fromDpi == toDpi) return side;
  // The side is brought back to kBaseDpi, rounded to the nearest pixel by adding half the divisor,
  // then scaled to the target DPI. Both results are kept at least 1, so tiny images never vanish.
  const int base = std::max(1, (side * kBaseDpi + fromDpi / 2) / fromDpi);
  return std::max(1, ScaleByDpi(base, toDpi));
}

bool ResampleImage(const DecodedImage& in, int width, int height, DecodedImage& out) {
  out = DecodedImage();
  if (in.width <= 0 || in.height <= 0 || width <= 0 || height <= 0) return false;
  // The same size limits as decoding, checked before allocating.
  if (width > kMaxImageSide || height > kMaxImageSide ||
      static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4 > kMaxImageBytes)
    return false;
  out.width = width;
  out.height = height;
  out.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  // The bytes of 0xAARRGGBB in memory are B, G, R, A: alpha is channel 3.
  // The colour is already premultiplied, which is what the filter needs so
  // that transparent pixels lend no colour to their neighbours.
  const int ok = stbir_resize_uint8_generic(
      reinterpret_cast<const unsigned char*>(in.pixels.data()), in.width, in.height,
      in.width * 4, reinterpret_cast<unsigned char*>(out.pixels.data()), width, height, width * 4,
      4, 3, STBIR_FLAG_ALPHA_PREMULTIPLIED, STBIR_EDGE_CLAMP, STBIR_FILTER_DEFAULT,
      STBIR_COLORSPACE_LINEAR, nullptr);
  if (!ok) {
    out = DecodedImage();
    return false;
  }
  // A sharpening filter can overshoot: no colour above its alpha.
  for (uint32_t& v : out.pixels) {
    const uint32_t a = v >> 24;
    // Fully opaque pixels need no clamp and leave hasAlpha false.
    if (a == 255) continue;
    out.hasAlpha = true;
    // Each channel is clamped to alpha so the pixel stays validly premultiplied; alpha 128 with
    // red 140 gives red 128.
    const uint32_t r = std::min((v >> 16) & 0xFF, a), g = std::min((v >> 8) & 0xFF, a),
                   b = std::min(v & 0xFF, a);
    v = a << 24 | r << 16 | g << 8 | b;
  }
  return true;
}

}  // namespace SkinUI
