/*
 * Tests how the installer picks and applies its display language. Windows UI language ids map to
 * an index into the language list, and `LanguageTagAt` turns an index back into a tag. A JSON
 * texts file is applied to a `LanguageTextTable`; an installed tag or an in-range index chooses
 * which column is used. `config.ini` supplies the installed tag, and `StartLanguageIndex` ranks
 * the command-line choice, the installed language and Windows' language. `MapTable` records every
 * text the code under test sets, so the tests can compare the results.
 */
#include "flow/languages.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <map>

#include "tests/support/temp_dir.h"

namespace {

// A `LanguageTextTable` that keeps each `SetText` call in a map keyed by id, so a test can read
// back exactly which texts were set; a repeated id overwrites the earlier text.
class MapTable : public LanguageTextTable {
 public:
  void SetText(int id, const std::wstring& text) override { texts[id] = text; }
  std::map<int, std::wstring> texts;
};

// Built from the Windows language ids (winnt.h's MAKELANGID values).
TEST(Languages, WindowsUiLanguageChoosesTheListIndex) {
  // Each id is a Windows LANGID made with `MAKELANGID`; `index` is the list position expected for
  // it.
  struct Case {
    uint16_t id;
    int index;
  };
  // Sublanguages not in the list fall back to index 0: Swiss German, Portugal Portuguese, Spanish
  // (United States) and id 0. Several Spanish and Dutch variants share one index.
  const Case cases[] = {
      {MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), 0},
      {MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED), 0},  // 2052: no id gives zh-CN
      {MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_TRADITIONAL), 2},
      {MAKELANGID(LANG_INDONESIAN, SUBLANG_DEFAULT), 3},
      {MAKELANGID(LANG_TURKISH, SUBLANG_DEFAULT), 4},
      {MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), 5},
      {MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN_SWISS), 0},
      {MAKELANGID(LANG_FRENCH, SUBLANG_FRENCH), 6},
      {MAKELANGID(LANG_SPANISH, SUBLANG_SPANISH), 7},
      {MAKELANGID(LANG_SPANISH, SUBLANG_SPANISH_MEXICAN), 7},
      {MAKELANGID(LANG_SPANISH, SUBLANG_SPANISH_MODERN), 7},
      {MAKELANGID(LANG_SPANISH, SUBLANG_SPANISH_PUERTO_RICO), 7},  // 20490
      {21514, 0},  // Spanish (United States), not in the list
      {MAKELANGID(LANG_PORTUGUESE, SUBLANG_PORTUGUESE_BRAZILIAN), 8},
      {MAKELANGID(LANG_PORTUGUESE, SUBLANG_PORTUGUESE), 0},
      {MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT), 9},
      {MAKELANGID(LANG_KOREAN, SUBLANG_KOREAN), 10},
      {MAKELANGID(LANG_POLISH, SUBLANG_DEFAULT), 11},
      {MAKELANGID(LANG_DUTCH, SUBLANG_DUTCH), 12},
      {MAKELANGID(LANG_DUTCH, SUBLANG_DUTCH_BELGIAN), 12},
      {MAKELANGID(LANG_ITALIAN, SUBLANG_ITALIAN), 13},
      {0, 0},
  };
  // Streaming the id into the failure message names the language id of a failing case.
  for (const Case& c : cases) EXPECT_EQ(LanguageIndexForUiLanguage(c.id), c.index) << c.id;
  // Index 13 is the last valid entry, so 14 and -1 both give an empty tag.
  EXPECT_EQ(LanguageTagAt(5), L"de-DE");
  EXPECT_EQ(LanguageTagAt(13), L"it-IT");
  EXPECT_EQ(LanguageTagAt(14), L"");
  EXPECT_EQ(LanguageTagAt(-1), L"");
}

// The last two entries have no integer id, and the tests expect both to be skipped. Entry 7 has
// only an en-US text.
const char kLanguageJson[] =
    u8R"([
  {"id": 104, "en-US": "Not enough space", "de-DE": "Zu wenig Platz", "ja-JP": "容量不足"},
  {"id": 7, "en-US": "Install"},
  {"en-US": "no id"},
  {"id": "8", "en-US": "text id"}
])";

