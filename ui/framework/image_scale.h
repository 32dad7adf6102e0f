#pragma once
// Skin images for a display scale. A skin ships each image at 1x (its plain
// name), 1.5x ("name@1.5x.png") and 2x ("name@2x.png"); a window takes the
// variant made for its DPI, and for any other DPI the nearest larger variant
// resampled with stb's resize (Mitchell filter down, Catmull-Rom up). Needs
// no Windows call.

#include <string>
#include <vector>

#include "ui/framework/image_decode.h"

namespace SkinUI {

// The DPIs the skin's images are drawn for: 96 (1x), 144 (1.5x), 192 (2x).
constexpr int kImageVariantDpis[] = {96, 144, 192};

// The file name of an image's variant for one of kImageVariantDpis: the
// suffix goes before the extension ("a\b.png", 144 -> "a\b@1.5x.png"); 96
// and any other DPI give the name itself.
std::wstring ImageVariantName(const std::wstring& name, int variantDpi);

// The variants to try for a window DPI, best first: the one made for it or
// the nearest larger, then the larger ones in rising order, then the
// smaller ones, nearest first. At 96 DPI only the plain image.
std::vector<int> ImageVariantOrder(int dpi);

// The pixel size of an image drawn for `fromDpi` when shown at `toDpi`
// (its 96-DPI size, rounded, scaled to toDpi), at least 1.
int ScaleImageSide(int side, int fromDpi, int toDpi);

// Resamples premultiplied pixels to width x height. False for an empty
// source or target, or a target over the decoder's limits.
bool ResampleImage(const DecodedImage& in, int width, int height, DecodedImage& out);

}  // namespace SkinUI
