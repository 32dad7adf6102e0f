#pragma once
// The installer's languages: the list of tags, the choice from the Windows
// UI language, the texts of "language.json" and the language of an existing
// installation. What the skin offers decides what happens: without
// "language.json" the skin's own texts stay; without "languageCombo" the
// package gets no language.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

constexpr int kLanguageCount = 14;
// "language.json" is read only when its size is 1 byte to 4 MiB.
constexpr size_t kMaxLanguageFileBytes = 4194304;

// "en-US", "zh-CN", ... in list order; "" for an index outside the list.
std::wstring LanguageTagAt(int index);
// The language's own name ("Deutsch", "日本語", ...), for a language list
// that the skin leaves empty; "" for an index outside the list.
std::wstring LanguageNameAt(int index);
// The list index for a Windows UI language id; 0 for ids the list lacks
// (Simplified Chinese included).
int LanguageIndexForUiLanguage(uint16_t languageId);

// Receives the texts of "language.json" by id (the window library's
// multi-language table).
class LanguageTextTable {
 public:
  virtual ~LanguageTextTable() = default;
  virtual void SetText(int id, const std::wstring& text) = 0;
};

// Applies a language: languageFile is the content of "language.json" (none
// when the skin lacks it). The effective index is the tag's list index when
// the tag is given and listed, the given index when the tag is empty and the
// index is listed, else 0 (the given index for an unlisted tag). When the
// file parses, every entry with an integer "id" stores its text for the
// effective tag (empty when the entry lacks it). Without a usable file
// (none, empty, over 4 MiB) nothing changes and the result is 0; a file that
// does not parse, or nests brackets more than 64 deep, changes no text.
int ApplyLanguage(const std::optional<std::string>& languageFile, int index,
                  const std::wstring& tag, LanguageTextTable& table);

// "Language" of section "Install" in the folder's "config.ini" ("en-US"
// when the key is missing), "" when the file does not exist.
std::wstring ReadInstalledLanguageTag(const std::wstring& folder);

// The index the window starts with: the command line's -language when it
// gave one (it wins over an existing installation's language), else the
// installed language when one exists, else the Windows UI language.
int StartLanguageIndex(int commandLineIndex, const std::optional<int>& installedIndex,
                       uint16_t uiLanguageId);

// The tag handed to the package: "" without "languageCombo", else the
// combo's index in the list ("" outside it).
std::wstring PackageLanguageTag(bool hasLanguageCombo, int comboIndex);
