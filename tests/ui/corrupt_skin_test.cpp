// A program whose embedded skin archive ("ZIPRES" 147) is damaged shows the
// fatal box "加载资源文件失败" (title "SkinUI") and exits with code 1: it
// never crashes and never opens a half-built window. The archive of a copy
// of QuillonProbe.exe is replaced through the resource update functions.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

// Maps the exe as a data file and copies resource ZIPRES 147 into a vector before FreeLibrary,
// because the locked pointer points into the mapped module. It returns an empty vector if the file
// won't load, the resource is absent or locking fails.
std::vector<uint8_t> ReadSkinResource(const std::wstring& exe) {
  std::vector<uint8_t> bytes;
  HMODULE module = ::LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr) return bytes;
  if (HRSRC info = ::FindResourceW(module, MAKEINTRESOURCEW(147), L"ZIPRES")) {
    auto* p = static_cast<const uint8_t*>(::LockResource(::LoadResource(module, info)));
    if (p != nullptr) bytes.assign(p, p + ::SizeofResource(module, info));
  }
  ::FreeLibrary(module);
  return bytes;
}

// EnumResourceLanguagesW callback: appends each language id to the vector passed through param;
// returning TRUE keeps the enumeration going.
BOOL CALLBACK CollectLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR param) {
  reinterpret_cast<std::vector<WORD>*>(param)->push_back(language);
  return TRUE;
}

// Replaces the archive in every language the program carries it in.
bool ReplaceSkinResource(const std::wstring& exe, const std::vector<uint8_t>& bytes) {
  std::vector<WORD> languages;
  HMODULE module = ::LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr) return false;
  ::EnumResourceLanguagesW(module, L"ZIPRES", MAKEINTRESOURCEW(147), CollectLanguage,
                           reinterpret_cast<LONG_PTR>(&languages));
  ::FreeLibrary(module);
  // No language found means the exe carries no such resource, so there is nothing to replace.
  if (languages.empty()) return false;
  HANDLE update = ::BeginUpdateResourceW(exe.c_str(), FALSE);
  if (update == nullptr) return false;
  bool ok = true;
  // Once one update fails, the && stops any further UpdateResourceW calls.
  for (WORD language : languages)
    ok = ok &&
         ::UpdateResourceW(update, L"ZIPRES", MAKEINTRESOURCEW(147), language,
                           const_cast<uint8_t*>(bytes.data()), static_cast<DWORD>(bytes.size()));
  // Passing !ok as the discard flag drops every pending change after any failure, leaving the exe
  // as it was; true only if every update and the commit succeeded.
  return ::EndUpdateResourceW(update, !ok) && ok;
}

// Adds each child window's text (up to 255 characters) to the wstring passed through param, so the
// box's static text and button captions end up in one string.
BOOL CALLBACK CollectText(HWND child, LPARAM param) {
  wchar_t text[256] = {};
  ::GetWindowTextW(child, text, 256);
  *reinterpret_cast<std::wstring*>(param) += text;
  return TRUE;
}

TEST(CorruptEmbeddedSkin, FatalBoxAndExitCodeOne) {
  // The intact archive is the base for every damaged case; more than 1024 bytes are needed because
  // the cases slice from offset 64 and off the last 512 and 200 bytes.
  const std::vector<uint8_t> good = ReadSkinResource(QUILLON_PROBE_EXE);
  ASSERT_GT(good.size(), 1024u);
  // XORs bytes [from, to) with 0x5A, clipped to the size; flipped(64, size - 512) leaves the first
  // 64 and the last 512 bytes intact.
  auto flipped = [&](size_t from, size_t to) {
    std::vector<uint8_t> b = good;
    for (size_t i = from; i < to && i < b.size(); ++i) b[i] ^= 0x5A;
    return b;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"not an archive", std::vector<uint8_t>(4096, 0x41)},
      {"signature only", std::vector<uint8_t>(good.begin(), good.begin() + 32)},
      {"cut in half", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2)},
      {"packed data damaged", flipped(64, good.size() - 512)},
      {"header damaged", flipped(good.size() - 200, good.size())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh temporary folder per case, so each run patches its own copy of the probe.
    quillon_test::TempDir dir;
    const std::wstring exe = dir.Path() + L"QuillonProbe.exe";
    ASSERT_TRUE(::CopyFileW(QUILLON_PROBE_EXE, exe.c_str(), FALSE));
    ASSERT_TRUE(ReplaceSkinResource(exe, c.bytes));
    // Reading the resource back confirms the new bytes really replaced the archive before the
    // child runs.
    ASSERT_EQ(c.bytes, ReadSkinResource(exe));

    std::wstring boxText;
    bool boxSeen = false;
    quillon_test::ChildResult r =
        quillon_test::RunChild(exe, {L"show", L"MainWnd.xml", L"--seconds", L"20"}, 30000, [&] {
          // Looks for a dialog-class window titled "SkinUI"; boxSeen makes sure its texts are
          // gathered and OK is posted once only.
          HWND box = ::FindWindowW(L"#32770", L"SkinUI");
          if (box != nullptr && !boxSeen) {
            boxSeen = true;
            ::EnumChildWindows(box, CollectText, reinterpret_cast<LPARAM>(&boxText));
            ::PostMessageW(box, WM_COMMAND, IDOK, 0);
          }
          return false;
        });
    ASSERT_TRUE(r.started);
    EXPECT_FALSE(r.timedOut);
    EXPECT_TRUE(boxSeen);
    EXPECT_NE(std::wstring::npos, boxText.find(L"加载资源文件失败")) << quillon_test::Utf8(boxText);
    // The probe must end through the fatal box's exit path with code 1, not time out or crash.
    EXPECT_EQ(1u, r.exitCode) << r.out << r.err;
    // The window never got as far as its first paint.
    EXPECT_EQ(std::string::npos, r.out.find("first-paint-ms")) << r.out;
  }
}

}  // namespace
