// version_info_check PROGRAM EXPECTED: reads PROGRAM's version resource the
// way Explorer's Properties page does (GetFileVersionInfoW, VerQueryValueW)
// and compares it with EXPECTED, UTF-8 "Name=value" lines written by the
// build (quillon_add_version_info). Checks the string of every expected name
// in the language the Translation entry names, the fixed part (signature,
// numeric file and product versions against the texts, file type, no debug
// or pre-release flag) and that OriginalFilename is PROGRAM's own file name.
// Prints one line per field, "FAIL ..." for each mismatch, and exits with 1
// on any.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Sizes the result with a first call that has no buffer, then converts into it.
std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                    nullptr, 0, nullptr, nullptr);
  std::string out(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

// The reverse conversion, sized the same way, used for the expected file's UTF-8 lines.
std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                    nullptr, 0);
  std::wstring out(n, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// "/unix/path" as Wine sees it (drive Z: maps "/"); Windows paths unchanged.
std::wstring WindowsPath(std::wstring path) {
  // For example, /tmp/app.exe becomes Z:\tmp\app.exe.
  if (!path.empty() && path[0] == L'/') path = L"Z:" + path;
  for (wchar_t& c : path)
    if (c == L'/') c = L'\\';
  return path;
}

// "a.b.c[.d]" -> the two DWORDs of VS_FIXEDFILEINFO; false when malformed.
bool ParseVersion(const std::wstring& text, DWORD& ms, DWORD& ls) {
  // Missing third and fourth parts stay 0. For example, 1.7.9 gives parts 1, 7, 9, 0, so ms =
  // 0x00010007 (major in the high word) and ls = 0x00090000.
  unsigned parts[4] = {0, 0, 0, 0};
  size_t count = 0;
  std::wstringstream in(text);
  std::wstring part;
  while (std::getline(in, part, L'.')) {
    // Allows at most four parts, each of one to five decimal digits. The length limit keeps stoul
    // in range, and the check after it rejects values above a WORD, such as 70000.
    if (count == 4 || part.empty() || part.size() > 5 ||
        part.find_first_not_of(L"0123456789") != std::wstring::npos)
      return false;
    parts[count] = static_cast<unsigned>(std::stoul(part));
    if (parts[count] > 0xFFFF) return false;
    ++count;
  }
  if (count < 3) return false;
  ms = MAKELONG(parts[1], parts[0]);
  ls = MAKELONG(parts[3], parts[2]);
  return true;
}

// Counts every Fail call; the exit status depends only on whether it is zero.
int g_failures = 0;

void Fail(const std::string& what) {
  std::printf("FAIL %s\n", what.c_str());
  ++g_failures;
}

}  // namespace

