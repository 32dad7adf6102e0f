// QuillonProbe.exe install against the loopback test server: a full download
// and installation of the stand-in package, with and without an old
// installation to remove first, a failed download, packages whose signature
// is refused, and bad arguments.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <regex>

#include "install/staging_folder.h"
#include "tests/install/install_test_support.h"
#include "tests/server/test_server_client.h"
#include "tests/support/server_path.h"

namespace {

using namespace insttest;

// Maps each char to one wchar_t as it stands, with no decoding.
std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::wstring ProbePath() {
  // Gives an empty path when QUILLON_BUILD_DIR is unset.
  const char* build = std::getenv("QUILLON_BUILD_DIR");
  return build ? Widen(build) + L"\\tools\\probe\\QuillonProbe.exe" : L"";
}

using quillon_test::ServerPath;

// The stand-in package (signed by the build's test publisher) or another
// program, padded to 1.5 MiB when smaller.
std::wstring ServePackage(const std::wstring& program = StandinPath()) {
  const std::string path = ServerPath("{md5}/pkg.exe");
  // The registered name carries {md5}; the URL puts the digest returned by AddFile in that
  // position. 1572864 bytes is the 1.5 MiB minimum size.
  const std::string md5 = TestServer::Get().AddFile(path, UnixPath(program), 1572864);
  return Widen(TestServer::Get().HttpBase() + ServerPath(md5 + "/pkg.exe"));
}

// Event lines without the progress lines (1002, 2002, 5002 at the start are kept
// apart by the caller when needed).
std::vector<std::string> Codes(const std::vector<std::string>& lines) {
  std::vector<std::string> codes;
  for (const std::string& line : lines) {
    // The code is the text before the first tab, or the whole line when there is none.
    const std::string code = line.substr(0, line.find('\t'));
    if (code != "1002" && code != "2002" && code != "5002") codes.push_back(code);
  }
  return codes;
}

// Members initialize in declaration order, so tmp and folder are built from temp. tmpEnv is
// destroyed first, which restores TMP before the temporary folder is removed.
struct ProbeRun {
  quillon_test::TempDir temp;
  // Both folders contain a blank and characters outside the ASCII range.
  std::wstring tmp = temp.Path() + L"用户 Zoë\\Temp";
  std::wstring folder = temp.Path() + L"用户 Zoë\\Apps\\Quillon";
  std::unique_ptr<ScopedEnv> tmpEnv;

  ProbeRun() {
    MakeFolders(tmp);
    // Set after the folder exists; the probe inherits it as its TMP.
    tmpEnv = std::make_unique<ScopedEnv>(L"TMP", tmp);
  }

  quillon_test::ChildResult Run(std::vector<std::wstring> args) {
    // Each run is the install subcommand, with a 120000 ms limit.
    args.insert(args.begin(), L"install");
    quillon_test::ChildResult result = quillon_test::RunChild(ProbePath(), args, 120000);
    EXPECT_TRUE(result.started);
    EXPECT_FALSE(result.timedOut);
    return result;
  }
};

TEST(ProbeInstallTest, InstallsWithoutAnOldInstallation) {
  ProbeRun run;
  const auto result =
      run.Run({L"--url", ServePackage(), L"--dir", run.folder, L"--lang", L"zh-CN"});
  EXPECT_EQ(0u, result.exitCode) << result.out << result.err;
  const std::vector<std::string> lines = quillon_test::SplitLines(result.out);
  EXPECT_EQ(
      (std::vector<std::string>{"1001", "1003", "2001", "3000", "3001", "3003", "3005", "2003"}),
      Codes(lines));
  ASSERT_FALSE(lines.empty());
  // The first line is 1001 with value 1, the last is 2003 with value 0, and every line has three
  // tab-separated fields.
  EXPECT_EQ("1001\t1\t", lines.front());
  EXPECT_EQ("2003\t0\t", lines.back());
  for (const std::string& line : lines) {
    EXPECT_TRUE(std::regex_match(line, std::regex("[1-5]00[0-9]\t[-0-9.e+]+\t[^\t]*"))) << line;
  }
  // The 3000 line carries the install folder in UTF-8, so the non-ASCII path must survive the
  // child's output.
  EXPECT_NE(std::string::npos, result.out.find("3000\t0\t" + quillon_test::Utf8(run.folder)));
  EXPECT_TRUE(Exists(run.folder + L"\\Tessaro.exe"));
  EXPECT_FALSE(Exists(run.folder + L"\\__Package_Quillon.exe"));
  // The package is gone from both the install folder and its staging folder.
  EXPECT_FALSE(Exists(install::ExpectedStagingFolder(run.folder) + L"\\__Package_Quillon.exe"));
}

TEST(ProbeInstallTest, RemovesAnOldInstallationFirst) {
  ProbeRun run;
  const std::wstring old = run.temp.Path() + L"Old Apps\\Quillon";
  ASSERT_TRUE(CopyStandin(old + L"\\Tessaro.exe"));
  ASSERT_TRUE(CopyStandin(old + L"\\uninst.ep"));
  const auto result = run.Run({L"--url", ServePackage(), L"--dir", run.folder, L"--type", L"3",
                               L"--old-uninstaller", old + L"\\uninst.ep", L"--dsc", L"false"});
  EXPECT_EQ(0u, result.exitCode) << result.out << result.err;
  const std::vector<std::string> lines = quillon_test::SplitLines(result.out);
  ASSERT_FALSE(lines.empty());
  // Output begins with uninstall progress, before any download code.
  EXPECT_EQ("5002\t0\t", lines.front());
  EXPECT_EQ((std::vector<std::string>{"5003", "1001", "1003", "2001", "3000", "3001", "3003",
                                      "3005", "2003"}),
            Codes(lines));
  // The old folder is removed completely, and the new installation has its own uninst.ep.
  EXPECT_FALSE(Exists(old));
  EXPECT_TRUE(Exists(run.folder + L"\\uninst.ep"));
}

TEST(ProbeInstallTest, FailedDownloadExitsOne) {
  ProbeRun run;
  // A name the server has no file for.
  const std::wstring url = Widen(TestServer::Get().HttpBase() + ServerPath("missing.exe"));
  const auto result = run.Run({L"--url", url, L"--dir", run.folder, L"--type", L"2"});
  EXPECT_EQ(1u, result.exitCode);
  const std::vector<std::string> lines = quillon_test::SplitLines(result.out);
  ASSERT_FALSE(lines.empty());
  // The last line's code is 1004, which comes with exit code 1.
  EXPECT_EQ("1004", lines.back().substr(0, 4));
}

TEST(ProbeInstallTest, BadArgumentsExitTwo) {
  ProbeRun run;
  // In order: no arguments, no --dir, a --dsc that is neither true nor false, a non-numeric
  // --type, an unknown option, and --dir with no value.
  const std::vector<std::vector<std::wstring>> cases = {
      {},
      {L"--url", L"http://x/p.exe"},
      {L"--url", L"http://x/p.exe", L"--dir", L"C:\\q", L"--dsc", L"yes"},
      {L"--url", L"http://x/p.exe", L"--dir", L"C:\\q", L"--type", L"x"},
      {L"--url", L"http://x/p.exe", L"--dir", L"C:\\q", L"--bogus", L"1"},
      {L"--url", L"http://x/p.exe", L"--dir"},
  };
  for (const auto& args : cases) {
    const auto result = run.Run(args);
    EXPECT_EQ(2u, result.exitCode);
    // The usage text goes to standard error and nothing goes to standard output.
    EXPECT_NE(std::string::npos, result.err.find("usage"));
    EXPECT_TRUE(result.out.empty());
  }
}

}  // namespace

