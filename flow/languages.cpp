/*
 * Maps list indexes to language tags and native names, picks a start index from the command line,
 * an existing installation or a Windows UI language id, and loads a language file's texts into a
 * LanguageTextTable. kTags and kNames are parallel arrays that share one list position, and
 * IsListed guards every lookup into them. ApplyLanguage settles the effective index first, then
 * checks the file's nesting before jsoncpp parses it, and reads each entry's text under that
 * index's tag.
 */
#include "flow/languages.h"

#include <windows.h>

#include <json/json.h>

#include <memory>

#include "util/system_probes.h"

namespace {

// This order defines the list index used everywhere: kNames, LanguageIndexForUiLanguage and the
// tags handed to the package all rely on it.
constexpr const wchar_t* kTags[kLanguageCount] = {
    L"en-US", L"zh-CN", L"zh-TW", L"id-ID", L"tr-TR", L"de-DE", L"fr-FR",
    L"es-ES", L"pt-PT", L"ja-JP", L"ko-KR", L"pl-PL", L"nl-NL", L"it-IT",
};

constexpr const wchar_t* kNames[kLanguageCount] = {
    L"English", L"简体中文", L"繁體中文",   L"Bahasa Indonesia", L"Türkçe",
    L"Deutsch", L"Français", L"Español",    L"Português",        L"日本語",
    L"한국어",  L"Polski",   L"Nederlands", L"Italiano",
};

bool IsListed(int index) { return index >= 0 && index < kLanguageCount; }

// A language list nests two levels ([{...}]). jsoncpp, built without
// exceptions, aborts the process on a document nested deeper than its
// reader's stack limit (1000), so deeper files are refused before it reads
// them: brackets outside strings, counted as they open and close.
constexpr int kMaxLanguageFileNesting = 64;

bool NestsTooDeep(const std::string& text) {
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      // Skipping the character after a backslash keeps an escaped quote from ending the string
      // early, which would make brackets inside later text count as nesting.
      if (c == '\\') ++i;  // the escaped character cannot end the string
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // The 65th open bracket refuses the file. Closing brackets lower the count, so two sibling
      // lists such as [[]][[]] never go beyond depth 2.
      if (++depth > kMaxLanguageFileNesting) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

}  // namespace

std::wstring LanguageTagAt(int index) { return IsListed(index) ? kTags[index] : L""; }

std::wstring LanguageNameAt(int index) { return IsListed(index) ? kNames[index] : L""; }

// No case returns 1, so zh-CN is reached only through a tag or an explicit index.
int LanguageIndexForUiLanguage(uint16_t languageId) {
  switch (languageId) {
    case 1033:
      return 0;
    case 1028:
      return 2;
    case 1057:
      return 3;
    case 1055:
      return 4;
    case 1031:
      return 5;
    case 1036:
      return 6;
    case 1046:
      return 8;
    case 1041:
      return 9;
    case 1042:
      return 10;
    case 1045:
      return 11;
    case 1043:
    case 2067:
      return 12;
    case 1040:
      return 13;
    default:
      break;
  }
  // Spanish: 1034 and the regional ids 2058, 3082, ... 20490 (steps of 1024).
  if (languageId == 1034) return 7;
  // Example: 3082 - 10 = 3072 = 3 × 1024, so 3082 gives 7 ("es-ES"). For 2059, 2059 - 10 = 2049
  // leaves 1 after division by 1024, so it falls through to 0.
  if (languageId >= 2058 && languageId <= 20490 && (languageId - 10) % 1024 == 0) return 7;
  return 0;
}

int ApplyLanguage(const std::optional<std::string>& languageFile, int index,
                  const std::wstring& tag, LanguageTextTable& table) {
  if (!languageFile || languageFile->empty() || languageFile->size() > kMaxLanguageFileBytes)
    return 0;

  // Example: the tag "de-DE" gives 5 whatever the index is. An unlisted tag keeps the index as
  // given, even one outside the list.
  int effective = IsListed(index) ? index : 0;
  if (!tag.empty()) {
    effective = index;
    for (int i = 0; i < kLanguageCount; ++i) {
      if (tag == kTags[i]) effective = i;
    }
  }

  if (NestsTooDeep(*languageFile)) return effective;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  const char* begin = languageFile->data();
  if (!reader->parse(begin, begin + languageFile->size(), &root, &errors)) return effective;
  if (!root.isArray() && !root.isObject()) return effective;

  // For an effective index outside the list the member is empty, yet every entry with an integer
  // id is still visited and set to empty text.
  const std::string member = Utils::WideToMultiByte(LanguageTagAt(effective), CP_UTF8);
  for (const Json::Value& entry : root) {
    if (!entry.isObject()) continue;
    const Json::Value& id = entry["id"];
    if (!id.isInt()) continue;
    std::wstring text;
    if (!member.empty()) {
      const Json::Value& value = entry[member];
      if (value.isString()) text = Utils::MultiByteToWide(value.asString(), CP_UTF8);
    }
    table.SetText(id.asInt(), text);
  }
  return effective;
}

std::wstring ReadInstalledLanguageTag(const std::wstring& folder) {
  const std::wstring file = folder + L"\\config.ini";
  const DWORD attributes = ::GetFileAttributesW(file.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return L"";
  // GetPrivateProfileStringW returns the count of characters copied without the terminator, so the
  // string has exactly that length. A longer value is cut to fit the 260-character buffer.
  wchar_t buffer[260] = {};
  const DWORD length =
      ::GetPrivateProfileStringW(L"Install", L"Language", L"en-US", buffer, 260, file.c_str());
  return std::wstring(buffer, length);
}

int StartLanguageIndex(int commandLineIndex, const std::optional<int>& installedIndex,
                       uint16_t uiLanguageId) {
  // -1 means the command line named no language.
  if (commandLineIndex != -1) return commandLineIndex;
  if (installedIndex) return *installedIndex;
  return LanguageIndexForUiLanguage(uiLanguageId);
}

std::wstring PackageLanguageTag(bool hasLanguageCombo, int comboIndex) {
  return hasLanguageCombo ? LanguageTagAt(comboIndex) : L"";
}
