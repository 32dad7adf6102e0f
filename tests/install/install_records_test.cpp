// The installation records against the private Wine prefix's registry (in a
// key of the test's own, see RegistrySandbox) and profile files in private
// folders; APPDATA and the account facts are chosen by each test.

#include "install/install_records.h"

#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <clocale>
#include <ctime>
#include <regex>

#include "tests/install/install_test_support.h"
#include "tests/support/fake_system_facts.h"
#include "util/system_probes.h"

namespace {

using namespace insttest;

// The product key moved to a key of this test, deleted with its values at
// the end however the test ends.
class RegistrySandbox {
 public:
  // The subkey joins the process id and the tick count, so test processes running side by side get
  // different keys; m_SubKey is declared before m_Guard, so the name is complete before the guard
  // is built from it.
  RegistrySandbox()
      : m_SubKey(L"Software\\QuillonTest\\" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                 std::to_wstring(::GetTickCount())),
        m_Guard(HKEY_CURRENT_USER, m_SubKey) {}
  // The destructor body runs before the members are destroyed, so the whole tree, its values and
  // any subkeys, is deleted while m_Guard still holds the product key on the sandbox.
  ~RegistrySandbox() { ::RegDeleteTreeW(HKEY_CURRENT_USER, m_SubKey.c_str()); }

  // The raw value: type and bytes; false when absent.
  bool Raw(const wchar_t* name, DWORD& type, std::vector<BYTE>& bytes) const {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, m_SubKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
      return false;
    }
    // First query with no buffer to learn the size, then read into a buffer of that size; if the
    // first query fails, bytes is emptied and the second is skipped, so Raw returns false with no
    // bytes.
    DWORD size = 0;
    bool ok = ::RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS;
    bytes.assign(size, 0);
    ok = ok && ::RegQueryValueExW(key, name, nullptr, &type, bytes.data(), &size) == ERROR_SUCCESS;
    ::RegCloseKey(key);
    return ok;
  }

  std::wstring Text(const wchar_t* name) const {
    DWORD type = 0;
    std::vector<BYTE> bytes;
    if (!Raw(name, type, bytes)) return L"<absent>";
    // Two bytes per wchar_t on Windows: 14 bytes give 7 characters, and an odd last byte is
    // dropped.
    std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2);
    // Wine stores a terminating zero that the writer left out.
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    return text;
  }

 private:
  std::wstring m_SubKey;
  Utils::ScopedProductKey m_Guard;
};

// A fake account: the console user is always "ada", and IsAccountAdmin is true only for that name
// while m_Admin is set, so the two flags set administrator and group membership on their own.
class AccountFacts : public quillon_test::FakeSystemFacts {
 public:
  AccountFacts(bool admin, bool inGroup) : m_Admin(admin), m_InGroup(inGroup) {}
  bool IsUserInAdminGroup() override { return m_InGroup; }
  bool IsAccountAdmin(const std::wstring& user) override { return m_Admin && user == L"ada"; }
  bool GetActiveConsoleUserName(std::wstring& user) override {
    user = L"ada";
    return true;
  }

 private:
  bool m_Admin, m_InGroup;
};

// Missing files, sections or keys read as "<absent>", which tests compare against; values longer
// than 1023 characters are cut off.
std::wstring Profile(const std::wstring& file, const wchar_t* section, const wchar_t* key) {
  wchar_t value[1024] = {};
  ::GetPrivateProfileStringW(section, key, L"<absent>", value, 1024, file.c_str());
  return value;
}

