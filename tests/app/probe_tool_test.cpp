// QuillonProbe.exe run as support staff run it: copied into a folder with a
// configuration file beside it. Its output format is a public interface.
#include <gtest/gtest.h>
#include <windows.h>

#include <regex>
#include <sstream>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

using quillon_test::TempDir;

// Prefers the build folder named by QUILLON_BUILD_DIR. When that variable is unset (length 0), or
// does not fit the buffer (GetEnvironmentVariableW then returns the size it needs, at least
// MAX_PATH), the path compiled in as QUILLON_PROBE_EXE is used.
std::wstring BuiltProbePath() {
  wchar_t buildDir[MAX_PATH] = {};
  const DWORD length = GetEnvironmentVariableW(L"QUILLON_BUILD_DIR", buildDir, MAX_PATH);
  if (length > 0 && length < MAX_PATH)
    return std::wstring(buildDir) + L"\\tools\\probe\\QuillonProbe.exe";
  return QUILLON_PROBE_EXE;
}

class ProbeToolTest : public testing::Test {
 protected:
  void SetUp() override {
    // An empty path means TempDir could not make its folder, and the probe would then be copied to
    // a relative path.
    ASSERT_FALSE(m_Dir.Path().empty());
    m_Probe = m_Dir.Path() + L"QuillonProbe.exe";
    ASSERT_TRUE(CopyFileW(BuiltProbePath().c_str(), m_Probe.c_str(), FALSE))
        << "cannot copy " << quillon_test::Utf8(BuiltProbePath());
  }

  // The file goes in the copied probe's folder, written as UTF-16 with a byte-order mark.
  void WriteConfig(const std::wstring& text) {
    quillon_test::WriteUtf16File(m_Dir.Path() + L"KorvelInstallerConfig.ini", text);
  }

  // These use EXPECT rather than ASSERT, so a failed start, a timeout or a non-zero exit is
  // reported and the output is still returned for comparison.
  std::string Run(const std::vector<std::wstring>& args) {
    const quillon_test::ChildResult result = quillon_test::RunChild(m_Probe, args);
    EXPECT_TRUE(result.started);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(0u, result.exitCode);
    return result.out;
  }

  TempDir m_Dir;
  std::wstring m_Probe;
};

TEST_F(ProbeToolTest, ConfigPrintsFileAndOptionsAsTheInstallerReadsThem) {
  const std::wstring cut(300, L's');
  WriteConfig(
      L"[Install]\r\n"
      L"DownloadUrl=https://localhost/x/${ROUTE}/setup.exe\r\n"
      L"DownloadType=3\r\n"
      L"IsCheckNet=True\r\n"
      L"DlAppNameSuffix=" +
      cut +
      L"\r\n"
      L"m_DlAppVersion=版本 1.0\r\n"
      L"InstCmd=/from-file\r\n");
  // Options on the command line replace the file's values. Of the two -instcmd options, the
  // expected output keeps the first.
  const std::string output =
      Run({L"config", L"-downloadtype=2", L"-instcmd=/S \"q\" C:\\dir\\", L"-instcmd=/second",
           L"-InsNew=true", L"-downloadscale=5", L"-language=-7"});
  // In these expectations the 300-character suffix comes back as 259 characters and ${ROUTE} in
  // the URL is filled in. DownloadScale 5, IsCheckNet True and -InsNew=true print as 1, false and
  // false.
  const std::string expected =
      "AppName=Quillon\n"
      "AppVersion=1.7.9\n"
      "ExeName=QuillonProbe.exe\n"
      "DlAppNameSuffix=" +
      std::string(259, 's') +
      "\n"
      "DlAppVersion=\xE7\x89\x88\xE6\x9C\xAC 1.0\n"
      "InstCmd=/S \"q\" C:\\dir\\\n"
      "DownloadUrl=https://localhost/x/download_silent/setup.exe\n"
      "DownloadType=2\n"
      "IsCheckNet=false\n"
      "IsEnableAppSensors=true\n"
      "DownloadScale=1\n"
      "CurlAvailable=true\n"
      "AbGroup=IN\n"
      "LanguageIndex=-7\n"
      "InsNew=false\n";
  EXPECT_EQ(expected, output);
}

TEST_F(ProbeToolTest, ConfigWithoutFileShowsTheBuiltInRecord) {
  const std::string expected =
      "AppName=Quillon\n"
      "AppVersion=1.7.9\n"
      "ExeName=QuillonProbe.exe\n"
      "DlAppNameSuffix=.downloader\n"
      "DlAppVersion=\n"
      "InstCmd=\n"
      "DownloadUrl=https://download.korvelsoft.example/software/406?s=1\n"
      "DownloadType=1\n"
      "IsCheckNet=false\n"
      "IsEnableAppSensors=true\n"
      "DownloadScale=0.7\n"
      "CurlAvailable=true\n"
      "AbGroup=IN\n"
      "LanguageIndex=-1\n"
      "InsNew=false\n";
  EXPECT_EQ(expected, Run({L"config"}));
}

TEST_F(ProbeToolTest, ProbesPrintsEveryProbeInOrder) {
  const std::string output = Run({L"probes"});
  // There is one pattern per printed line, in the order the probe prints them, and each must match
  // the whole line.
  const char* const patterns[] = {
      "OsName=Windows",
      "OsVersion=[^\\s]+",
      "IsWow64=(true|false)",
      "InstallerTempDir=.*\\\\~KorvelTemp\\.92482B06FB471E17\\\\",
      "IsUserInAdminGroup=(true|false)",
      "ConsoleUserName=.*",
      "IsAccountAdmin=(true|false|)",
      "NetworkVerdict=-?[0-9]+",
      "FreeSpaceC_GiB=[0-9]+\\.[0-9]{2}",
  };
  std::istringstream lines(output);
  std::string line;
  size_t index = 0;
  while (std::getline(lines, line)) {
    // Stops at the first line beyond the last pattern; the count check after the loop catches
    // lines that are missing.
    ASSERT_LT(index, std::size(patterns)) << "extra line: " << line;
    EXPECT_TRUE(std::regex_match(line, std::regex(patterns[index])))
        << line << " vs " << patterns[index];
    ++index;
  }
  EXPECT_EQ(std::size(patterns), index);
  // Lines end in a bare newline with no carriage return, and the last line is terminated too.
  EXPECT_EQ(std::string::npos, output.find('\r'));
  ASSERT_FALSE(output.empty());
  EXPECT_EQ('\n', output.back());
}

}  // namespace
