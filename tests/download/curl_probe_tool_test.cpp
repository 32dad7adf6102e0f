// QuillonProbe.exe download against the loopback test server: the event
// lines and exit codes for every download type, the whole retry driven from
// the callback, bad arguments, and (through its --log file) the log lines of
// the single-connection downloader with their labels.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "tests/download/download_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/test_files.h"

namespace {

using namespace dltest;

// exitCode starts at 0xFFFFFFFF so a run that never reported keeps a value no test expects.
struct ProcessResult {
  unsigned long exitCode = 0xFFFFFFFF;
  std::string output;  // standard output, then standard error
};

// Appends the path, which begins with a backslash, to QUILLON_BUILD_DIR. Returns an empty path
// when the variable is unset.
std::wstring BuildFile(const wchar_t* relative) {
  const char* build = std::getenv("QUILLON_BUILD_DIR");
  return build ? Widen(build) + relative : L"";
}

// The first element is the program and the rest are its arguments. A failed start or a timeout is
// only a non-fatal failure, so the caller's own expectations still run and report too.
ProcessResult RunProcess(const std::vector<std::wstring>& args) {
  const quillon_test::ChildResult child =
      quillon_test::RunChild(args.front(), std::vector<std::wstring>(args.begin() + 1, args.end()));
  if (!child.started) ADD_FAILURE() << "cannot start the program";
  if (child.timedOut) ADD_FAILURE() << "the program did not end";
  return {child.exitCode, child.out + child.err};
}

// Unlike a split that drops trailing text, this keeps a last line that has no newline. CRs are
// kept, which the log patterns below rely on.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Progress lines (code 1002) differ in count and value from run to run, so they are dropped before
// sequences are compared.
std::vector<std::string> WithoutProgress(const std::vector<std::string>& lines) {
  std::vector<std::string> kept;
  for (const auto& line : lines) {
    if (line.compare(0, 5, "1002\t") != 0) kept.push_back(line);
  }
  return kept;
}

// Generated bodies are not signed programs: the signature check is off.
ProcessResult RunDownload(int type, const std::string& url, const std::wstring& out) {
  // The empty value after --publisher turns the signature check off. The output path is passed
  // unchanged.
  return RunProcess({BuildFile(L"\\tools\\probe\\QuillonProbe.exe"), L"--publisher", L"",
                     L"download", L"--type", std::to_wstring(type), L"--url", Widen(url), L"--out",
                     out});
}

// Runs types 1 to 3. Type 2 names URLDownloadToFile in its success line, the others LibCurl. Every
// line, progress included, must be a code from 1001 to 1006, a number and a text without tabs,
// with no CR anywhere.
TEST(ProbeDownloadTest, PrintsEveryEventAndExitsZeroAfterSuccess) {
  const Package package = AddPackage("p", 2097152, 21);
  for (int type : {1, 2, 3}) {
    SCOPED_TRACE(type);
    TempDir dir;
    const ProcessResult run = RunDownload(type, HttpUrl(package.path), dir.File(L"pkg.exe"));

    EXPECT_EQ(0u, run.exitCode) << run.output;
    EXPECT_EQ(std::string::npos, run.output.find('\r'));
    const std::string success = type == 2 ? "1003\t0\tURLDownloadToFile" : "1003\t0\tLibCurl";
    EXPECT_EQ((std::vector<std::string>{"1001\t1\t", success}), WithoutProgress(Lines(run.output)));
    for (const auto& line : Lines(run.output)) {
      EXPECT_TRUE(std::regex_match(line, std::regex("100[1-6]\t[-0-9.e+]+\t[^\t]*"))) << line;
    }
  }
}

// The package is made with an upper-case digest, so the MD5 check fails both times. The 1005
// callback starts the download once more, the second mismatch ends it with 1004, and the exit code
// is 1.
TEST(ProbeDownloadTest, StartsAgainOnRetryAndExitsOneAfterFailure) {
  TempDir dir;
  const Package package = AddPackage("p", 2097152, 22, true);

  const ProcessResult run = RunDownload(1, HttpUrl(package.path), dir.File(L"pkg.exe"));

  EXPECT_EQ(1u, run.exitCode);
  const std::string mismatch =
      "1006\t0\tcurl\xE6\x96\x87\xE4\xBB\xB6md5\xE6\xA0\xA1\xE9\xAA\x8C\xE5\xA4\xB1\xE8\xB4\xA5";
  EXPECT_EQ((std::vector<std::string>{"1001\t1\t", mismatch, "1005\t0\tLibCurl", "1001\t1\t",
                                      mismatch, "1004\t0\tLibCurl"}),
            WithoutProgress(Lines(run.output)));
}

// Without --publisher the build's publisher must have signed the package; the
// log file given with --log (after the command here) names the reason. A
// generated body is not even a program: TRUST_E_SUBJECT_FORM_UNKNOWN.
TEST(ProbeDownloadTest, RefusesAnUnsignedPackageAndLogsWhy) {
  TempDir dir;
  const Package package = AddPackage("p", 2097152, 24);
  // The log name holds non-ASCII characters and a space, so the --log path must survive as a wide
  // string.
  const std::wstring log = dir.File(L"支持 Zoë.log");

  const ProcessResult run = RunProcess({BuildFile(L"\\tools\\probe\\QuillonProbe.exe"), L"download",
                                        L"--type", L"1", L"--url", Widen(HttpUrl(package.path)),
                                        L"--out", dir.File(L"pkg.exe"), L"--log", log});

  EXPECT_EQ(1u, run.exitCode);
  const std::string refused =
      "1006\t0\t\xE5\xAE\x89\xE8\xA3\x85\xE5\x8C\x85\xE7\xAD\xBE\xE5\x90\x8D\xE6\xA0\xA1\xE9\xAA"
      "\x8C"
      "\xE5\xA4\xB1\xE8\xB4\xA5";  // 安装包签名校验失败
  EXPECT_EQ((std::vector<std::string>{"1001\t1\t", refused, "1005\t0\tLibCurl", "1001\t1\t",
                                      refused, "1004\t0\tLibCurl"}),
            WithoutProgress(Lines(run.output)));
  // A refused package is not left at the output path.
  EXPECT_FALSE(Exists(dir.File(L"pkg.exe")));
  const std::string text = ReadFileBytes(log);
  EXPECT_NE(std::string::npos,
            text.find("package signature refused: no signature (status 0x800B0003"))
      << text;
}

// Bad argument lists: the command alone, no --out, a non-numeric type, --out or --log without a
// value, and an unknown option. Each must exit with 2 and print output that begins with "usage: ".
TEST(ProbeDownloadTest, RefusesBadArgumentsWithUsage) {
  const std::wstring probe = BuildFile(L"\\tools\\probe\\QuillonProbe.exe");
  const std::vector<std::vector<std::wstring>> cases = {
      {probe, L"download"},
      {probe, L"download", L"--type", L"1", L"--url", L"http://localhost/x"},
      {probe, L"download", L"--type", L"one", L"--url", L"http://localhost/x", L"--out",
       L"C:\\x.exe"},
      {probe, L"download", L"--type", L"1", L"--url", L"http://localhost/x", L"--out"},
      {probe, L"download", L"--type", L"1", L"--url", L"http://localhost/x", L"--out", L"C:\\x.exe",
       L"--x", L"y"},
      {probe, L"download", L"--type", L"1", L"--url", L"http://localhost/x", L"--out", L"C:\\x.exe",
       L"--log"},
  };
  for (const auto& args : cases) {
    // The six argument counts (2, 6, 8, 7, 10, 9) differ, so the size alone tells which case
    // failed.
    SCOPED_TRACE(args.size());
    const ProcessResult run = RunProcess(args);
    EXPECT_EQ(2u, run.exitCode);
    EXPECT_EQ(0u, run.output.find("usage: ")) << run.output;
  }
}

TEST(ProbeDownloadTest, SingleConnectionDownloadWritesTheCatalogueLines) {
  TempDir dir;
  const Package package = AddPackage("p", 2097152, 23);
  // A dropped connection, then a transfer that lasts past a second boundary.
  TestServer::Get().Script(package.path, "method=GET&close_after=300000");
  TestServer::Get().Default(package.path, "method=GET&rate=1200000");

  const std::wstring log = dir.File(L"probe.log");
  const ProcessResult run = RunProcess({BuildFile(L"\\tools\\probe\\QuillonProbe.exe"), L"download",
                                        L"--type", L"1", L"--url", Widen(HttpUrl(package.path)),
                                        L"--out", dir.File(L"pkg.exe"), L"--publisher", L"",
                                        L"--log", log});
  ASSERT_EQ(0u, run.exitCode) << run.output;

  // Every log line begins with two five-digit bracketed fields and a millisecond timestamp.
  const std::string prefix = R"(<P\d{5}><T\d{5}><\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}>)";
  // Lines are split on '\n' only, so most patterns end in the kept CR. The progress pattern must
  // instead end with a space and no CR, since regex_match needs the whole line.
  const std::vector<std::string> expected = {
      R"(\(CurlClient::Start\)<\d{4}>: start download\r)",
      R"(\(CurlClient::Head\)<\d{4}>: error:0:No error\r)",
      R"(\(CurlClient::GetDownloadFileLength\)<\d{4}>: error:0:No error\r)",
      R"(\(CurlClient::Start\)<\d{4}>: error:18:Transferred a partial file\r)",
      R"(\(CCurlDownloader::dlThreadFun\)<\d{4}>: CurlDownLoader Code=18\r)",
      R"(\(CurlClient::ProgressCallback\)<\d{4}>:  \d+M \d+M   progress:\d+\.\d{6}%  speed:\d+\.\d{6} )",
      R"(\(CurlClient::Start\)<\d{4}>: error:0:No error\r)",
      R"(\(CurlClient::Start\)<\d{4}>: end download\r)",
  };
  const std::string text = quillon_test::ReadFileBytes(log);
  const auto lines = Lines(text);
  // Each pattern only has to match some line, so neither the order of the lines nor any extra
  // lines are checked.
  for (const std::string& pattern : expected) {
    const std::regex line(prefix + pattern);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [&](const std::string& l) { return std::regex_match(l, line); }))
        << pattern << "\n"
        << text;
  }
}

}  // namespace
