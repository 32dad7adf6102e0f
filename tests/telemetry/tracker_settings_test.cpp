// The telemetry data folder, settings file, identity reconciliation and the
// system facts of every record.
#include "telemetry/device/tracker_settings.h"

#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include <random>
#include <regex>

#include "telemetry/device/system_info.h"
#include "tests/support/fake_system_facts.h"
#include "util/system_probes.h"
#include "tests/support/temp_dir.h"
#include "tests/telemetry/fake_device_facts.h"

namespace {

using korvel::telemetry::ReadProfileString;
using korvel::telemetry::ScopedDeviceFacts;
using korvel::telemetry::TrackerSettings;
using quillon_test::FakeSystemFacts;
using telemetry_test::FakeDeviceFacts;

// Upper-case hex in 8-4-4-4-12 groups, matched whole by regex_match; it recognises a newly made
// distinct id whose exact value cannot be predicted.
const std::regex kGuidShape("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
// Collector URL handed to ReconcileIdentity; a settings file whose URL= equals it counts as the
// same collector.
constexpr char kUrl[] = "https://collector.korvelsoft.example/sa?project=pc";

// True for files and folders alike, since only a failed attribute lookup is treated as absence.
bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

TEST(TelemetryOsVersionTest, VersionNamesForChosenKernelNumbers) {
  struct Case {
    uint32_t major, minor, build;
    bool is64, serverR2;
    const char* text;
  };
  const Case cases[] = {
      {10, 0, 22621, true, false, "11"},         {10, 0, 19045, true, false, "10"},
      {10, 0, 21999, false, false, "10"},        {10, 1, 0, true, false, "11+"},
      {6, 1, 7601, false, false, "7-32"},        {6, 1, 7601, true, false, "7"},
      {6, 0, 6002, true, false, "Vista64"},      {6, 0, 6002, false, false, "Vista"},
      {6, 2, 9200, false, false, "8-32"},        {6, 2, 9200, true, false, "8"},
      {6, 3, 9600, false, false, "8.1"},         {6, 4, 9841, true, false, "8.1+"},
      {5, 0, 2195, false, false, "2K"},          {5, 1, 2600, false, false, "XP"},
      {5, 2, 3790, true, false, "XP64"},         {5, 2, 3790, false, true, "Server 2003 R2"},
      {5, 2, 3790, false, false, "Server 2003"}, {5, 3, 0, false, false, "XP+"},
      {7, 2, 100, true, false, "7.2.100"},       {4, 0, 1381, false, false, "XP-"},
  };
  for (const Case& c : cases) {
    // The constructor takes only major, minor and bitness, so the build and the R2 flag are set on
    // the fake afterwards.
    FakeSystemFacts facts(c.major, c.minor, c.is64);
    facts.version.build = c.build;
    facts.serverR2 = c.serverR2;
    // The guard is rebuilt in each iteration, so every row is read against its own fake only.
    Utils::ScopedSystemFacts scoped(facts);
    std::string name, version;
    korvel::telemetry::GetTelemetryOsVersion(name, version);
    EXPECT_EQ("Windows", name);
    // The streamed numbers name the row that failed.
    EXPECT_EQ(c.text, version) << c.major << "." << c.minor << "." << c.build;
  }
  // A default NtVersionNumbers (library not loaded) and one with the library but no function both
  // give XP-, the same text as the 4.0 kernel row.
  Utils::NtVersionNumbers noLibrary;
  EXPECT_EQ("XP-", korvel::telemetry::TelemetryOsVersionText(noLibrary, true, false));
  Utils::NtVersionNumbers noFunction;
  noFunction.libraryLoaded = true;
  EXPECT_EQ("XP-", korvel::telemetry::TelemetryOsVersionText(noFunction, true, false));
}

// The fake reports zh and CN, and the locale joins them with an underscore; clearing only the
// language empties all three outputs.
TEST(TelemetryDeviceTest, LocaleAndGuidText) {
  FakeDeviceFacts device;
  ScopedDeviceFacts scoped(device);
  std::string language, country, locale;
  korvel::telemetry::GetUserLocale(language, country, locale);
  EXPECT_EQ("zh", language);
  EXPECT_EQ("CN", country);
  EXPECT_EQ("zh_CN", locale);
  device.localeLanguage.clear();
  korvel::telemetry::GetUserLocale(language, country, locale);
  EXPECT_EQ("", language + country + locale);

  // The first GUID is not trusted; the fake counts Data1 up per call.
  EXPECT_EQ("0F8A3C2F-7B1D-4E6F-9A2B-5C4D3E2F1A0B", korvel::telemetry::NewDistinctId());
  // Two calls to the GUID source for one NewDistinctId: the first result is dropped and the second
  // is formatted.
  EXPECT_EQ(2, device.guidCalls);
}

TEST(TelemetryDeviceTest, FallbackIdsDifferBetweenMachines) {
  FakeDeviceFacts device;
  // With the GUID source failing, NewDistinctId has to use the fallback generator.
  device.guidWorks = false;
  ScopedDeviceFacts scoped(device);
  // What every machine would get from a generator with its default seed.
  std::mt19937 defaultSeeded;
  const std::string sharedId = korvel::telemetry::FallbackDistinctId(defaultSeeded);
  // Lower-case hex in the random-UUID layout: the third group starts with 4 and the fourth with 8,
  // 9, a or b.
  const std::regex shape("[0-9a-f]+-[0-9a-f]+-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]+");
  EXPECT_TRUE(std::regex_match(sharedId, shape)) << sharedId;
  const std::string first = korvel::telemetry::NewDistinctId();
  const std::string second = korvel::telemetry::NewDistinctId();
  // Two NewDistinctId calls make 22 attempts at the GUID source in all before the fallback ids are
  // returned.
  EXPECT_EQ(22, device.guidCalls);
  EXPECT_TRUE(std::regex_match(first, shape)) << first;
  // The fallback must not use the default seed, and two successive ids must differ.
  EXPECT_NE(sharedId, first);
  EXPECT_NE(first, second);
}

// Every version gets the fake's folder; what changes is the CSIDL asked for: common documents for
// 6.0 and 5.1, local app data for 6.1 and 10.0.
TEST(TelemetryDeviceTest, DataRootFollowsTheWindowsVersion) {
  FakeDeviceFacts device;
  device.shellFolder = L"C:\\root";
  ScopedDeviceFacts scopedDevice(device);
  const std::pair<uint32_t, uint32_t> versions[] = {{6, 0}, {6, 1}, {10, 0}, {5, 1}};
  for (const auto& v : versions) {
    FakeSystemFacts facts(v.first, v.second, false);
    Utils::ScopedSystemFacts scoped(facts);
    EXPECT_EQ(L"C:\\root", TrackerSettings::GetDataRoot());
  }
  EXPECT_EQ((std::vector<int>{CSIDL_COMMON_DOCUMENTS, CSIDL_LOCAL_APPDATA, CSIDL_LOCAL_APPDATA,
                              CSIDL_COMMON_DOCUMENTS}),
            device.csidls);
}

// Declaration order matters: m_Scoped needs m_Device constructed first, and SetUp points
// m_Settings at the temporary folder so no real profile folder is touched.
class TrackerSettingsTest : public testing::Test {
 protected:
  // The application name prefixes both file names, as the layout test shows.
  void SetUp() override { m_Settings.PrepareFolders("Quillon.downloader", m_Dir.Path()); }

  // Callers pass only key lines; the [Base] header is prepended and the file is written as UTF-16.
  void WriteSettings(const std::wstring& text) {
    quillon_test::WriteUtf16File(m_Settings.settingsPath, L"[Base]\r\n" + text);
  }
  // Reads back one [Base] key, showing what LoadSettings and ReconcileIdentity actually persisted.
  std::wstring Stored(const wchar_t* key) {
    return ReadProfileString(m_Settings.settingsPath, L"Base", key);
  }

  FakeDeviceFacts m_Device;
  ScopedDeviceFacts m_Scoped{m_Device};
  quillon_test::TempDir m_Dir;
  TrackerSettings m_Settings;
};

TEST_F(TrackerSettingsTest, LayoutInsideTheGivenFolder) {
  EXPECT_EQ(m_Dir.Path(), m_Settings.dataFolder);
  // The given folder is used as is and the file names are appended directly, so Path() must
  // already end in a separator.
  EXPECT_EQ(m_Dir.Path() + L"Quillon.downloader_ZRSConfigure.ini", m_Settings.settingsPath);
  EXPECT_EQ(m_Dir.Path() + L"Quillon.downloader_ZRSLog.txt", m_Settings.trackLogPath);
}

// Rows trace the rules: an empty DistinctId with the same URL gets a new id, with another URL
// takes the primary id; another URL logs out and falls back to the primary; only an exact OK with
// a user id logs in; a missing primary becomes the distinct id.
TEST_F(TrackerSettingsTest, IdentityReconciliation) {
  struct Case {
    const char* name;
    std::wstring file;           // "" = no settings file
    std::string expectDistinct;  // "new" = a newly made id
    std::string expectPrimary;   // "same" = equal to the distinct id
    bool expectLoggedIn;
    std::string expectRecordId;  // "" = the distinct id
  };
  const std::wstring same =
      std::wstring(L"URL=") + L"https://collector.korvelsoft.example/sa?project=pc\r\n";
  const Case cases[] = {
      {"empty DistinctId, same URL", L"DistinctId=\r\nPrimaryDistinctId=P\r\n" + same, "new", "P",
       false, ""},
      {"empty DistinctId, other URL", L"DistinctId=\r\nPrimaryDistinctId=P\r\nURL=http://old/\r\n",
       "P", "P", false, ""},
      {"other URL logs out",
       L"DistinctId=D\r\nPrimaryDistinctId=P\r\nUserId=U\r\nisLogined=OK\r\nURL=x\r\n", "P", "P",
       false, ""},
      {"logged in", L"DistinctId=D\r\nPrimaryDistinctId=P\r\nUserId=U\r\nisLogined=OK\r\n" + same,
       "D", "P", true, "U"},
      {"ok in lower case",
       L"DistinctId=D\r\nPrimaryDistinctId=P\r\nUserId=U\r\nisLogined=ok\r\n" + same, "D", "P",
       false, ""},
      {"OKAY", L"DistinctId=D\r\nPrimaryDistinctId=P\r\nUserId=U\r\nisLogined=OKAY\r\n" + same, "D",
       "P", false, ""},
      {"OK without user id", L"DistinctId=D\r\nisLogined=OK\r\n" + same, "D", "D", false, ""},
  };
  for (const Case& c : cases) {
    // The file is removed first so no key from the previous row survives, since profile writes
    // touch only the keys they name.
    DeleteFileW(m_Settings.settingsPath.c_str());
    WriteSettings(c.file);
    m_Settings.LoadSettings();
    // LoadSettings must run before ReconcileIdentity, which works on the loaded values.
    m_Settings.ReconcileIdentity(kUrl);
    if (std::string(c.expectDistinct) == "new") {
      EXPECT_TRUE(std::regex_match(m_Settings.distinctId, kGuidShape)) << c.name;
    } else {
      EXPECT_EQ(c.expectDistinct, m_Settings.distinctId) << c.name;
    }
    EXPECT_EQ(c.expectPrimary, m_Settings.primaryDistinctId) << c.name;
    EXPECT_EQ(c.expectLoggedIn, m_Settings.loggedIn) << c.name;
    // The record id is the user id when logged in and the distinct id otherwise.
    EXPECT_EQ(c.expectRecordId.empty() ? m_Settings.distinctId : c.expectRecordId,
              m_Settings.RecordId())
        << c.name;
    // What is on disk matches what is in use.
    EXPECT_EQ(m_Settings.distinctId, quillon_test::Utf8(Stored(L"DistinctId"))) << c.name;
    EXPECT_EQ(kUrl, quillon_test::Utf8(Stored(L"URL"))) << c.name;
  }
}

TEST_F(TrackerSettingsTest, FirstRunMakesTwoIdsAndKeepsTheSecond) {
  // With no settings file, loading alone makes an id and stores DistinctId but no
  // PrimaryDistinctId.
  m_Settings.LoadSettings();
  const std::string first = m_Settings.distinctId;
  EXPECT_EQ(quillon_test::Utf8(Stored(L"DistinctId")), first);
  EXPECT_EQ(L"", Stored(L"PrimaryDistinctId"));
  m_Settings.ReconcileIdentity(kUrl);
  // Reconciling replaces the first id with a second, which becomes both the distinct and the
  // primary id.
  EXPECT_NE(first, m_Settings.distinctId);
  EXPECT_EQ(m_Settings.distinctId, m_Settings.primaryDistinctId);
  EXPECT_EQ(m_Settings.distinctId, quillon_test::Utf8(Stored(L"PrimaryDistinctId")));
  // The file as the private-profile functions write it: [Base] in the fixed order.
  FILE* f = _wfopen(m_Settings.settingsPath.c_str(), L"rb");
  ASSERT_NE(nullptr, f);
  // Zero-filled and read to at most 1023 bytes, so the buffer stays NUL-terminated for
  // std::string.
  char buffer[1024] = {};
  fread(buffer, 1, sizeof(buffer) - 1, f);
  fclose(f);
  // The keys come out in a fixed order, with UserVipLevel=0 and isLogined=NG when not logged in.
  const std::string expected = "[Base]\r\nDistinctId=" + m_Settings.distinctId +
                               "\r\nPrimaryDistinctId=" + m_Settings.distinctId +
                               "\r\nUserId=\r\nUserVipLevel=0\r\nURL=" + kUrl +
                               "\r\nisLogined=NG\r\n";
  EXPECT_EQ(expected, std::string(buffer));
}

TEST_F(TrackerSettingsTest, LongCollectorUrlStillMatches) {
  // Builds a URL of over 350 characters; a stored URL read back cut short would count as another
  // collector and log the user out.
  const std::string longUrl = std::string(kUrl) + "&x=" + std::string(300, 'a');
  WriteSettings(L"DistinctId=D\r\nPrimaryDistinctId=P\r\nUserId=U\r\nisLogined=OK\r\nURL=" +
                Utils::MultiByteToWide(longUrl, CP_UTF8) + L"\r\n");
  m_Settings.LoadSettings();
  m_Settings.ReconcileIdentity(longUrl);
  EXPECT_TRUE(m_Settings.loggedIn);
  EXPECT_EQ("D", m_Settings.distinctId);
}

TEST_F(TrackerSettingsTest, UninstallInfo) {
  // The uninstall data goes into the same settings file under [UninstallInfo]: the third argument
  // becomes AppStore and the second AppVersion.
  m_Settings.WriteUninstallInfo("Quillon.downloader", "1.7.9", "QuillonSetup.exe");
  EXPECT_EQ(L"QuillonSetup.exe",
            ReadProfileString(m_Settings.settingsPath, L"UninstallInfo", L"AppStore"));
  EXPECT_EQ(L"1.7.9", ReadProfileString(m_Settings.settingsPath, L"UninstallInfo", L"AppVersion"));
}

TEST(TrackerSettingsLayoutTest, SetIniOverridesTheSettingsPath) {
  quillon_test::TempDir dir;
  FakeDeviceFacts device;
  // Set.ini is looked for in the folder of the module path the fake reports.
  device.modulePath = dir.Path() + L"QuillonSetup.exe";
  ScopedDeviceFacts scoped(device);
  quillon_test::WriteUtf16File(dir.Path() + L"Set.ini",
                               L"[Install]\r\nZUZurevivAzazudizaIni=D:/telemetry/x.ini\r\n");
  TrackerSettings settings;
  settings.PrepareFolders("App");
  // Forward slashes are turned into backslashes, and the data folder is the parent of that path
  // with no trailing separator.
  EXPECT_EQ(L"D:\\telemetry\\x.ini", settings.settingsPath);
  EXPECT_EQ(L"D:\\telemetry", settings.dataFolder);
  EXPECT_EQ(L"D:\\telemetry\\App_ZRSLog.txt", settings.trackLogPath);

  // Without a path separator the value selects the default layout.
  quillon_test::WriteUtf16File(dir.Path() + L"Set.ini",
                               L"[Install]\r\nZUZurevivAzazudizaIni=x.ini\r\n");
  device.shellFolder = dir.Path() + L"root";
  TrackerSettings fallback;
  fallback.PrepareFolders("App");
  EXPECT_EQ(dir.Path() + L"root\\ZRLocal\\App\\App_ZRSConfigure.ini", fallback.settingsPath);
}

TEST(TrackerSettingsLayoutTest, ProfileFolderOutsideTheCodePage) {
  quillon_test::TempDir dir;
  FakeDeviceFacts device;
  // CJK and Cyrillic letters together in one folder name, which a single ANSI code page generally
  // cannot hold.
  device.shellFolder = dir.Path() + L"\u7528\u6237\u0416";
  // Only the profile folder exists beforehand; ZRLocal and App beneath it are created by the
  // settings code.
  ASSERT_TRUE(CreateDirectoryW(device.shellFolder.c_str(), nullptr));
  ScopedDeviceFacts scoped(device);
  TrackerSettings settings;
  settings.PrepareFolders("App");
  settings.LoadSettings();
  const std::wstring folder = device.shellFolder + L"\\ZRLocal\\App\\";
  EXPECT_EQ(folder, settings.dataFolder);
  EXPECT_TRUE(Exists(folder + L"App_ZRSConfigure.ini"));
}

TEST(TrackerSettingsLayoutTest, CreateFolderPathMakesEveryMissingFolder) {
  quillon_test::TempDir dir;
  // Mixed forward and back slashes and a non-ASCII segment: all four missing levels must be
  // created.
  const std::wstring deep = dir.Path() + L"a/b\\\u00e9/d";
  EXPECT_TRUE(TrackerSettings::CreateFolderPath(deep));
  EXPECT_TRUE(Exists(dir.Path() + L"a\\b\\\u00e9\\d"));
  // A second call on a path that already exists still reports success.
  EXPECT_TRUE(TrackerSettings::CreateFolderPath(deep));
}

}  // namespace
