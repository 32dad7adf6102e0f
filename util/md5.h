#pragma once
// MD5 through the system's hash provider (BCrypt), for the package check.

#include <cstddef>
#include <memory>
#include <string>

namespace Utils {

// Incremental MD5. A failure of the provider (rare: out of memory) makes
// FinishHex return "".
class Md5 {
 public:
  Md5();
  ~Md5();
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;

  void Update(const void* data, size_t size);
  // 32 lower-case hexadecimal digits, or "" after a provider failure; the
  // object must not be updated afterwards.
  std::string FinishHex();

 private:
  struct State;
  std::unique_ptr<State> m_State;
};

constexpr size_t kFileMd5BlockBytes = 1024 * 1024;

// MD5 of the file's bytes as 32 lower-case hexadecimal digits; "" when the
// path is empty or the file cannot be opened or read to its end. Reads in
// blocks of kFileMd5BlockBytes.
std::string GetFileMd5(const std::wstring& path);
// The same for an open file (read access), from its start whatever its
// position; the position is left at the end.
std::string GetFileMd5(void* file);
// The same for a path in the system ANSI code page.
std::string GetFileMd5(const std::string& narrowPath);

}  // namespace Utils
