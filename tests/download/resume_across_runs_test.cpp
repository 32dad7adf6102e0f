// A download that survives the end of its process: QuillonProbe.exe download
// is ended with TerminateProcess while the test server throttles the body,
// and a second run resumes from the side file or the part files it left
// (Range and If-Range on the wire), restarts cleanly when the resource has
// changed, and removes the files when the URL names a new version.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "download/downloader_factory.h"
#include "download/resume_record.h"
#include "tests/download/download_test_support.h"
#include "tests/support/child_process.h"

namespace {

using namespace dltest;

std::wstring ProbeProgram() {
  const char* build = std::getenv("QUILLON_BUILD_DIR");
  return build ? Widen(build) + L"\\tools\\probe\\QuillonProbe.exe" : L"";
}

std::vector<std::wstring> DownloadArgs(int type, const std::string& url, const std::wstring& out) {
  // The served bodies are generated, not signed: no publisher check.
  return {L"download", L"--type", std::to_wstring(type), L"--url", Widen(url),
          L"--out",    out,       L"--publisher",        L""};
}

// Files that hold the bytes of a download of type 1 or 3.
std::vector<std::wstring> DataFiles(int type, const std::wstring& target) {
  if (type == 3) return {target + L"_0", target + L"_1"};
  return {target + L".part"};
}

long long OnDisk(const std::vector<std::wstring>& files) {
  long long total = 0;
  for (const auto& file : files) total += std::max(0LL, FileSizeW(file));
  return total;
}

bool NothingKept(const std::wstring& target) {
  for (const wchar_t* suffix : {L".part", L"_0", L"_1", L".resume", L".resume.tmp"}) {
    if (Exists(target + suffix)) return false;
  }
  return true;
}

// Two parts of 10 MiB for type 3; one side file for type 1.
int64_t SizeFor(int type) { return type == 3 ? 20971520 : 4194304; }

struct Stopped {
  std::vector<long long> kept;  // bytes of each data file after the end
  size_t requestsBefore = 0;    // log lines of the path before the next run
};

// Runs a throttled download and ends its process once every data file holds
// at least minBytes. The throttle is lifted afterwards.
Stopped RunAndTerminate(int type, const std::string& path, const std::wstring& target,
                        long long minBytes) {
  Stopped stopped;
  TestServer::Get().Default(path, "method=GET&rate=600000");
  const std::vector<std::wstring> files = DataFiles(type, target);
  const quillon_test::ChildResult child =
      quillon_test::RunChild(ProbeProgram(), DownloadArgs(type, HttpUrl(path), target), 60000, [&] {
        for (const auto& file : files) {
          if (FileSizeW(file) < minBytes) return false;
        }
        return true;
      });
  TestServer::Get().Default(path, "");
  EXPECT_TRUE(child.terminated) << child.out << child.err;
  for (const auto& file : files) stopped.kept.push_back(FileSizeW(file));
  stopped.requestsBefore = TestServer::Get().Log(path).size();
  return stopped;
}

quillon_test::ChildResult RunToEnd(int type, const std::string& url, const std::wstring& target) {
  return quillon_test::RunChild(ProbeProgram(), DownloadArgs(type, url, target));
}

// The GET lines (with If-Range after a tab) that came after the first count
// log lines of path.
std::vector<std::string> LaterGets(const std::string& path, size_t count) {
  std::vector<std::string> lines = TestServer::Get().LogWithHeader(path, "If-Range");
  lines.erase(lines.begin(), lines.begin() + std::min(count, lines.size()));
  return LinesWithPrefix(lines, "GET ");
}

class ResumeAcrossRunsTest : public ::testing::TestWithParam<int> {
 protected:
  TempDir m_Dir;
  const std::wstring m_Target = m_Dir.File(L"__Package_Quillon.exe");
};

TEST_P(ResumeAcrossRunsTest, TheNextRunFetchesOnlyTheRest) {
  const int type = GetParam();
  const int64_t size = SizeFor(type);
  const Package package = AddPackage("p", size, 60 + type);
  const Stopped stopped = RunAndTerminate(type, package.path, m_Target, 1048576);
  ASSERT_TRUE(Exists(download::ResumeRecordPath(m_Target)));

  const quillon_test::ChildResult run = RunToEnd(type, HttpUrl(package.path), m_Target);

  EXPECT_EQ(0u, run.exitCode) << run.out;
  EXPECT_EQ(package.md5, FileMd5(m_Target));
  EXPECT_TRUE(NothingKept(m_Target));
  // The kept bytes were not asked for again, under the ETag they came with.
  const std::string etag = "\"" + package.md5 + "\"";
  std::vector<std::string> expected;
  if (type == 3) {
    const int64_t half = size / 2;
    expected = {
        "GET " + package.path + " " + RangeText(stopped.kept[0], half - 1) + "\t" + etag,
        "GET " + package.path + " " + RangeText(half + stopped.kept[1], size - 1) + "\t" + etag};
  } else {
    expected = {"GET " + package.path + " bytes=" + std::to_string(stopped.kept[0]) + "-\t" + etag};
  }
  std::vector<std::string> gets = LaterGets(package.path, stopped.requestsBefore);
  std::sort(gets.begin(), gets.end());
  EXPECT_EQ(expected, gets);
}

// A new ETag under the same URL (the resource was replaced): the kept bytes
// are discarded before any range is asked for, and the package verifies.
TEST_P(ResumeAcrossRunsTest, AChangedResourceStartsOver) {
  const int type = GetParam();
  const int64_t size = SizeFor(type);
  const Package package = AddPackage("p", size, 70 + type);
  const Stopped stopped = RunAndTerminate(type, package.path, m_Target, 1048576);
  TestServer::Get().AddWithValidators(package.path, size, 70 + type, "\"replaced\"",
                                      "Wed, 02 Dec 2026 09:00:00 GMT");

  const quillon_test::ChildResult run = RunToEnd(type, HttpUrl(package.path), m_Target);

  EXPECT_EQ(0u, run.exitCode) << run.out;
  EXPECT_EQ(package.md5, FileMd5(m_Target));
  EXPECT_TRUE(NothingKept(m_Target));
  std::vector<std::string> gets = LaterGets(package.path, stopped.requestsBefore);
  std::sort(gets.begin(), gets.end());
  std::vector<std::string> expected;
  if (type == 3) {
    expected = {"GET " + package.path + " " + RangeText(0, size / 2 - 1) + "\t\"replaced\"",
                "GET " + package.path + " " + RangeText(size / 2, size - 1) + "\t\"replaced\""};
  } else {
    expected = {"GET " + package.path + " -\t-"};
  }
  EXPECT_EQ(expected, gets);
}

// Another URL (a new version of the package): the files of the old one are
// gone as soon as the new run's downloader exists, and the new package
// verifies.
TEST_P(ResumeAcrossRunsTest, ANewVersionRemovesTheOldFiles) {
  const int type = GetParam();
  const int64_t size = SizeFor(type);
  const Package old = AddPackage("old", size, 80 + type);
  RunAndTerminate(type, old.path, m_Target, 1048576);
  ASSERT_GT(OnDisk(DataFiles(type, m_Target)), 0);
  ASSERT_TRUE(Exists(download::ResumeRecordPath(m_Target)));
  const Package next = AddPackage("new", size, 90 + type);

  EventRecorder events;
  std::unique_ptr<CDownloader> downloader(CreateDownloader(
      type, DownloadSettings(), events.Callback(), Widen(HttpUrl(next.path)), m_Target));
  events.downloader = downloader.get();
  EXPECT_TRUE(NothingKept(m_Target));
  downloader->Start();
  ASSERT_TRUE(events.WaitForEnd());
  downloader.reset();

  EXPECT_EQ((std::vector<int>{DL_CODE_START, DL_CODE_SUCCESS}), events.Codes());
  EXPECT_EQ(next.md5, FileMd5(m_Target));
  EXPECT_TRUE(NothingKept(m_Target));
  std::vector<std::string> ranges = GetRanges(next.path);
  std::sort(ranges.begin(), ranges.end());
  const std::vector<std::string> expected =
      type == 3
          ? std::vector<std::string>{RangeText(0, size / 2 - 1), RangeText(size / 2, size - 1)}
          : std::vector<std::string>{"-"};
  EXPECT_EQ(expected, ranges);
}

// The digest of a resumed download covers the kept bytes as they are on disk
// when the next run takes them up: a byte changed between the runs fails the
// MD5 check (1006), and the whole retry fetches the package again.
TEST_P(ResumeAcrossRunsTest, KeptBytesChangedBetweenRunsAreRefused) {
  const int type = GetParam();
  const Package package = AddPackage("p", SizeFor(type), 80 + type);
  const Stopped stopped = RunAndTerminate(type, package.path, m_Target, 1048576);
  const std::wstring kept = DataFiles(type, m_Target).front();
  std::string bytes = ReadFileBytes(kept);
  ASSERT_GT(bytes.size(), 1000u);
  bytes[1000] = static_cast<char>(bytes[1000] ^ 0x5A);
  ASSERT_TRUE(WriteFileBytes(kept, bytes));

  const quillon_test::ChildResult run = RunToEnd(type, HttpUrl(package.path), m_Target);

  EXPECT_EQ(0u, run.exitCode) << run.out;
  EXPECT_NE(std::string::npos, run.out.find("1006\t")) << run.out;
  EXPECT_NE(std::string::npos, run.out.find("1005\t")) << run.out;
  EXPECT_EQ(package.md5, FileMd5(m_Target));
  EXPECT_TRUE(NothingKept(m_Target));
  // The resumed request, then the whole package again.
  EXPECT_LT(stopped.kept.size(), LaterGets(package.path, stopped.requestsBefore).size());
}

INSTANTIATE_TEST_SUITE_P(Types, ResumeAcrossRunsTest, ::testing::Values(1, 3),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == 3 ? std::string("TwoParts")
                                                  : std::string("OneConnection");
                         });

}  // namespace
