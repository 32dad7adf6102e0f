/*
 * Reads and writes whole files through the C runtime by wide path, and looks up the Unix path Wine
 * gives a Windows path.
 */
#include "tests/support/test_files.h"

#include <windows.h>

#include <cstdio>

namespace quillon_test {

std::string ReadFileBytes(const std::wstring& path) {
  std::string bytes;
  FILE* file = _wfopen(path.c_str(), L"rb");
  if (!file) return bytes;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
  std::fclose(file);
  return bytes;
}

bool WriteFileBytes(const std::wstring& path, const std::string& bytes) {
  FILE* file = _wfopen(path.c_str(), L"wb");
  if (!file) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose flushes buffered output, so a failure there also counts as an incomplete write.
  return std::fclose(file) == 0 && ok;
}

std::string UnixPath(const std::wstring& path) {
  using Fn = char*(__cdecl*)(const wchar_t*);
  // Looked up at run time, so where kernel32 does not export the function the pointer is null and
  // the result empty.
  auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!fn) return std::string();
  char* unix = fn(path.c_str());
  if (!unix) return std::string();
  std::string result(unix);
  ::HeapFree(::GetProcessHeap(), 0, unix);
  return result;
}

}  // namespace quillon_test
