/*
 * Makes a fresh, uniquely named folder under the user's temporary directory and removes it with
 * everything inside when the TempDir goes away. The destructor hands the path to DeleteTree, which
 * empties subfolders depth first; WriteUtf16File and Utf8 stand apart from the folder class.
 */
#include "tests/support/temp_dir.h"

#include <windows.h>

#include <atomic>

#include "util/scoped_resource.h"

namespace quillon_test {
namespace {

// Lets ScopedResource close a FindFirstFileW search handle with FindClose and treat
// INVALID_HANDLE_VALUE as empty.
struct FindTraits {
  static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
  static bool IsValid(HANDLE h) { return h != INVALID_HANDLE_VALUE; }
  static void Close(HANDLE h) { ::FindClose(h); }
};

// Expects folder to end in a backslash, since it appends the search pattern and each entry name
// directly; subfolders are emptied by recursion before the folder itself is removed.
void DeleteTree(const std::wstring& folder) {
  WIN32_FIND_DATAW entry;
  Utils::ScopedResource<HANDLE, FindTraits> find(FindFirstFileW((folder + L"*").c_str(), &entry));
  if (find) {
    do {
      const std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = folder + name;
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        DeleteTree(path + L"\\");
      } else {
        // Clears a read-only attribute, which would make DeleteFileW fail.
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(find.Get(), &entry));
  }
  // Ends the search before the folder is removed, so no open search handle remains on it.
  find.Reset();
  RemoveDirectoryW(folder.c_str());
}

}  // namespace

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  // Up to 100 names are tried; the shared counter moves on with each try, and if every
  // CreateDirectoryW fails the path stays empty and the destructor deletes nothing.
  for (int attempt = 0; attempt < 100 && m_Path.empty(); ++attempt) {
    const std::wstring candidate = std::wstring(temp) + L"quillon-test-" +
                                   std::to_wstring(GetCurrentProcessId()) + L"-" +
                                   std::to_wstring(counter++) + L"\\";
    if (CreateDirectoryW(candidate.c_str(), nullptr)) m_Path = candidate;
  }
}

TempDir::~TempDir() {
  if (!m_Path.empty()) DeleteTree(m_Path);
}

void WriteUtf16File(const std::wstring& path, const std::wstring& text) {
  Utils::ScopedHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
  const std::wstring bytes = L"\xFEFF" + text;
  DWORD written = 0;
  WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size() * sizeof(wchar_t)), &written,
            nullptr);
}

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size > 0 ? static_cast<int>(text.size()) : 0,
                      &bytes[0], size, nullptr, nullptr);
  return bytes;
}

}  // namespace quillon_test
