#pragma once
// What the parts of the window manager (window_manager*.cpp) share: the
// process-wide resource state and the list of the managers that have a
// window. Only those parts include this header.

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ui/framework/archive_7z.h"
#include "ui/framework/window_manager.h"

namespace SkinUI {

struct CWindowManagerUI::SharedState {
  HINSTANCE instance = nullptr;
  HINSTANCE resourceDll = nullptr;
  std::wstring resourcePath;
  std::wstring archiveName;
  bool keepOpen = false;
  bool format7z = false;
  std::unique_ptr<C7zArchive> archive;  // the kept-open archive
  std::map<int, std::wstring> languages;
  std::map<int, std::unique_ptr<TFontInfo>> fonts;
  std::unique_ptr<TFontInfo> defaultFont;
  std::map<std::pair<std::wstring, int>, std::unique_ptr<TImageInfo>> images;
  int dpiOverride = 0;
  std::vector<std::pair<std::wstring, std::wstring>> defaultAttrs;
};

// The managers of the UI thread that have a window, for TranslateMessage.
std::vector<CWindowManagerUI*>& LiveManagers();

}  // namespace SkinUI
