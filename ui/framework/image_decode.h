#pragma once
// Decoding of skin images (PNG, the only format the skin uses; any other is
// unreadable data) into 32-bit premultiplied pixels. Needs no Windows call.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace SkinUI {

// Refused before decoding: a side over this many pixels...
constexpr int kMaxImageSide = 8192;
// ...or a decoded size over this many bytes.
constexpr uint64_t kMaxImageBytes = 64ull * 1024 * 1024;

struct DecodedImage {
  int width = 0;
  int height = 0;
  // Top-down rows; each pixel 0xAARRGGBB (blue in the lowest byte), colour
  // premultiplied by alpha unless fully opaque.
  std::vector<uint32_t> pixels;
  bool hasAlpha = false;  // any pixel not fully opaque (after the mask)
};

// Pixels whose final value equals `mask` become 0 when useMask is set.
// False for unreadable data and for images over the limits above.
bool DecodeImage(const uint8_t* bytes, size_t size, bool useMask, uint32_t mask, DecodedImage& out);

// The same decode into memory that the caller provides once the size is
// known (the bits of a system bitmap, so that the pixels are written once):
// `room` is asked once, when the image passed the limits and decoded, with
// the width and height, and returns space for width * height pixels in the
// layout of DecodedImage::pixels, or null to give up. hasAlpha as in DecodedImage.
// False when the data is unreadable or room gave null; what was written to
// the room is then undefined.
bool DecodeImageTo(const uint8_t* bytes, size_t size, bool useMask, uint32_t mask,
                   const std::function<uint32_t*(int width, int height)>& room, bool* hasAlpha);

}  // namespace SkinUI
