#pragma once
// RAII owners for GDI objects and device-context state, one owner per
// release function. Declare a select guard after the object's owner so that
// the object is deselected before it is deleted.

#include <windows.h>

#include "util/scoped_resource.h"

namespace SkinUI {

template <typename T>
struct GdiObjectTraits {
  static T Invalid() { return nullptr; }
  static bool IsValid(T h) { return h != nullptr; }
  static void Close(T h) { ::DeleteObject(h); }
};
struct MemoryDcTraits {
  static HDC Invalid() { return nullptr; }
  static bool IsValid(HDC h) { return h != nullptr; }
  static void Close(HDC h) { ::DeleteDC(h); }
};

using ScopedBitmap = Utils::ScopedResource<HBITMAP, GdiObjectTraits<HBITMAP>>;
using ScopedFont = Utils::ScopedResource<HFONT, GdiObjectTraits<HFONT>>;
using ScopedBrush = Utils::ScopedResource<HBRUSH, GdiObjectTraits<HBRUSH>>;
using ScopedPen = Utils::ScopedResource<HPEN, GdiObjectTraits<HPEN>>;
using ScopedRegion = Utils::ScopedResource<HRGN, GdiObjectTraits<HRGN>>;
using ScopedMemoryDc = Utils::ScopedResource<HDC, MemoryDcTraits>;

// The order of a DIB section's rows in memory.
enum class DibRows { kTopDown, kBottomUp };

// A 32-bit DIB section of width x height for `dc` (null: the screen), its
// pixels at *bits; empty, with *bits null, when the system gives none.
inline ScopedBitmap CreateDib32(HDC dc, int width, int height, DibRows rows, void** bits) {
  BITMAPINFO bmi = {};
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = width;
  bmi.bmiHeader.biHeight = rows == DibRows::kTopDown ? -height : height;
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  bmi.bmiHeader.biCompression = BI_RGB;
  *bits = nullptr;
  ScopedBitmap bitmap(::CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, bits, nullptr, 0));
  if (!bitmap || *bits == nullptr) {
    *bits = nullptr;
    return ScopedBitmap();
  }
  return bitmap;
}

// Selects an object into a DC and puts the previous one back.
class ScopedSelectObject {
 public:
  ScopedSelectObject(HDC dc, HGDIOBJ object) : m_Dc(dc), m_Old(::SelectObject(dc, object)) {}
  ~ScopedSelectObject() {
    if (m_Old != nullptr && m_Old != HGDI_ERROR) ::SelectObject(m_Dc, m_Old);
  }
  ScopedSelectObject(const ScopedSelectObject&) = delete;
  ScopedSelectObject& operator=(const ScopedSelectObject&) = delete;

 private:
  HDC m_Dc;
  HGDIOBJ m_Old;
};

// Saves the DC's state (clip region, colours, modes) and restores it.
class ScopedSaveDc {
 public:
  explicit ScopedSaveDc(HDC dc) : m_Dc(dc), m_Saved(::SaveDC(dc)) {}
  ~ScopedSaveDc() {
    if (m_Saved != 0) ::RestoreDC(m_Dc, m_Saved);
  }
  ScopedSaveDc(const ScopedSaveDc&) = delete;
  ScopedSaveDc& operator=(const ScopedSaveDc&) = delete;

 private:
  HDC m_Dc;
  int m_Saved;
};

}  // namespace SkinUI
