#include "util/md5.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "util/system_probes.h"

namespace {

std::string Md5Of(const std::string& bytes) {
  Utils::Md5 md5;
  md5.Update(bytes.data(), bytes.size());
  return md5.FinishHex();
}

std::string EightyDigits() {
  std::string digits;
  for (int i = 0; i < 8; ++i) digits += "1234567890";
  return digits;
}

TEST(UtilMd5, Rfc1321Vectors) {
  const std::pair<std::string, const char*> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {EightyDigits(), "57edf4a22be3c955ac49da2e2107b67a"},
      {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"},
  };
  for (const auto& c : cases) EXPECT_EQ(Md5Of(c.first), c.second) << c.first.substr(0, 20);
}

TEST(UtilMd5, IncrementalUpdatesAcrossBlockEdges) {
  // Lengths around the 56- and 64-byte padding edges, fed in uneven pieces.
  for (size_t length : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 1025u}) {
    std::string data;
    for (size_t i = 0; i < length; ++i) data.push_back(static_cast<char>(i * 7 + 1));
    Utils::Md5 pieces;
    for (size_t at = 0, step = 1; at < data.size(); at += step, step = step * 2 + 1) {
      pieces.Update(data.data() + at, std::min(step, data.size() - at));
    }
    EXPECT_EQ(pieces.FinishHex(), Md5Of(data)) << length;
  }
}

TEST(UtilMd5, FileDigest) {
  const std::string dir = Utils::WideToMultiByte(Utils::GetInstallerTempDir(), 0);
  ASSERT_FALSE(dir.empty());
  const std::string path = dir + "md5_test_file.bin";
  // 3000 bytes: two full 1024-byte reads and a short one, with zero bytes.
  std::string content;
  for (int i = 0; i < 3000; ++i) content.push_back(static_cast<char>(i % 251));
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fwrite(content.data(), 1, content.size(), file);
  std::fclose(file);

  EXPECT_EQ(Utils::GetFileMd5(path), Md5Of(content));
  std::remove(path.c_str());
  EXPECT_EQ(Utils::GetFileMd5(path), "");
  EXPECT_EQ(Utils::GetFileMd5(""), "");
}

TEST(UtilMd5, FileDigestThroughAWidePathOutsideTheCodePage) {
  const std::wstring dir = Utils::GetInstallerTempDir() + L"用户 Zoë\\";
  ASSERT_TRUE(::CreateDirectoryW(dir.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS);
  const std::wstring path = dir + L"md5 файл.bin";
  FILE* file = ::_wfopen(path.c_str(), L"wb");
  ASSERT_NE(file, nullptr);
  std::fwrite("abc", 1, 3, file);
  std::fclose(file);

  EXPECT_EQ(Utils::GetFileMd5(path), "900150983cd24fb0d6963f7d28e17f72");
  ::DeleteFileW(path.c_str());
  ::RemoveDirectoryW(dir.c_str());
  EXPECT_EQ(Utils::GetFileMd5(path), "");
  EXPECT_EQ(Utils::GetFileMd5(std::wstring()), "");
}

// Wide paths reach the OS unchanged (a name outside the ANSI code page), and
// files longer than one read block are hashed whole. Digests from Python's
// hashlib for bytes i % 251.
TEST(UtilMd5, WideFileDigestAcrossReadBlocks) {
  const std::wstring dir = Utils::GetInstallerTempDir();
  ASSERT_FALSE(dir.empty());
  struct Case {
    const wchar_t* name;
    size_t size;
    const char* md5;
  };
  const Case cases[] = {
      {L"md5_\u6821\u9a8c_small.bin", 3000, "a216503cb86d01a23e71e047d4ccf001"},
      {L"md5_\u6821\u9a8c_large.bin", 3 * Utils::kFileMd5BlockBytes + 5,
       "028bfcc1395093c0df0dc731de96e1b5"},
  };
  for (const Case& c : cases) {
    const std::wstring path = dir + c.name;
    std::string content(c.size, '\0');
    for (size_t i = 0; i < c.size; ++i) content[i] = static_cast<char>(i % 251);
    FILE* file = _wfopen(path.c_str(), L"wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(content.data(), 1, content.size(), file);
    std::fclose(file);

    EXPECT_EQ(c.md5, Utils::GetFileMd5(path)) << c.size;
    _wremove(path.c_str());
    EXPECT_EQ("", Utils::GetFileMd5(path));
  }
  EXPECT_EQ("", Utils::GetFileMd5(std::wstring()));
}

}  // namespace