// The uninstaller path falls back to "uninst.ep" inside the stored folder only when UnInstallEp is
// not stored; a stored UnInstallEp wins even when it lies elsewhere.
TEST(InstallRecordsTest, LoadExistingInstallFallsBackToUninstEp) {
  struct Case {
    const char* name;
    const wchar_t* installPath;  // null: not stored
    const wchar_t* uninstallEp;
    std::wstring oldDir, oldEp;
  } cases[] = {
      {"folder only", L"D:\\Apps\\Quillon", nullptr, L"D:\\Apps\\Quillon",
       L"D:\\Apps\\Quillon\\uninst.ep"},
      {"both", L"D:\\Apps\\Quillon", L"E:\\u.ep", L"D:\\Apps\\Quillon", L"E:\\u.ep"},
      {"uninstaller only", nullptr, L"E:\\u.ep", L"", L"E:\\u.ep"},
      {"none", nullptr, nullptr, L"", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RegistrySandbox registry;
    if (c.installPath) ASSERT_TRUE(Utils::WriteProductRegValue(L"InstallPath", c.installPath));
    if (c.uninstallEp) ASSERT_TRUE(Utils::WriteProductRegValue(L"UnInstallEp", c.uninstallEp));
    CInstallRecords records;
    // A stale value that must be replaced, so the "none" case shows that loading clears the folder
    // rather than keeping it.
    records.m_oldInstallDir = L"stale";
    records.LoadExistingInstall();
    EXPECT_EQ(c.oldDir, records.m_oldInstallDir);
    EXPECT_EQ(c.oldEp, records.m_oldUninstallEp);
  }
}

TEST(InstallRecordsTest, DefaultFolderIsTheOldOneOnlyWhileItsUninstallerExists) {
  quillon_test::TempDir temp;
  const std::wstring appData = temp.Path() + L"用户 Zoë\\AppData";
  ScopedEnv env(L"APPDATA", appData);
  const std::wstring old = temp.Path() + L"Old\\Quillon";
  MakeFolders(old);

  wchar_t programFiles[MAX_PATH] = {};
  ASSERT_TRUE(SUCCEEDED(::SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILESX86, nullptr,
                                           SHGFP_TYPE_CURRENT, programFiles)));

  struct Case {
    const char* name;
    bool uninstallerExists, admin, inGroup;
    std::wstring expected;
  } cases[] = {
      {"old installation", true, false, false, old},
      {"uninst.ep missing, administrator", false, true, true, appData + L"\\brenmoor\\Quillon"},
      {"uninst.ep missing, not in the group", false, true, false,
       std::wstring(programFiles) + L"\\Quillon"},
      {"uninst.ep missing, no administrator", false, false, true,
       std::wstring(programFiles) + L"\\Quillon"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AccountFacts facts(c.admin, c.inGroup);
    Utils::ScopedSystemFacts scoped(facts);
    ::DeleteFileW((old + L"\\uninst.ep").c_str());
    if (c.uninstallerExists) ASSERT_TRUE(CopyStandin(old + L"\\uninst.ep"));
    CInstallRecords records;
    records.m_oldInstallDir = old;
    records.m_oldUninstallEp = old + L"\\uninst.ep";
    EXPECT_EQ(c.expected, records.GetDefaultInstallDir());
    // GetDefaultInstallDir records the account facts it asked for, whichever folder it returns.
    EXPECT_EQ(c.admin, records.m_adminAct);
    EXPECT_EQ(c.inGroup, records.m_authorizationAct);
  }
  // find returning 0 means the 32-bit Program Files folder starts with that prefix.
  EXPECT_EQ(0, std::wstring(programFiles).find(L"C:\\Program Files"));
}

TEST(InstallRecordsTest, CustomFolderIsTheParentOfTheProductFolder) {
  quillon_test::TempDir temp;
  ScopedEnv env(L"APPDATA", temp.Path() + L"AppData");
  AccountFacts facts(true, true);
  Utils::ScopedSystemFacts scoped(facts);
  CInstallRecords records;
  const std::wstring defaultDir = records.GetDefaultInstallDir();
  EXPECT_EQ(temp.Path() + L"AppData\\brenmoor\\Quillon", defaultDir);

  // Forward slashes become backslashes, a trailing separator is dropped, and "Quillon" is
  // appended; the default folder, with or without a trailing separator, comes back as the default
  // folder without a second "Quillon".
  const std::pair<std::wstring, std::wstring> cases[] = {
      {L"D:/Apps", L"D:\\Apps\\Quillon"},
      {L"D:\\Apps\\", L"D:\\Apps\\Quillon"},
      {L"E:\\用户 Zoë/x", L"E:\\用户 Zoë\\x\\Quillon"},
      {defaultDir, defaultDir},
      {defaultDir + L"\\", defaultDir},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.second, records.GetCustomInstallDir(c.first)) << quillon_test::Utf8(c.first);
  }
  EXPECT_TRUE(records.IsDefaultInstallDir(defaultDir));
  EXPECT_FALSE(records.IsDefaultInstallDir(L"D:\\Apps"));
}

