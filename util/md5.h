#pragma once
// MD5 (RFC 1321), incremental.

#include <cstddef>
#include <cstdint>
#include <string>

namespace Utils {

class Md5 {
 public:
  Md5();
  void Update(const void* data, size_t size);
  // 32 lower-case hexadecimal digits; the object must not be updated afterwards.
  std::string FinishHex();

 private:
  void Block(const uint8_t* block);
  uint32_t state_[4];
  uint64_t length_ = 0;
  uint8_t buffer_[64];
  size_t buffered_ = 0;
};

// MD5 of the file's bytes as 32 lower-case hexadecimal digits; "" when the path
// is empty or the file cannot be opened. The narrow path is in the system ANSI
// code page; the wide one reaches any file name.
std::string GetFileMd5(const std::string& narrowPath);
std::string GetFileMd5(const std::wstring& path);

}  // namespace Utils
