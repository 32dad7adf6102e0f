#pragma once
// The languages of flow/languages.h over the window library: "language.json"
// from the skin (archive or loose folder) and the process-wide
// multi-language texts. UI thread.

#include <optional>
#include <string>

#include "flow/languages.h"

// The content of the skin's "language.json"; none when the skin lacks it or
// it is empty or larger than 4 MiB.
std::optional<std::string> LoadSkinLanguageFile();

// Stores texts in the window library's multi-language table.
class SkinLanguageTexts : public LanguageTextTable {
 public:
  void SetText(int id, const std::wstring& text) override;
};

// ApplyLanguage with the skin's file and table.
int ApplySkinLanguage(int index, const std::wstring& tag);

// A text of the table, "" when the id has none.
std::wstring SkinText(int id);