// Only the exact lowercase "false" under [Uninstall] in the old folder's set.ini disables
// overriding; "False", another section, a missing file or a different folder leave it enabled.
TEST(InstallRecordsTest, OverrideIsDisabledOnlyByFalseInTheOldFolder) {
  quillon_test::TempDir temp;
  const std::wstring old = temp.Path() + L"用户 Zoë";
  MakeFolders(old);
  struct Case {
    const char* name;
    const wchar_t* settings;  // null: no set.ini
    std::wstring folder;
    bool disabled;
  } cases[] = {
      {"false", L"[Uninstall]\r\nIsOverride=false\r\n", old, true},
      {"false, trailing separator", L"[Uninstall]\r\nIsOverride=false\r\n", old + L"\\", true},
      {"False", L"[Uninstall]\r\nIsOverride=False\r\n", old, false},
      {"true", L"[Uninstall]\r\nIsOverride=true\r\n", old, false},
      {"no key", L"[Install]\r\nIsOverride=false\r\n", old, false},
      {"no file", nullptr, old, false},
      {"another folder", L"[Uninstall]\r\nIsOverride=false\r\n", temp.Path() + L"other", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::DeleteFileW((old + L"\\set.ini").c_str());
    if (c.settings) quillon_test::WriteUtf16File(old + L"\\set.ini", c.settings);
    CInstallRecords records;
    records.m_oldInstallDir = old;
    EXPECT_EQ(c.disabled, records.IsOverrideDisabled(c.folder));
  }
}

// The first block has no uninst.ep in the folder, so the earlier UnInstallEp must survive; the
// second block uses a new sandbox, which starts with an empty key.
TEST(InstallRecordsTest, WriteInstallRecordsStoresTheFolderAndAnExistingUninstaller) {
  quillon_test::TempDir temp;
  const std::wstring folder = temp.Path() + L"用户 Zoë\\Quillon";
  MakeFolders(folder);
  {
    RegistrySandbox registry;
    ASSERT_TRUE(Utils::WriteProductRegValue(L"UnInstallEp", L"E:\\earlier.ep"));
    CInstallRecords records;
    records.m_installDir = folder;
    records.WriteInstallRecords();  // no uninst.ep: the earlier value stays
    EXPECT_EQ(folder, registry.Text(L"InstallPath"));
    EXPECT_EQ(L"E:\\earlier.ep", registry.Text(L"UnInstallEp"));
    DWORD type = 0;
    std::vector<BYTE> bytes;
    // The folder must be stored as a plain string, REG_SZ, not as an expandable or multi-string
    // value.
    ASSERT_TRUE(registry.Raw(L"InstallPath", type, bytes));
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);
  }
  {
    RegistrySandbox registry;
    ASSERT_TRUE(CopyStandin(folder + L"\\uninst.ep"));
    CInstallRecords records;
    records.m_installDir = folder;
    records.WriteInstallRecords();
    EXPECT_EQ(folder + L"\\uninst.ep", records.m_uninstEp);
    EXPECT_EQ(folder + L"\\uninst.ep", registry.Text(L"UnInstallEp"));

    // A fresh CInstallRecords reads back what was just written, which shows the writer and
    // LoadExistingInstall use the same value names.
    CInstallRecords next;
    next.LoadExistingInstall();
    EXPECT_EQ(folder, next.m_oldInstallDir);
    EXPECT_EQ(folder + L"\\uninst.ep", next.m_oldUninstallEp);
  }
}

