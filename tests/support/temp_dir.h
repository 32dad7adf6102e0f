#pragma once
// Private temporary folders and small file helpers for tests.

#include <string>

namespace quillon_test {

// A new empty folder under the temporary directory, deleted with its files.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // With a trailing backslash.
  const std::wstring& Path() const { return m_Path; }

 private:
  std::wstring m_Path;
};

// Writes the text as UTF-16LE with a byte-order mark, so that the profile
// functions read it as Unicode.
void WriteUtf16File(const std::wstring& path, const std::wstring& text);

// For failure messages: wide text as UTF-8.
std::string Utf8(const std::wstring& text);

}  // namespace quillon_test