TEST(Languages, TextsOfTheEffectiveLanguage) {
  struct Case {
    int index;
    const wchar_t* tag;
    int effective;
    const wchar_t* text104;
    const wchar_t* text7;
  };
  // An installed tag found in the list overrides the index: 0 with ja-JP gives 9. An unknown tag
  // keeps the index. Out-of-range indices -1 and 20 fall back to 0.
  const Case cases[] = {
      {5, L"", 5, L"Zu wenig Platz", L""},  // an entry without the tag stores ""
      {0, L"ja-JP", 9, L"容量不足", L""},
      {3, L"xx-XX", 3, L"", L""},  // unlisted tag: the given index (id-ID, no texts)
      {-1, L"", 0, L"Not enough space", L"Install"},
      {20, L"", 0, L"Not enough space", L"Install"},
  };
  for (const Case& c : cases) {
    // A fresh table per case keeps texts from one case out of the next.
    MapTable table;
    EXPECT_EQ(ApplyLanguage(std::string(kLanguageJson), c.index, c.tag, table), c.effective)
        << c.index << " " << c.tag;
    // Exactly two ids are set, confirming that the id-less and string-id entries are not applied.
    EXPECT_EQ(table.texts.size(), 2u);
    EXPECT_EQ(table.texts[104], c.text104);
    EXPECT_EQ(table.texts[7], c.text7);
  }
}

TEST(Languages, WithoutAUsableFileNothingChanges) {
  MapTable table;
  table.texts[104] = L"kept";
  EXPECT_EQ(ApplyLanguage(std::nullopt, 5, L"", table), 0);  // the installer's skin
  EXPECT_EQ(ApplyLanguage(std::string(), 5, L"", table), 0);
  // One byte over `kMaxLanguageFileBytes` is rejected like a missing file: it returns 0, not the
  // given index.
  EXPECT_EQ(ApplyLanguage(std::string(kMaxLanguageFileBytes + 1, ' '), 5, L"", table), 0);
  // A file that does not parse keeps the texts but gives the computed index.
  EXPECT_EQ(ApplyLanguage(std::string("[{\"id\": 104,"), 5, L"", table), 5);
  // Valid JSON that is not an array also keeps the texts and returns the index.
  EXPECT_EQ(ApplyLanguage(std::string("42"), 9, L"", table), 9);
  // Nested past the reader's stack limit: refused, not a crash.
  EXPECT_EQ(ApplyLanguage(std::string(5000, '[') + std::string(5000, ']'), 3, L"", table), 3);
  // After every failed call the single preset text is unchanged, so no call touched the table.
  EXPECT_EQ(table.texts, (std::map<int, std::wstring>{{104, L"kept"}}));
}

TEST(Languages, BracketsInTextsAreNotNesting) {
  // Inside a string, after an escaped quote too, brackets are text.
  MapTable table;
  // The text starts with an escaped quote followed by 200 opening brackets. The expected result is
  // that one quote plus the brackets, kept as text.
  const std::string file = "[{\"id\": 104, \"en-US\": \"\\\"" + std::string(200, '[') + "\"}]";
  EXPECT_EQ(ApplyLanguage(file, 0, L"", table), 0);
  EXPECT_EQ(table.texts, (std::map<int, std::wstring>{{104, L"\"" + std::wstring(200, L'[')}}));
}

TEST(Languages, InstalledLanguageAndStartChoice) {
  quillon_test::TempDir dir;
  // `TempDir`'s path ends with a separator, so the last character is dropped before `\config.ini`
  // is appended.
  const std::wstring folder = dir.Path().substr(0, dir.Path().size() - 1);
  EXPECT_EQ(ReadInstalledLanguageTag(folder), L"");  // no config.ini
  quillon_test::WriteUtf16File(folder + L"\\config.ini", L"[Install]\r\nLanguage=ja-JP\r\n");
  EXPECT_EQ(ReadInstalledLanguageTag(folder), L"ja-JP");
  quillon_test::WriteUtf16File(folder + L"\\config.ini", L"[Install]\r\nOther=1\r\n");
  // A `config.ini` without a Language key gives en-US, while a missing file gives an empty tag.
  EXPECT_EQ(ReadInstalledLanguageTag(folder), L"en-US");

  // -language wins over the installed language, which wins over Windows'.
  EXPECT_EQ(StartLanguageIndex(5, 9, 1033), 5);
  // Argument -1 means no command-line choice, so the installed index 9 wins.
  EXPECT_EQ(StartLanguageIndex(-1, 9, 1031), 9);
  // With neither choice, 1031 (German, Germany, which maps to 5 in the table above) decides.
  EXPECT_EQ(StartLanguageIndex(-1, std::nullopt, 1031), 5);

  EXPECT_EQ(PackageLanguageTag(false, 5), L"");  // the installer's skin has no combo
  // With the flag set, the tag is that of the index; an index past the list (99) gives an empty
  // tag.
  EXPECT_EQ(PackageLanguageTag(true, 5), L"de-DE");
  EXPECT_EQ(PackageLanguageTag(true, 99), L"");
}

}  // namespace
