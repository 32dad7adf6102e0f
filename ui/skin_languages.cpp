/*
 * Connects the shared language logic to the window library. The skin's language.json is loaded as
 * bytes and turned into a string. The chosen texts are stored in the library's process-wide
 * multi-language table, from which SkinText reads them back.
 */
#include "ui/skin_languages.h"

#include <vector>

#include "ui/framework/window_manager.h"

using SkinUI::CWindowManagerUI;

std::optional<std::string> LoadSkinLanguageFile() {
  std::vector<uint8_t> bytes;
  std::wstring error;
  if (!CWindowManagerUI::LoadResourceFile(L"language.json", bytes, error)) return std::nullopt;
  // An empty or oversized file counts as missing, just like a failed load.
  if (bytes.empty() || bytes.size() > kMaxLanguageFileBytes) return std::nullopt;
  return std::string(bytes.begin(), bytes.end());
}

void SkinLanguageTexts::SetText(int id, const std::wstring& text) {
  CWindowManagerUI::AddMultiLanguageString(id, text);
}

int ApplySkinLanguage(int index, const std::wstring& tag) {
  SkinLanguageTexts table;
  return ApplyLanguage(LoadSkinLanguageFile(), index, tag, table);
}

std::wstring SkinText(int id) {
  std::wstring text;
  // A failed lookup gives an empty string, not whatever text may hold.
  return CWindowManagerUI::GetMultiLanguageString(id, text) ? text : std::wstring();
}
