// The configuration record: built-in values, the INI file beside the
// executable and the command line, each case checked against the whole record.
#include "app/installer_config.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <optional>
#include <sstream>

#include "tests/support/fake_system_facts.h"
#include "tests/support/temp_dir.h"

namespace {

using quillon_test::FakeSystemFacts;
using quillon_test::TempDir;
using quillon_test::Utf8;

// Appended to the temporary folder to form the executable path handed to LoadConfiguration, which
// reads the INI file from that same folder.
constexpr wchar_t kExeName[] = L"QuillonSetup.exe";
// ApplyCommandLine receives a whole command line, so the options are preceded by a quoted program
// path, as Windows writes it.
constexpr wchar_t kExePathForOptions[] = L"\"C:\\dl\\QuillonSetup.exe\"";

// Selects which fake system (32-bit 10.0 or 32-bit 5.1) is installed, and so how ${ROUTE} expands.
enum class Os { Windows10, WindowsXP };

// expect edits a copy of BuiltInRecord, so a case lists only the fields it changes. os defaults to
// Windows 10.
struct ConfigCase {
  std::string name;
  std::optional<std::wstring> ini;               // file content; none = no file
  std::optional<std::wstring> options;           // after the program path; none = not applied
  std::function<void(InstallerConfig&)> expect;  // changes to the built-in record
  Os os = Os::Windows10;
};

// The record the loader produces with no INI file and no options. Fields not set here keep
// InstallerConfig's own defaults, and the address holds no ${ROUTE}, so it is the same on XP.
InstallerConfig BuiltInRecord() {
  InstallerConfig c;
  c.AppName = L"Quillon";
  c.AppVersion = L"1.7.9";
  c.ExeName = kExeName;
  c.DlAppNameSuffix = L".downloader";
  c.DlAppVersion = L"";
  c.InstCmd = L"";
  c.DownloadUrl = L"https://download.korvelsoft.example/software/406?s=1";
  c.DownloadType = 1;
  c.IsCheckNet = false;
  c.IsEnableAppSensors = true;
  c.DownloadScale = 0.7;
  c.CurlAvailable = true;
  c.AbGroup = L"IN";
  c.LanguageIndex = -1;
  c.InsNew = false;
  return c;
}

// Returns an empty string only when all 21 compared fields match, so one EXPECT_EQ reports each
// wrong field on its own line. A field added to InstallerConfig goes unchecked until it is listed
// here.
std::string Differences(const InstallerConfig& want, const InstallerConfig& got) {
  std::ostringstream out;
  // Wide strings are converted to UTF-8 so that the narrow stream prints their text.
  auto text = [&](const char* field, const std::wstring& w, const std::wstring& g) {
    if (w != g) out << "  " << field << ": want \"" << Utf8(w) << "\" got \"" << Utf8(g) << "\"\n";
  };
  // A generic lambda covers the ints, doubles and bools, and bools print as 1 or 0.
  auto value = [&](const char* field, auto w, auto g) {
    if (w != g) out << "  " << field << ": want " << w << " got " << g << "\n";
  };
  text("AppName", want.AppName, got.AppName);
  text("AppVersion", want.AppVersion, got.AppVersion);
  text("ExeName", want.ExeName, got.ExeName);
  text("DlAppNameSuffix", want.DlAppNameSuffix, got.DlAppNameSuffix);
  text("DlAppVersion", want.DlAppVersion, got.DlAppVersion);
  text("InstCmd", want.InstCmd, got.InstCmd);
  text("DownloadUrl", want.DownloadUrl, got.DownloadUrl);
  value("DownloadType", want.DownloadType, got.DownloadType);
  value("IsCheckNet", want.IsCheckNet, got.IsCheckNet);
  value("IsEnableAppSensors", want.IsEnableAppSensors, got.IsEnableAppSensors);
  value("DownloadScale", want.DownloadScale, got.DownloadScale);
  value("CurlAvailable", want.CurlAvailable, got.CurlAvailable);
  text("AbGroup", want.AbGroup, got.AbGroup);
  value("LanguageIndex", want.LanguageIndex, got.LanguageIndex);
  value("InsNew", want.InsNew, got.InsNew);
  text("LogPath", want.LogPath, got.LogPath);
  // An enum class has no stream operator, so Display is compared and printed as an int.
  value("Display", static_cast<int>(want.Display), static_cast<int>(got.Display));
  value("HasInstallDir", want.HasInstallDir, got.HasInstallDir);
  text("InstallDir", want.InstallDir, got.InstallDir);
  value("DesktopShortcut", want.DesktopShortcut, got.DesktopShortcut);
  value("QuickLaunch", want.QuickLaunch, got.QuickLaunch);
  return out.str();
}

// Each line passed in must carry its own \r\n, so Section(L"") is a file holding only the header.
std::wstring Section(const std::wstring& lines) { return L"[Install]\r\n" + lines; }

std::vector<ConfigCase> Cases() {
  // 300 characters are longer than the 259-character cut applied to file values, and x259 is what
  // the cut leaves.
  const std::wstring x300(300, L'x');
  const std::wstring x259(259, L'x');
  return {
      // Presence of the file and missing keys.
      {"no file, no options", std::nullopt, std::nullopt, [](InstallerConfig&) {}},
      {"empty Install section turns the network check on", Section(L""), std::nullopt,
       [](InstallerConfig& c) { c.IsCheckNet = true; }},
      {"empty file counts as present", L"", std::nullopt,
       [](InstallerConfig& c) { c.IsCheckNet = true; }},
      {"keys outside Install are not read", L"[Other]\r\nDownloadType=3\r\nIsCheckNet=false\r\n",
       std::nullopt, [](InstallerConfig& c) { c.IsCheckNet = true; }},
      {"DownloadUrl= sets an empty address", Section(L"DownloadUrl=\r\n"), std::nullopt,
       [](InstallerConfig& c) {
         // Any INI file that is present turns IsCheckNet on unless the file sets it otherwise, so
         // most file cases carry this line.
         c.IsCheckNet = true;
         c.DownloadUrl = L"";
       }},
      {"every key from the file",
       Section(L"DownloadUrl=https://h.example/p.exe\r\nDownloadType=3\r\nIsCheckNet=false\r\n"
               L"IsEnableAppSensors=false\r\nDlAppNameSuffix=.dl\r\nm_DlAppVersion=2.0\r\n"
               L"DlAppVersion=9.9\r\nDownloadScale=0.25\r\nInstCmd=/S /v\r\nAppName=Other\r\n"),
       std::nullopt,
       [](InstallerConfig& c) {
         // The file's IsCheckNet=false holds, AppName=Other is not taken, and DlAppVersion comes
         // from the m_DlAppVersion key ("2.0"), not from DlAppVersion=9.9.
         c.DownloadUrl = L"https://h.example/p.exe";
         c.DownloadType = 3;
         c.IsEnableAppSensors = false;
         c.DlAppNameSuffix = L".dl";
         c.DlAppVersion = L"2.0";
         c.DownloadScale = 0.25;
         c.InstCmd = L"/S /v";
       }},
      {"booleans are true only for exact true",
       Section(L"IsCheckNet=True\r\nIsEnableAppSensors=1\r\n"), std::nullopt,
       [](InstallerConfig& c) {
         // In a present file, "True" and "1" give false, not the true that a missing key would
         // give.
         c.IsCheckNet = false;
         c.IsEnableAppSensors = false;
       }},
      {"file keys ignore case (Windows profile rule)",
       Section(L"downloadtype=3\r\nISCHECKNET=false\r\n"), std::nullopt,
       [](InstallerConfig& c) { c.DownloadType = 3; }},
      {"file values are cut at 259 characters",
       Section(L"InstCmd=" + x300 + L"\r\nDownloadUrl=" + x300 + L"\r\n"), std::nullopt,
       [x259](InstallerConfig& c) {
         // Both 300-character values come back as their first 259 characters.
         c.IsCheckNet = true;
         c.InstCmd = x259;
         c.DownloadUrl = x259;
       }},
      {"command-line values are not cut", std::nullopt, L"-instcmd=" + x300,
       [x300](InstallerConfig& c) { c.InstCmd = x300; }},

      // Route expansion.
      {"route on Windows 10", Section(L"DownloadUrl=https://h/x/${ROUTE}/setup.exe\r\n"),
       std::nullopt,
       [](InstallerConfig& c) {
         // The 32-bit 10.0 fake expands the placeholder to download_silent, and the 5.1 fake in
         // the next case expands it to download_silent_xp.
         c.IsCheckNet = true;
         c.DownloadUrl = L"https://h/x/download_silent/setup.exe";
       }},
      {"route on Windows XP", Section(L"DownloadUrl=https://h/x/${ROUTE}/setup.exe\r\n"),
       std::nullopt,
       [](InstallerConfig& c) {
         c.IsCheckNet = true;
         c.DownloadUrl = L"https://h/x/download_silent_xp/setup.exe";
       },
       Os::WindowsXP},
      {"route placeholder twice", Section(L"DownloadUrl=https://h/${ROUTE}/${ROUTE}.exe\r\n"),
       std::nullopt,
       [](InstallerConfig& c) {
         c.IsCheckNet = true;
         c.DownloadUrl = L"https://h/download_silent/download_silent.exe";
       }},
      {"route in the option on XP", std::nullopt, L"-downloadurl=https://h/${ROUTE}/a.exe",
       [](InstallerConfig& c) { c.DownloadUrl = L"https://h/download_silent_xp/a.exe"; },
       Os::WindowsXP},
      {"built-in address is kept on XP", std::nullopt, std::nullopt, [](InstallerConfig&) {},
       Os::WindowsXP},

      // Options over the file.
      {"option beats file", Section(L"DownloadType=3\r\n"), L"-downloadtype=2",
       [](InstallerConfig& c) {
         // Options are applied after the file, so -downloadtype=2 replaces the file's 3.
         c.IsCheckNet = true;
         c.DownloadType = 2;
       }},
      {"every option", Section(L"IsCheckNet=false\r\n"),
       L"-downloadurl=https://o/p -downloadtype=3 -downloadscale=0.5 -ischecknet=true "
       L"-isenableappsensors=false -dlappnamesuffix=.s -dlappversion=1.2 "
       L"\"-instcmd=/S /D=C:\\P F\" -language=2 -insnew=true",
       [](InstallerConfig& c) {
         // -ischecknet=true overrides the file's false, and the quoted argument keeps its spaces,
         // so InstCmd is "/S /D=C:\P F".
         c.DownloadUrl = L"https://o/p";
         c.DownloadType = 3;
         c.DownloadScale = 0.5;
         c.IsCheckNet = true;
         c.IsEnableAppSensors = false;
         c.DlAppNameSuffix = L".s";
         c.DlAppVersion = L"1.2";
         c.InstCmd = L"/S /D=C:\\P F";
         c.LanguageIndex = 2;
         c.InsNew = true;
       }},
      {"-downloadtype=abc selects single connection", std::nullopt, L"-downloadtype=abc",
       [](InstallerConfig& c) { c.DownloadType = 0; }},
      {"option keys are case-sensitive", std::nullopt,
       L"-DownloadUrl=x -DownloadType=3 -InsNew=true -IsCheckNet=true", [](InstallerConfig&) {}},
      {"first -instcmd wins", std::nullopt, L"-instcmd=a -instcmd=b",
       [](InstallerConfig& c) { c.InstCmd = L"a"; }},
      {"-insnew alone is false", std::nullopt, L"-insnew", [](InstallerConfig&) {}},
      {"-log with a quoted wide path", std::nullopt,
       L"\"-log=C:\\支持 Zoë\\setup.log\" -downloadtype=3",
       [](InstallerConfig& c) {
         // The quoted path keeps its spaces and non-ASCII characters whole, and the option after
         // it is still read.
         c.LogPath = L"C:\\支持 Zoë\\setup.log";
         c.DownloadType = 3;
       }},
      {"first -log wins, -Log is ignored", std::nullopt, L"-Log=x.log -log=a.log -log=b.log",
       [](InstallerConfig& c) { c.LogPath = L"a.log"; }},
      {"-log alone is the default file", std::nullopt, L"-log", [](InstallerConfig&) {}},
      {"LogPath is not read from the file", Section(L"log=a.log\r\nLog=b.log\r\n"), std::nullopt,
       [](InstallerConfig& c) { c.IsCheckNet = true; }},
      {"-insnew=TRUE is false", std::nullopt, L"-insnew=TRUE", [](InstallerConfig&) {}},
      {"-insnew=true is true", std::nullopt, L"-insnew=true",
       [](InstallerConfig& c) { c.InsNew = true; }},
      {"keys without a value give empty, false and 0", Section(L""),
       L"-dlappnamesuffix -ischecknet -language",
       [](InstallerConfig& c) {
         // A present file would turn IsCheckNet on, but -ischecknet without a value sets it false,
         // the suffix becomes empty and the language 0.
         c.DlAppNameSuffix = L"";
         c.IsCheckNet = false;
         c.LanguageIndex = 0;
       }},

      // DownloadScale never leaves [0, 1].
      {"file scale not a number gives 0", Section(L"DownloadScale=abc\r\n"), std::nullopt,
       [](InstallerConfig& c) {
         // Values that are not numbers, empty or nan all give 0 from the file, while the built-in
         // value is 0.7.
         c.IsCheckNet = true;
         c.DownloadScale = 0.0;
       }},
      {"file scale empty gives 0", Section(L"DownloadScale=\r\n"), std::nullopt,
       [](InstallerConfig& c) {
         c.IsCheckNet = true;
         c.DownloadScale = 0.0;
       }},
      {"file scale nan gives 0", Section(L"DownloadScale=nan\r\n"), std::nullopt,
       [](InstallerConfig& c) {
         c.IsCheckNet = true;
         c.DownloadScale = 0.0;
       }},
      {"file scale above 1 is clamped", Section(L"DownloadScale=1.5\r\n"), std::nullopt,
       [](InstallerConfig& c) {
         // Out-of-range values clamp to the nearer end, and 1e400, which overflows a double, gives
         // 1.
         c.IsCheckNet = true;
         c.DownloadScale = 1.0;
       }},
      {"file scale below 0 is clamped", Section(L"DownloadScale=-0.5\r\n"), std::nullopt,
       [](InstallerConfig& c) {
         c.IsCheckNet = true;
         c.DownloadScale = 0.0;
       }},
      {"file scale overflow is clamped", Section(L"DownloadScale=1e400\r\n"), std::nullopt,
       [](InstallerConfig& c) {
         c.IsCheckNet = true;
         c.DownloadScale = 1.0;
       }},
      {"option scale not a number keeps the built-in value", std::nullopt, L"-downloadscale=abc",
       [](InstallerConfig&) {}},
      {"option scale not a number keeps the file value", Section(L"DownloadScale=0.25\r\n"),
       L"-downloadscale=nan",
       [](InstallerConfig& c) {
         // nan in an option leaves the file's 0.25 in place instead of zeroing it.
         c.IsCheckNet = true;
         c.DownloadScale = 0.25;
       }},
      {"option scale without value keeps the value", std::nullopt, L"-downloadscale",
       [](InstallerConfig&) {}},
      {"option scale above 1 is clamped", std::nullopt, L"-downloadscale=2",
       [](InstallerConfig& c) { c.DownloadScale = 1.0; }},
      {"option scale below 0 is clamped", std::nullopt, L"-downloadscale=-3",
       [](InstallerConfig& c) { c.DownloadScale = 0.0; }},
      {"option scale overflow is clamped", std::nullopt, L"-downloadscale=-1e999",
       [](InstallerConfig& c) { c.DownloadScale = 0.0; }},

      // Numbers that do not fit 32 bits are clamped, never wrapped (4294967299
      // would wrap to 3, the multi-part downloader).
      {"file type overflow", Section(L"DownloadType=4294967299\r\n"), std::nullopt,
       [](InstallerConfig& c) {
         // Case two: -4294967297 is -(2^32 + 1) and would wrap to -1.
         c.IsCheckNet = true;
         c.DownloadType = INT32_MAX;
       }},
      {"file type negative overflow", Section(L"DownloadType=-4294967297\r\n"), std::nullopt,
       [](InstallerConfig& c) {
         c.IsCheckNet = true;
         c.DownloadType = INT32_MIN;
       }},
      {"file type not a number gives 0", Section(L"DownloadType=abc\r\n"), std::nullopt,
       [](InstallerConfig& c) {
         // Text that is not a number gives 0, but an empty value keeps the built-in 1, as if the
         // key were missing.
         c.IsCheckNet = true;
         c.DownloadType = 0;
       }},
      {"file type empty counts as missing", Section(L"DownloadType=\r\n"), std::nullopt,
       [](InstallerConfig& c) { c.IsCheckNet = true; }},
      {"file type with trailing text", Section(L"DownloadType=2 (system)\r\n"), std::nullopt,
       [](InstallerConfig& c) {
         // The leading digits are read and the trailing text is dropped.
         c.IsCheckNet = true;
         c.DownloadType = 2;
       }},
      {"option type overflow", std::nullopt, L"-downloadtype=4294967299",
       [](InstallerConfig& c) { c.DownloadType = INT32_MAX; }},
      {"option language negative overflow", std::nullopt, L"-language=-4294967297",
       [](InstallerConfig& c) { c.LanguageIndex = INT32_MIN; }},

      // Silent runs: -silent=true, /S and /quiet, exactly as written.
      {"-silent=true is silent", std::nullopt, L"-silent=true",
       [](InstallerConfig& c) { c.Display = DisplayLevel::None; }},
      {"/S is silent", std::nullopt, L"/S", [](InstallerConfig& c) { c.Display = DisplayLevel::None; }},
      {"/quiet is silent", std::nullopt, L"-dir=x /quiet",
       [](InstallerConfig& c) {
         // /quiet is recognised after another option, and -dir=x both marks a folder present and
         // stores it.
         c.Display = DisplayLevel::None;
         c.HasInstallDir = true;
         c.InstallDir = L"x";
       }},
      {"/S wins over -silent=false", std::nullopt, L"-silent=false /S",
       [](InstallerConfig& c) { c.Display = DisplayLevel::None; }},
      {"other spellings are not silent", std::nullopt,
       L"-silent=True -silent /s /Q /QUIET -quiet=true /S=1 -S", [](InstallerConfig&) {}},
      {"-Silent=true: keys are case-sensitive", std::nullopt, L"-Silent=true",
       [](InstallerConfig&) {}},
      // The folder and the two switches.
      {"-dir keeps the folder as typed", std::nullopt,
       L"\"-dir=D:/My Apps\" -desktopshortcut=false -quicklaunch=false",
       [](InstallerConfig& c) {
         // The folder is stored exactly as typed, with its forward slash and space, and =false
         // turns each switch off.
         c.HasInstallDir = true;
         c.InstallDir = L"D:/My Apps";
         c.DesktopShortcut = false;
         c.QuickLaunch = false;
       }},
      {"-dir without a value is present and empty", std::nullopt, L"-dir",
       [](InstallerConfig& c) { c.HasInstallDir = true; }},
      {"switches: only true keeps them on", std::nullopt, L"-desktopshortcut=true -quicklaunch=yes",
       [](InstallerConfig& c) { c.QuickLaunch = false; }},
  };
}

// For each case: write the INI file into a fresh folder if the case has one, load from that
// folder, apply the options if any, then compare every field with the built-in record plus the
// case's changes.
TEST(InstallerConfigTest, FileAndOptionsTable) {
  FakeSystemFacts windows10(10, 0, false);
  FakeSystemFacts windowsXp(5, 1, false);
  for (const ConfigCase& test : Cases()) {
    SCOPED_TRACE(test.name);
    Utils::ScopedSystemFacts facts(test.os == Os::WindowsXP ? windowsXp : windows10);
    TempDir dir;  // a fresh folder per case: the profile reader caches files
    ASSERT_FALSE(dir.Path().empty());
    if (test.ini)
      quillon_test::WriteUtf16File(dir.Path() + L"KorvelInstallerConfig.ini", *test.ini);

    InstallerConfig config;
    // The executable path only needs to name a file in the folder, because the configuration is
    // looked up beside it.
    LoadConfiguration(config, dir.Path() + kExeName);
    if (test.options)
      ApplyCommandLine(config,
                       (std::wstring(kExePathForOptions) + L" " + *test.options).c_str());

    // Built fresh for each case, so no case's changes leak into the next.
    InstallerConfig want = BuiltInRecord();
    test.expect(want);
    EXPECT_EQ("", Differences(want, config));
  }
}

// The process-wide record is loaded for the running test executable, so ExeName is its own file
// name.
TEST(InstallerConfigTest, ProcessRecordIsLoadedForTheRunningProgram) {
  const InstallerConfig& config = GetInstallerConfig();
  EXPECT_EQ(L"app_tests.exe", config.ExeName);
  EXPECT_EQ(L"Quillon", config.AppName);
  EXPECT_EQ(L"IN", config.AbGroup);
  // The same address on each call shows that one shared record is returned, not a copy.
  EXPECT_EQ(&config, &GetInstallerConfig());
}

}  // namespace
