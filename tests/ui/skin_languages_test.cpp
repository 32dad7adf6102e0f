// The languages against real skins: the installer's own archive, which has no
// "language.json", and a loose skin folder that has one.
#include "ui/skin_languages.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>

#include "tests/support/temp_dir.h"
#include "ui/framework/window_manager.h"

namespace {

using SkinUI::CWindowManagerUI;

// Prefers the QUILLON_BUILD_DIR environment variable and falls back to the compiled-in
// QUILLON_BUILD_DIR_WIN when it is unset (length 0) or too long for the buffer, when
// GetEnvironmentVariableW returns the needed size, which is at least MAX_PATH.
std::wstring BuildDir() {
  wchar_t buffer[MAX_PATH] = {};
  const DWORD length = GetEnvironmentVariableW(L"QUILLON_BUILD_DIR", buffer, MAX_PATH);
  return length > 0 && length < MAX_PATH ? std::wstring(buffer, length) : QUILLON_BUILD_DIR_WIN;
}

// Resets the window library's process-wide settings around each test.
class SkinLanguagesTest : public ::testing::Test {
 protected:
  // The settings are process-wide, so they are cleared both before and after each test, and a
  // failing test cannot pass its resource path or strings on to the next one.
  void SetUp() override {
    CWindowManagerUI::ResetResourceSettings();
    CWindowManagerUI::RemoveAllMultiLanguageStrings();
  }
  void TearDown() override {
    CWindowManagerUI::ResetResourceSettings();
    CWindowManagerUI::RemoveAllMultiLanguageStrings();
  }
};

TEST_F(SkinLanguagesTest, TheInstallersSkinKeepsItsOwnTexts) {
  CWindowManagerUI::SetResourcePath(BuildDir() + L"\\resources");
  CWindowManagerUI::SetArchiveFormat7z(true);
  CWindowManagerUI::SetResourceArchive(L"skin.7z", true);
  std::vector<uint8_t> markup;
  std::wstring error;
  // Reading MainWnd.xml shows that the archive opens, so the false from LoadSkinLanguageFile below
  // can only mean that the archive has no language file.
  ASSERT_TRUE(CWindowManagerUI::LoadResourceFile(L"MainWnd.xml", markup, error))
      << quillon_test::Utf8(error);

  EXPECT_FALSE(LoadSkinLanguageFile());
  CWindowManagerUI::AddMultiLanguageString(104, L"kept");
  EXPECT_EQ(ApplySkinLanguage(5, L""), 0);
  EXPECT_EQ(SkinText(104), L"kept");
  EXPECT_EQ(SkinText(105), L"");
}

TEST_F(SkinLanguagesTest, ASkinWithLanguageJsonSetsTheTexts) {
  quillon_test::TempDir dir;
  // The name differs from "language.json" in case only, so the test also covers a lookup that
  // ignores case.
  FILE* file = _wfopen((dir.Path() + L"Language.JSON").c_str(), L"wb");
  ASSERT_NE(file, nullptr);
  const char json[] = u8"[{\"id\":104,\"en-US\":\"Low disk\",\"de-DE\":\"Wenig Platz\"}]";
  // sizeof counts the terminating NUL; minus one writes just the JSON text.
  std::fwrite(json, 1, sizeof(json) - 1, file);
  std::fclose(file);
  CWindowManagerUI::SetResourcePath(dir.Path());

  ASSERT_TRUE(LoadSkinLanguageFile());
  EXPECT_EQ(ApplySkinLanguage(5, L""), 5);
  EXPECT_EQ(SkinText(104), L"Wenig Platz");
  EXPECT_EQ(ApplySkinLanguage(0, L"en-US"), 0);
  EXPECT_EQ(SkinText(104), L"Low disk");
}

}  // namespace
