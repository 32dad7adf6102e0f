#include "util/md5.h"

#include <windows.h>
#include <bcrypt.h>

#include <vector>

#include "util/scoped_resource.h"
#include "util/system_probes.h"

namespace Utils {
namespace {

struct AlgorithmTraits {
  static BCRYPT_ALG_HANDLE Invalid() { return nullptr; }
  static bool IsValid(BCRYPT_ALG_HANDLE h) { return h != nullptr; }
  static void Close(BCRYPT_ALG_HANDLE h) { ::BCryptCloseAlgorithmProvider(h, 0); }
};
struct HashTraits {
  static BCRYPT_HASH_HANDLE Invalid() { return nullptr; }
  static bool IsValid(BCRYPT_HASH_HANDLE h) { return h != nullptr; }
  static void Close(BCRYPT_HASH_HANDLE h) { ::BCryptDestroyHash(h); }
};

bool Succeeded(NTSTATUS status) { return status >= 0; }

}  // namespace

// The hash object lives in memory the provider does not allocate itself
// (the caller-supplied buffer of BCryptCreateHash); it is destroyed first.
struct Md5::State {
  ScopedResource<BCRYPT_ALG_HANDLE, AlgorithmTraits> algorithm;
  std::vector<UCHAR> object;
  ScopedResource<BCRYPT_HASH_HANDLE, HashTraits> hash;
  bool failed = false;
};

Md5::Md5() : m_State(new State) {
  State& s = *m_State;
  DWORD objectSize = 0, written = 0;
  s.failed = !Succeeded(::BCryptOpenAlgorithmProvider(s.algorithm.Put(), BCRYPT_MD5_ALGORITHM,
                                                      nullptr, 0)) ||
             !Succeeded(::BCryptGetProperty(s.algorithm.Get(), BCRYPT_OBJECT_LENGTH,
                                            reinterpret_cast<PUCHAR>(&objectSize),
                                            sizeof objectSize, &written, 0));
  if (s.failed) return;
  s.object.resize(objectSize);
  s.failed = !Succeeded(::BCryptCreateHash(s.algorithm.Get(), s.hash.Put(), s.object.data(),
                                           objectSize, nullptr, 0, 0));
}

Md5::~Md5() { m_State->hash.Reset(); }

void Md5::Update(const void* data, size_t size) {
  State& s = *m_State;
  const UCHAR* bytes = static_cast<const UCHAR*>(data);
  while (!s.failed && size > 0) {
    // BCryptHashData takes a 32-bit length.
    const ULONG chunk = size > 0x40000000u ? 0x40000000u : static_cast<ULONG>(size);
    s.failed = !Succeeded(::BCryptHashData(s.hash.Get(), const_cast<PUCHAR>(bytes), chunk, 0));
    bytes += chunk;
    size -= chunk;
  }
}

std::string Md5::FinishHex() {
  State& s = *m_State;
  UCHAR digest[16];
  if (s.failed || !Succeeded(::BCryptFinishHash(s.hash.Get(), digest, sizeof digest, 0))) {
    s.failed = true;
    return std::string();
  }
  s.failed = true;  // a finished hash takes no more data
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(32);
  for (UCHAR byte : digest) {
    hex.push_back(kHex[byte >> 4]);
    hex.push_back(kHex[byte & 0x0F]);
  }
  return hex;
}

std::string GetFileMd5(const std::wstring& path) {
  if (path.empty()) return std::string();
  ScopedHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) return std::string();
  return GetFileMd5(file.Get());
}

std::string GetFileMd5(HANDLE file) {
  LARGE_INTEGER zero{};
  if (!::SetFilePointerEx(file, zero, nullptr, FILE_BEGIN)) return std::string();
  Md5 md5;
  std::vector<char> block(kFileMd5BlockBytes);
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file, block.data(), static_cast<DWORD>(block.size()), &got, nullptr)) {
      return std::string();
    }
    if (got == 0) break;
    md5.Update(block.data(), got);
  }
  return md5.FinishHex();
}

std::string GetFileMd5(const std::string& narrowPath) {
  if (narrowPath.empty()) return std::string();
  return GetFileMd5(MultiByteToWide(narrowPath, CP_ACP));
}

}  // namespace Utils
