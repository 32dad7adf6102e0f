#include "ui/framework/image_decode.h"

#include <climits>
#include <cstring>

#define STB_IMAGE_IMPLEMENTATION
// The skin's images are PNG: the decoder of every other format stays out.
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS 8192
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#endif
#include "stb_image.h"
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace SkinUI {
namespace {

uint32_t BigEndian32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// A copy of a PNG without its empty IDAT chunks, or an empty vector when
// there are none. They carry no data; the decoder would copy zero bytes to a
// buffer it has not allocated yet.
std::vector<uint8_t> WithoutEmptyDataChunks(const uint8_t* bytes, size_t size) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> out;
  if (size < 8 || std::memcmp(bytes, kSignature, 8) != 0) return out;
  // Chunks as the decoder reads them: a header of 8 bytes, the data and a
  // CRC of 4, where the last one may be cut short.
  auto isEmptyData = [&](size_t pos) {
    return BigEndian32(bytes + pos) == 0 && std::memcmp(bytes + pos + 4, "IDAT", 4) == 0;
  };
  bool found = false;
  for (size_t pos = 8; pos + 8 <= size && !found;) {
    found = isEmptyData(pos);
    pos += 12 + static_cast<uint64_t>(BigEndian32(bytes + pos)) > size - pos
               ? size - pos
               : 12 + static_cast<size_t>(BigEndian32(bytes + pos));
  }
  if (!found) return out;
  out.assign(bytes, bytes + 8);
  size_t pos = 8;
  while (pos + 8 <= size) {
    uint64_t whole = 12 + static_cast<uint64_t>(BigEndian32(bytes + pos));
    size_t next = whole > size - pos ? size : pos + static_cast<size_t>(whole);
    if (!isEmptyData(pos)) out.insert(out.end(), bytes + pos, bytes + next);
    pos = next;
  }
  out.insert(out.end(), bytes + pos, bytes + size);  // less than a header
  return out;
}

}  // namespace

bool DecodeImageTo(const uint8_t* bytes, size_t size, bool useMask, uint32_t mask,
                   const std::function<uint32_t*(int width, int height)>& room, bool* hasAlpha) {
  *hasAlpha = false;
  if (bytes == nullptr || size == 0 || size > static_cast<size_t>(INT_MAX)) return false;
  std::vector<uint8_t> cleaned = WithoutEmptyDataChunks(bytes, size);
  if (!cleaned.empty()) {
    bytes = cleaned.data();
    size = cleaned.size();
  }
  int w = 0, h = 0, comp = 0;
  // The header first: a huge declared size is refused before any allocation.
  if (!stbi_info_from_memory(bytes, static_cast<int>(size), &w, &h, &comp)) return false;
  if (w <= 0 || h <= 0 || w > kMaxImageSide || h > kMaxImageSide) return false;
  if (static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * 4 > kMaxImageBytes) return false;
  unsigned char* rgba = stbi_load_from_memory(bytes, static_cast<int>(size), &w, &h, &comp, 4);
  if (rgba == nullptr) return false;
  uint32_t* pixels = room(w, h);
  if (pixels == nullptr) {
    stbi_image_free(rgba);
    return false;
  }
  const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
  bool alpha = false;
  for (size_t i = 0; i < count; ++i) {
    const unsigned char* s = rgba + i * 4;
    uint32_t r = s[0], g = s[1], b = s[2], a = s[3];
    if (a < 255) {
      r = r * a / 255;
      g = g * a / 255;
      b = b * a / 255;
    }
    uint32_t v = a << 24 | r << 16 | g << 8 | b;
    if (useMask && v == mask) v = 0;
    if ((v >> 24) != 255) alpha = true;
    pixels[i] = v;
  }
  stbi_image_free(rgba);
  *hasAlpha = alpha;
  return true;
}

bool DecodeImage(const uint8_t* bytes, size_t size, bool useMask, uint32_t mask,
                 DecodedImage& out) {
  out = DecodedImage();
  const bool decoded = DecodeImageTo(
      bytes, size, useMask, mask,
      [&out](int width, int height) {
        out.width = width;
        out.height = height;
        out.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
        return out.pixels.data();
      },
      &out.hasAlpha);
  if (!decoded) out = DecodedImage();
  return decoded;
}

}  // namespace SkinUI