TEST(InstallRecordsTest, WriteSettingsIniWritesAFreshDeviceIdAndTheUpdateTime) {
  quillon_test::TempDir temp;
  const std::wstring appData = temp.Path() + L"用户 AppData";
  ScopedEnv env(L"APPDATA", appData);
  CInstallRecords records;
  records.m_installDir = temp.Path() + L"用户 Zoë\\Quillon";
  MakeFolders(records.m_installDir);
  const std::wstring settings = records.m_installDir + L"\\set.ini";
  const std::wstring dataDir = appData + L"\\KorvelData\\Quillon";
  EXPECT_EQ(dataDir, CInstallRecords::GetProductDataDir());
  // Captured before writing, to show WriteSettingsIni leaves the process locale as it found it.
  const std::string localeBefore = std::setlocale(LC_ALL, nullptr);

  records.WriteSettingsIni();
  const std::wstring first = Profile(settings, L"Install", L"DeviceID");
  records.WriteSettingsIni();
  const std::wstring second = Profile(settings, L"Install", L"DeviceID");

  EXPECT_EQ(localeBefore, std::setlocale(LC_ALL, nullptr));
  EXPECT_TRUE(std::regex_match(quillon_test::Utf8(first), std::regex("[0-9A-Fa-f]{32}")));
  // Each write makes a new 32-digit hex DeviceID, so two writes in a row differ.
  EXPECT_NE(first, second);
  EXPECT_EQ(L"install_tests.exe", Profile(settings, L"Install", L"APPStore"));
  EXPECT_EQ(L"Quillon", Profile(settings, L"Install", L"AppName"));
  EXPECT_EQ(dataDir + L"\\ZUZurevivAzazudiza.ini",
            Profile(settings, L"Install", L"ZUZurevivAzazudizaIni"));
  const std::string time =
      quillon_test::Utf8(Profile(dataDir + L"\\ZUZurevivAzazudiza.ini", L"Init", L"UpdateTime"));
  ASSERT_TRUE(std::regex_match(time, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << time;
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  // Only the year is compared, since the write and this reading of the clock are a moment apart.
  EXPECT_EQ(std::to_string(now.wYear), time.substr(0, 4));

  // Every field but the year is padded to two digits: 6 becomes "06" and 5 becomes "05".
  EXPECT_EQ(L"2023-06-21 09:05:07", install::FormatUpdateTime(2023, 6, 21, 9, 5, 7));
}

TEST(InstallRecordsTest, DataFolderThatCannotBeCreatedSkipsTheTelemetryValues) {
  quillon_test::TempDir temp;
  // A file where a folder of the data path should be.
  const std::wstring appData = temp.Path() + L"AppData";
  // A file stands where APPDATA should be a folder, so the data folder beneath it cannot be
  // created.
  ASSERT_TRUE(CopyStandin(appData));
  ScopedEnv env(L"APPDATA", appData);
  CInstallRecords records;
  records.m_installDir = temp.Path() + L"Quillon";
  MakeFolders(records.m_installDir);
  records.WriteSettingsIni();
  const std::wstring settings = records.m_installDir + L"\\set.ini";
  EXPECT_EQ(L"Quillon", Profile(settings, L"Install", L"AppName"));
  // The other [Install] values are still written, but the path into the data folder is left out.
  EXPECT_EQ(L"<absent>", Profile(settings, L"Install", L"ZUZurevivAzazudizaIni"));
}

}  // namespace
