#pragma once
// Building a skin file and painting its control tree into a 32-bit memory
// bitmap without a window: the tool and the tests look at the pixels.

#include <cstdint>
#include <string>
#include <vector>

#include "ui/framework/window_manager.h"

namespace SkinUI {

class IDialogBuilderCallback;

struct OffscreenImage {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // top-down rows, 0xAARRGGBB, alpha 255
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Builds `file` (a name for the resource settings, or markup text) into the
// manager, applying the Window attributes as a window would. False with the
// loader's error text when the skin cannot be built.
bool BuildSkin(CWindowManagerUI& manager, const std::wstring& file,
               IDialogBuilderCallback* callback, std::wstring* error);

// Lays the manager's tree out over width x height and paints it onto an
// opaque black surface.
bool RenderOffscreen(CWindowManagerUI& manager, int width, int height, OffscreenImage& out);

bool WritePng(const std::wstring& path, const OffscreenImage& image);

}  // namespace SkinUI
