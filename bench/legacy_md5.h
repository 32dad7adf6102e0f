#pragma once
// The hand-written MD5 the installer used before, as the benchmark's peer.

#include <cstddef>
#include <cstdint>
#include <string>

namespace bench {

class LegacyMd5 {
 public:
  LegacyMd5();
  void Update(const void* data, size_t size);
  std::string FinishHex();

 private:
  void Block(const uint8_t* block);
  uint32_t state_[4];
  uint64_t length_ = 0;
  uint8_t buffer_[64];
  size_t buffered_ = 0;
};

// The file's MD5 read in 1024-byte blocks, as the old code read it.
std::string LegacyFileMd5(const std::wstring& path);

}  // namespace bench