// Exits with 2 when the arguments or the expected file are unusable, 1 on any mismatch or
// unreadable version data, and 0 otherwise.
int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::printf("usage: version_info_check PROGRAM EXPECTED\n");
    return 2;
  }
  const std::wstring program = WindowsPath(argv[1]);
  std::ifstream file(WindowsPath(argv[2]).c_str(), std::ios::binary);
  if (!file) {
    std::printf("cannot read %s\n", Utf8(argv[2]).c_str());
    return 2;
  }
  std::vector<std::pair<std::wstring, std::wstring>> expected;
  // Lines without '=' are skipped. The split is at the first '=', so a value may itself contain
  // '='.
  for (std::string line; std::getline(file, line);) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) expected.emplace_back(Wide(line.substr(0, eq)), Wide(line.substr(eq + 1)));
  }
  if (expected.empty()) {
    std::printf("no expected fields in %s\n", Utf8(argv[2]).c_str());
    return 2;
  }

  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
  if (size == 0) {
    Fail(Utf8(program) + ": no version resource (error " + std::to_string(GetLastError()) + ")");
    return 1;
  }
  std::vector<unsigned char> block(size);
  if (!GetFileVersionInfoW(program.c_str(), 0, size, block.data())) {
    Fail(Utf8(program) + ": GetFileVersionInfoW failed");
    return 1;
  }

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixedSize = 0;
  // The root query yields VS_FIXEDFILEINFO. A short block or a wrong signature ends the check,
  // since the later comparisons read this structure.
  if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedSize) ||
      fixedSize < sizeof(VS_FIXEDFILEINFO) || fixed->dwSignature != VS_FFI_SIGNATURE) {
    Fail("no fixed file information");
    return 1;
  }
  if (fixed->dwFileType != VFT_APP) Fail("file type is not an application");
  // A flag counts only where dwFileFlagsMask marks its bit as valid.
  if (fixed->dwFileFlags & fixed->dwFileFlagsMask & (VS_FF_DEBUG | VS_FF_PRERELEASE))
    Fail("flagged as a debug or pre-release build");

  // The Translation value is an array of language and code-page pairs; only the first pair is used
  // to choose the string table.
  struct Translation {
    WORD language;
    WORD codePage;
  }* translation = nullptr;
  UINT translationSize = 0;
  if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                      reinterpret_cast<void**>(&translation), &translationSize) ||
      translationSize < sizeof(Translation)) {
    Fail("no Translation entry");
    return 1;
  }
  wchar_t table[16];
  // The table name is both words as four lowercase hex digits each: language 0x0409 with code page
  // 0x04B0 gives 040904b0.
  swprintf(table, 16, L"%04x%04x", translation->language, translation->codePage);

  for (const auto& [name, value] : expected) {
    const std::wstring query = L"\\StringFileInfo\\" + std::wstring(table) + L"\\" + name;
    wchar_t* text = nullptr;
    UINT length = 0;
    // A missing string counts as one failure, and the remaining names are still checked.
    if (!VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&text), &length) ||
        text == nullptr) {
      Fail(Utf8(name) + ": missing from string table " + Utf8(table));
      continue;
    }
    const std::wstring actual(text);
    if (actual != value) {
      Fail(Utf8(name) + ": \"" + Utf8(actual) + "\", expected \"" + Utf8(value) + "\"");
      continue;
    }
    std::printf("ok   %s: %s\n", Utf8(name).c_str(), Utf8(actual).c_str());

    // Only a string that matched is compared with the fixed part. On a mismatch the message shows
    // the fixed part as four dotted numbers.
    if (name == L"FileVersion" || name == L"ProductVersion") {
      DWORD ms = 0, ls = 0;
      const bool isFile = name == L"FileVersion";
      const DWORD fixedMs = isFile ? fixed->dwFileVersionMS : fixed->dwProductVersionMS;
      const DWORD fixedLs = isFile ? fixed->dwFileVersionLS : fixed->dwProductVersionLS;
      if (!ParseVersion(actual, ms, ls))
        Fail(Utf8(name) + ": \"" + Utf8(actual) + "\" is not a version a.b.c[.d]");
      else if (ms != fixedMs || ls != fixedLs)
        Fail(Utf8(name) + ": the fixed part holds " + std::to_string(HIWORD(fixedMs)) + "." +
             std::to_string(LOWORD(fixedMs)) + "." + std::to_string(HIWORD(fixedLs)) + "." +
             std::to_string(LOWORD(fixedLs)));
    }
    if (name == L"OriginalFilename") {
      // The file name follows the last separator; WindowsPath has already turned slashes into
      // backslashes.
      const size_t slash = program.find_last_of(L"\\/");
      const std::wstring own = program.substr(slash == std::wstring::npos ? 0 : slash + 1);
      // TRUE makes the ordinal comparison ignore case, so APP.EXE matches app.exe.
      if (CompareStringOrdinal(own.c_str(), -1, actual.c_str(), -1, TRUE) != CSTR_EQUAL)
        Fail("OriginalFilename \"" + Utf8(actual) + "\" is not the program's file name \"" +
             Utf8(own) + "\"");
    }
  }
  return g_failures == 0 ? 0 : 1;
}
