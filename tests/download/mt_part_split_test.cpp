// The multi-part downloader's pure rules: how a length splits into ranges
// (including lengths beyond 32 bits) and what the part write callback takes
// from each response block.

#include "download/mt_curl_downloader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/download/download_test_support.h"

namespace {

using namespace dltest;
using Range = CMTCurlDownloader::PartRange;

struct SplitCase {
  int64_t length;
  std::vector<Range> ranges;
};

TEST(MtPartSplit, RangesFollowTheLength) {
  const SplitCase cases[] = {
      {0, {}},
      {256, {{0, 255}}},
      {20971519, {{0, 20971518}}},
      {20971520, {{0, 10485759}, {10485760, 20971519}}},
      {31457281, {{0, 15728639}, {15728640, 31457280}}},
      {2147483647LL, {{0, 1073741822}, {1073741823, 2147483646LL}}},
      {2147483648LL, {{0, 1073741823}, {1073741824, 2147483647LL}}},
      {3221225472LL, {{0, 1610612735LL}, {1610612736LL, 3221225471LL}}},
      {5368709121LL, {{0, 2684354559LL}, {2684354560LL, 5368709120LL}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    const std::vector<Range> ranges = CMTCurlDownloader::ComputePartRanges(c.length);
    ASSERT_EQ(ranges.size(), c.ranges.size());
    for (size_t i = 0; i < ranges.size(); ++i) {
      EXPECT_EQ(ranges[i].first, c.ranges[i].first) << "part " << i;
      EXPECT_EQ(ranges[i].last, c.ranges[i].last) << "part " << i;
    }
  }
}

// A package of 300 bytes; the part under test holds bytes 100..199.
constexpr int kPackageSize = 300;
constexpr int64_t kFirst = 100;
constexpr int64_t kLast = 199;

char PackageByte(int64_t offset) { return static_cast<char>((offset * 7 + 3) % 251); }

std::string PackageBytes(int64_t from, int64_t to) {  // [from, to)
  std::string bytes;
  for (int64_t i = from; i < to; ++i) bytes.push_back(PackageByte(i));
  return bytes;
}

struct WriteCase {
  const char* name;
  long httpStatus;
  int64_t resumeAt;             // next offset when the attempt begins
  std::vector<size_t> blocks;   // sizes of the body blocks libcurl hands over
  std::vector<size_t> returns;  // what the callback answers to each
};

// The body of a 206 begins at the part's next offset, that of a 200 (range
// ignored) at 0; either way the part file must end up holding exactly
// bytes 100..199, and a block past the part ends the transfer.
TEST(MtPartSplit, WriteCallbackTakesOnlyThePartsBytes) {
  const WriteCase cases[] = {
      {"206 whole blocks", 206, kFirst, {50, 50}, {50, 50}},
      {"206 last block one byte short, then one byte", 206, kFirst, {99, 1}, {99, 1}},
      {"206 body longer than the range", 206, kFirst, {60, 60}, {60, 40}},
      {"206 resumed", 206, 150, {30, 20}, {30, 20}},
      {"200 from offset 0", 200, kFirst, {64, 64, 64, 64}, {64, 64, 64, 8}},
      {"200 resumed, part ends on a block end", 200, 150, {100, 100, 100}, {100, 100, 0}},
      {"200 resumed, one byte missing", 200, 199, {199, 2}, {199, 1}},
  };
  const TempDir dir;
  const std::wstring path = dir.File(L"pkg.exe_1");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // What an earlier attempt left in the part file.
    ASSERT_TRUE(WriteFileBytes(path, PackageBytes(kFirst, c.resumeAt)));
    CMTCurlDownloader::DownloadPartNode part;
    part.file.Reset(_wfopen(path.c_str(), L"ab+"));
    ASSERT_TRUE(part.file);
    part.nextOffset = c.resumeAt;
    part.lastOffset = kLast;
    part.received = c.resumeAt - kFirst;
    ASSERT_TRUE(CMTCurlDownloader::BeginPartResponse(&part, c.httpStatus));

    int64_t bodyAt = c.httpStatus == 206 ? c.resumeAt : 0;
    std::vector<size_t> returns;
    for (size_t size : c.blocks) {
      std::string block = PackageBytes(bodyAt, bodyAt + static_cast<int64_t>(size));
      const size_t taken = CMTCurlDownloader::PartWriteCallback(&block[0], 1, size, &part);
      returns.push_back(taken);
      bodyAt += static_cast<int64_t>(size);
      if (taken != size) break;  // libcurl ends the transfer here
    }
    EXPECT_EQ(returns, c.returns);
    EXPECT_EQ(part.nextOffset, kLast + 1);
    EXPECT_EQ(part.received.load(), kLast - kFirst + 1);
    part.file.Reset();
    EXPECT_EQ(ReadFileBytes(path), PackageBytes(kFirst, kLast + 1));
  }
}

// A whole body (200) answering a part that holds bytes: under the part's own
// validators it is the range ignored, and the part goes on; under others it is
// another version of the package, and the part starts over from its first
// byte rather than mix the two.
TEST(MtPartSplit, AWholeBodyOfAnotherVersionStartsThePartOver) {
  struct Case {
    const char* name;
    const char* etag;          // of the answer
    const char* lastModified;  // of the answer
    bool startsOver;
  };
  const char kDate[] = "Tue, 01 Dec 2026 08:00:00 GMT";
  const Case cases[] = {
      {"same validators", "\"v1\"", kDate, false},
      {"other ETag", "\"v2\"", kDate, true},
      {"other date", "\"v1\"", "Wed, 02 Dec 2026 08:00:00 GMT", true},
      {"no validators", "", "", true},
  };
  const TempDir dir;
  const std::wstring path = dir.File(L"pkg.exe_1");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Bytes 100..149 kept; for a new version they are stale ("-").
    ASSERT_TRUE(
        WriteFileBytes(path, c.startsOver ? std::string(50, '-') : PackageBytes(kFirst, 150)));
    CMTCurlDownloader::DownloadPartNode part;
    part.file.Reset(_wfopen(path.c_str(), L"ab+"));
    ASSERT_TRUE(part.file);
    part.firstOffset = kFirst;
    part.nextOffset = 150;
    part.lastOffset = kLast;
    part.received = 50;
    part.etag = "\"v1\"";
    part.lastModified = kDate;
    ASSERT_TRUE(CMTCurlDownloader::BeginPartResponse(&part, 200, c.etag, c.lastModified));
    EXPECT_EQ(c.startsOver ? kFirst : 150, part.nextOffset);

    std::string body = PackageBytes(0, kLast + 1);
    EXPECT_EQ(body.size(), CMTCurlDownloader::PartWriteCallback(&body[0], 1, body.size(), &part));
    EXPECT_EQ(kLast - kFirst + 1, part.received.load());
    part.file.Reset();
    EXPECT_EQ(PackageBytes(kFirst, kLast + 1), ReadFileBytes(path));
  }
}

// Statuses other than 206/200 (a 416, a redirect body, no status yet) are
// never written into the part file.
TEST(MtPartSplit, WriteCallbackRefusesOtherResponses) {
  const TempDir dir;
  const std::wstring path = dir.File(L"pkg.exe_1");
  for (long status : {416L, 302L, 404L, 0L}) {
    SCOPED_TRACE(status);
    ::DeleteFileW(path.c_str());
    CMTCurlDownloader::DownloadPartNode part;
    part.file.Reset(_wfopen(path.c_str(), L"ab+"));
    ASSERT_TRUE(part.file);
    part.nextOffset = kFirst;
    part.lastOffset = kLast;
    EXPECT_FALSE(CMTCurlDownloader::BeginPartResponse(&part, status));
    // Without a handle the callback reads no status, as for status 0.
    std::string block = PackageBytes(0, 64);
    EXPECT_EQ(CMTCurlDownloader::PartWriteCallback(&block[0], 1, block.size(), &part), 0u);
    EXPECT_EQ(part.nextOffset, kFirst);
    part.file.Reset();
    EXPECT_EQ(ReadFileBytes(path), "");
  }
}

}  // namespace