namespace {

// A copy of the signed stand-in with one byte of its code changed.
bool WriteTamperedCopy(const std::wstring& to) {
  if (!::CopyFileW(StandinPath().c_str(), to.c_str(), FALSE)) return false;
  FILE* file = _wfopen(to.c_str(), L"r+b");
  if (!file) return false;
  // C streams need a positioning call between a read and a write, and the second fseek also
  // returns to the same offset. XOR with a nonzero constant always changes the byte.
  std::fseek(file, 0x1200, SEEK_SET);
  const int byte = std::fgetc(file);
  std::fseek(file, 0x1200, SEEK_SET);
  std::fputc(byte ^ 0x5A, file);
  // fclose is evaluated first, so the file is closed even when fgetc hit end of file; a file
  // shorter than the offset then returns false.
  return std::fclose(file) == 0 && byte != EOF;
}

// A package whose signature is refused is deleted and never runs: no package
// event, no product files; with the check switched off the same unsigned
// program installs.
TEST(ProbeInstallTest, PackageWithoutThePublishersSignatureNeverRuns) {
  // The signed and unsigned variants live in a signing folder next to the test programs.
  const std::wstring signing = quillon_test::TestProgramDir() + L"..\\signing\\";
  quillon_test::TempDir files;
  const std::wstring tampered = files.Path() + L"tampered.exe";
  ASSERT_TRUE(WriteTamperedCopy(tampered));
  // A refused package gives the 1001, 1006 pair, then 1005, the pair again, and finally 1004.
  const std::vector<std::string> refused = {"1001", "1006", "1005", "1001", "1006", "1004"};
  const struct {
    const char* name;
    std::wstring program;
    std::vector<std::wstring> options;
    unsigned long exitCode;
    std::vector<std::string> codes;
  } cases[] = {
      {"foreign publisher", signing + L"QuillonStandin-foreign.exe", {}, 1, refused},
      {"one byte changed", tampered, {L"--type", L"3"}, 1, refused},
      {"unsigned", signing + L"QuillonStandin-unsigned.exe", {}, 1, refused},
      {"unsigned, check off",
       signing + L"QuillonStandin-unsigned.exe",
       {L"--publisher", L""},
       0,
       {"1001", "1003", "2001", "3000", "3001", "3003", "3005", "2003"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh ProbeRun per case, so no folder or TMP carries over.
    ProbeRun run;
    std::vector<std::wstring> args = {L"--url", ServePackage(c.program), L"--dir", run.folder};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const auto result = run.Run(args);
    EXPECT_EQ(c.exitCode, result.exitCode) << result.out << result.err;
    EXPECT_EQ(c.codes, Codes(quillon_test::SplitLines(result.out))) << result.out;
    // Product files exist only when the run succeeded; the package file is never left behind.
    EXPECT_EQ(c.exitCode == 0, Exists(run.folder + L"\\Tessaro.exe"));
    EXPECT_FALSE(Exists(run.folder + L"\\__Package_Quillon.exe"));
  }
}

}  // namespace
