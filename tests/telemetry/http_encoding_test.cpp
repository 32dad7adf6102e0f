// The wire format pieces against outside values: RFC 4648 Base64 vectors,
// percent-encoding of the Base64 alphabet, and a gzip stream that zlib's
// own inflate (window bits 31: gzip only) reads back.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "telemetry/sdk/http_sender.h"

namespace {

// Decodes by draining output in 1024-byte chunks while inflate returns Z_OK; anything but a clean
// Z_STREAM_END at the end, such as a truncated stream, fails the test.
std::string Gunzip(const std::string& data) {
  z_stream s{};
  EXPECT_EQ(Z_OK, inflateInit2(&s, 31));
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  s.avail_in = static_cast<uInt>(data.size());
  std::string out;
  char chunk[1024];
  int code;
  do {
    s.next_out = reinterpret_cast<Bytef*>(chunk);
    s.avail_out = sizeof(chunk);
    code = inflate(&s, Z_NO_FLUSH);
    out.append(chunk, sizeof(chunk) - s.avail_out);
  } while (code == Z_OK);
  EXPECT_EQ(Z_STREAM_END, code);
  inflateEnd(&s);
  return out;
}

TEST(HttpEncodingTest, Base64Rfc4648Vectors) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.second, analytics::Base64Encode(c.first)) << c.first;
  // Two bytes whose encoding uses the last two alphabet characters and one pad.
  EXPECT_EQ("+/8=", analytics::Base64Encode("\xFB\xFF"));
}

TEST(HttpEncodingTest, PercentEncodingKeepsOnlyUnreservedCharacters) {
  // The explicit length 17 keeps the trailing NUL in the input, so it must come out as %00.
  EXPECT_EQ("aZ09-._~%2B%2F%3D%20%26%25%C3%A9%00",
            analytics::PercentEncode(std::string("aZ09-._~+/= &%\xC3\xA9\0", 17)));
}

TEST(HttpEncodingTest, GzipStreamAndFormBody) {
  const std::string json = "[{\"a\":1},{\"b\":2}]";
  std::string gz;
  ASSERT_TRUE(analytics::GzipCompress(json, gz));
  ASSERT_GT(gz.size(), 10u);
  // The first two bytes are the gzip magic number.
  EXPECT_EQ('\x1f', gz[0]);
  EXPECT_EQ('\x8b', gz[1]);
  EXPECT_EQ('\x08', gz[2]);  // deflate
  EXPECT_EQ(json, Gunzip(gz));

  // Incompressible input: the output is drained in several 32768-byte chunks.
  std::string big(100000, '\0');
  // A linear congruential generator whose top byte fills each character, giving data that barely
  // compresses.
  uint32_t state = 12345;
  for (char& c : big) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  std::string bigGz;
  ASSERT_TRUE(analytics::GzipCompress(big, bigGz));
  EXPECT_EQ(big, Gunzip(bigGz));

  std::string body;
  ASSERT_TRUE(analytics::EncodeBody(json, body));
  // Comparing against gz assumes GzipCompress gives the same bytes for the same input each time.
  EXPECT_EQ("data_list=" + analytics::PercentEncode(analytics::Base64Encode(gz)) + "&gzip=1", body);
}

}  // namespace
