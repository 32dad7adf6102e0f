/*
 * Builds a skin into a window manager without needing a window, paints its control tree into
 * memory and saves the result as a PNG. BuildSkin runs the dialog builder and attaches its root
 * control to the manager. When the manager has no paint window, BuildSkin also copies the root
 * Window element's attributes onto the manager. RenderOffscreen then paints that tree into a
 * top-down 32-bit DIB and copies the pixels out with alpha forced opaque. WritePng reorders those
 * pixels into RGBA bytes, encodes them with stb_image_write into memory and only then writes the
 * file.
 */
#include "ui/framework/offscreen.h"

#include <cstdio>

#include "ui/framework/control.h"
#include "ui/framework/dialog_builder.h"
#include "ui/framework/gdi_resource.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#include "stb_image_write.h"
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace SkinUI {

bool BuildSkin(CWindowManagerUI& manager, const std::wstring& file,
               IDialogBuilderCallback* callback, std::wstring* error) {
  CDialogBuilder builder;
  CControlUI* root = builder.Create(file.c_str(), nullptr, callback, &manager);
  if (root == nullptr) {
    if (error != nullptr) {
      // The loader's message and location pass through fixed buffers of 100 and 50 characters. The
      // location is appended only when it is not empty, and the fallback text is used only when
      // the loader gave no message at all.
      wchar_t message[100], location[50];
      builder.GetLastErrorMessage(message, 100);
      builder.GetLastErrorLocation(location, 50);
      *error = message;
      if (location[0] != 0) *error += std::wstring(L" at: ") + location;
      if (error->empty()) *error = L"No control built";
    }
    return false;
  }
  // Without a window the builder leaves the Window attributes alone.
  CXmlMarkupNode top = builder.GetMarkup()->GetRoot();
  // Every attribute of a root element named Window, in any letter case, is passed to the manager
  // in markup order.
  if (manager.GetPaintWindow() == nullptr && top.IsValid() &&
      EqualsNoCase(top.GetName(), L"Window")) {
    int count = top.GetAttributeCount();
    for (int i = 0; i < count; ++i)
      manager.SetWindowAttribute(top.GetAttributeName(i), top.GetAttributeValue(i));
  }
  manager.AttachDialog(root);
  return true;
}

bool RenderOffscreen(CWindowManagerUI& manager, int width, int height, OffscreenImage& out) {
  // The 8192 cap keeps the bitmap at most 8192 x 8192 x 4 bytes, which is 256 MiB.
  if (width <= 0 || height <= 0 || width > 8192 || height > 8192) return false;
  void* bits = nullptr;
  ScopedBitmap bitmap = CreateDib32(nullptr, width, height, DibRows::kTopDown, &bits);
  if (!bitmap) return false;
  ScopedMemoryDc dc(::CreateCompatibleDC(nullptr));
  if (!dc) return false;
  {
    ScopedSelectObject select(dc.Get(), bitmap.Get());
    Rect client{0, 0, width, height};
    // GDI may batch drawing. Flushing right after painting puts the pixels in the DIB memory
    // before they are read below, after the block has deselected the bitmap.
    manager.PaintRoot(dc.Get(), client, client);
    ::GdiFlush();
  }
  out.width = width;
  out.height = height;
  // A 32-bit DIB stores blue, green, red and alpha bytes, so each little-endian uint32 reads as
  // 0xAARRGGBB. Rows are top-down as OffscreenImage::At expects.
  const uint32_t* p = static_cast<const uint32_t*>(bits);
  out.pixels.assign(p, p + static_cast<size_t>(width) * height);
  // GDI leaves alpha undefined; the window surface is opaque.
  for (uint32_t& v : out.pixels) v |= 0xFF000000u;
  return true;
}

namespace {
// The stb write callback: each encoded chunk is appended to the byte vector passed as context.
void AppendBytes(void* context, void* data, int size) {
  auto* v = static_cast<std::vector<unsigned char>*>(context);
  v->insert(v->end(), static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
}
}  // namespace

bool WritePng(const std::wstring& path, const OffscreenImage& image) {
  // Example: 0xFF336699 becomes the bytes 0x33, 0x66, 0x99, 0xFF, which is red, green, blue, alpha
  // in the order stb expects for 4 channels.
  std::vector<unsigned char> rgba(image.pixels.size() * 4);
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    uint32_t v = image.pixels[i];
    rgba[i * 4 + 0] = static_cast<unsigned char>(v >> 16);
    rgba[i * 4 + 1] = static_cast<unsigned char>(v >> 8);
    rgba[i * 4 + 2] = static_cast<unsigned char>(v);
    rgba[i * 4 + 3] = static_cast<unsigned char>(v >> 24);
  }
  std::vector<unsigned char> png;
  // The row stride is width * 4 bytes. stb returns 0 on failure, and in that case no file is
  // created.
  if (!stbi_write_png_to_func(AppendBytes, &png, image.width, image.height, 4, rgba.data(),
                              image.width * 4))
    return false;
  Utils::ScopedFile file(_wfopen(path.c_str(), L"wb"));
  if (!file) return false;
  // Succeeds only when every encoded byte was written.
  return std::fwrite(png.data(), 1, png.size(), file.Get()) == png.size();
}

}  // namespace SkinUI
