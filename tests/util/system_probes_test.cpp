/*
 * Tests the system probes: Windows version text, the packed network verdict, free disk space, GUID
 * text, code-page and URL conversions, installer folders, the product registry value, an
 * elapsed-time counter, account and WOW64 queries, and a short message pump. Most probes read
 * their answers through a system-facts object. ScopedSystemFacts installs a FakeSystemFacts for
 * its scope, so a test sets fields such as version, network, disk or tick and checks what the
 * Utils functions make of them. Tests with Real in their names query the running system and check
 * only what holds on any machine.
 */
#include "util/system_probes.h"

#include <gtest/gtest.h>

#include <cwctype>

#include "tests/support/fake_system_facts.h"
#include "util/scoped_resource.h"

namespace {

using quillon_test::FakeSystemFacts;

// Numbers as from a successful query: the library loaded and the function found.
Utils::NtVersionNumbers Version(uint32_t major, uint32_t minor, uint32_t build = 0) {
  Utils::NtVersionNumbers n;
  n.libraryLoaded = true;
  n.functionFound = true;
  n.major = major;
  n.minor = minor;
  n.build = build;
  return n;
}

TEST(UtilOsVersion, TextTable) {
  struct Case {
    Utils::NtVersionNumbers numbers;
    bool serverR2;
    const wchar_t* expected;
  };
  // Default numbers have the library not loaded; noFunction has it loaded but not the function,
  // and its major of 10 still gives XP-.
  Utils::NtVersionNumbers noLibrary;
  Utils::NtVersionNumbers noFunction;
  noFunction.libraryLoaded = true;
  noFunction.major = 10;  // ignored without the function
  // Rules traced from the table: majors below 5 give XP-. R2 changes only 5.2, and 5.1 with R2
  // stays XP. An unknown minor under a known major adds a plus: 5.3 gives XP+, 6.4 gives 8.1+ and
  // 10.1 gives 10+. 10.0 is 10 for any build. Majors 7, 9 and 11 print as major.minor.build.
  const Case cases[] = {
      {noLibrary, false, L"XP-"},
      {noFunction, false, L"XP-"},
      {Version(0, 0), false, L"XP-"},
      {Version(4, 9), false, L"XP-"},
      {Version(5, 0), false, L"2K"},
      {Version(5, 1), false, L"XP"},
      {Version(5, 2), false, L"Server 2003"},
      {Version(5, 2), true, L"Server 2003 R2"},
      {Version(5, 1), true, L"XP"},
      {Version(5, 3), false, L"XP+"},
      {Version(5, 9), false, L"XP+"},
      {Version(6, 0), false, L"Vista"},
      {Version(6, 1), false, L"7"},
      {Version(6, 2), false, L"8"},
      {Version(6, 3), false, L"8.1"},
      {Version(6, 4), false, L"8.1+"},
      {Version(10, 0, 19045), false, L"10"},
      {Version(10, 0, 22631), false, L"10"},
      {Version(10, 1), false, L"10+"},
      {Version(11, 0, 30000), false, L"11.0.30000"},
      {Version(7, 2, 1), false, L"7.2.1"},
      {Version(9, 0, 0), false, L"9.0.0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utils::OsVersionText(c.numbers, c.serverR2), c.expected)
        << c.numbers.major << "." << c.numbers.minor;
  }
}

// GetOsVersionName asks the facts for R2 only when the version is 5.2, so the query count stays 0
// for 6.1 and becomes 1 for 5.2. name and version start as x to show both are overwritten.
TEST(UtilOsVersion, NameThroughFactsAsksForR2OnlyOnServer2003) {
  FakeSystemFacts facts;
  Utils::ScopedSystemFacts scoped(facts);
  std::wstring name = L"x", version = L"x";
  facts.version = Version(6, 1);
  facts.serverR2 = true;
  Utils::GetOsVersionName(name, version);
  EXPECT_EQ(name, L"Windows");
  EXPECT_EQ(version, L"7");
  EXPECT_EQ(facts.serverR2Queries, 0);

  facts.version = Version(5, 2);
  Utils::GetOsVersionName(name, version);
  EXPECT_EQ(version, L"Server 2003 R2");
  EXPECT_EQ(facts.serverR2Queries, 1);
}

TEST(UtilOsVersion, RealSystemAnswers) {
  const Utils::NtVersionNumbers n = Utils::WindowsSystemFacts().QueryNtVersion();
  EXPECT_TRUE(n.libraryLoaded);
  EXPECT_TRUE(n.functionFound);
  EXPECT_GE(n.major, 5u);
  // The build must fit in 16 bits.
  EXPECT_LE(n.build, 0xFFFFu);
  std::wstring name, version;
  Utils::GetOsVersionName(name, version);
  EXPECT_EQ(name, L"Windows");
  EXPECT_FALSE(version.empty());
}

// Read off the table: with no manager the verdict is 0. Otherwise the low 16 bits hold the
// connectivity, and the high 16 bits are 1 when connectivity is 0, 2 when it is nonzero without
// internet, and 0 when it is nonzero with internet. For example, 0x0202 without internet packs to
// 0x20202, which is 131586.
TEST(UtilNetwork, VerdictPacking) {
  struct Case {
    bool created;
    int32_t connectivity;
    bool internet;
    int32_t expected;
  };
  const Case cases[] = {
      {false, 0, false, 0},
      {false, 0x40, true, 0},
      {true, 0, false, 65536},
      {true, 0, true, 65536},
      {true, 0x0002, false, (2 << 16) | 0x0002},
      {true, 0x0202, false, (2 << 16) | 0x0202},
      {true, 0x0040, true, 0x0040},
      {true, 0x0042, true, 0x0042},
  };
  for (const auto& c : cases) {
    Utils::NetworkStatus s;
    s.managerCreated = c.created;
    s.connectivity = c.connectivity;
    s.internet = c.internet;
    EXPECT_EQ(Utils::NetworkVerdict(s), c.expected) << c.created << " " << c.connectivity;
    // The same status fed through the facts must give CheckNetwork the same verdict as
    // NetworkVerdict computed directly.
    FakeSystemFacts facts;
    facts.network = s;
    Utils::ScopedSystemFacts scoped(facts);
    EXPECT_EQ(Utils::CheckNetwork(), c.expected);
  }
}

TEST(UtilNetwork, RealManagerAnswers) {
  // COM is initialised apartment-threaded around the network query and released after it.
  ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  const Utils::NetworkStatus status = Utils::WindowsSystemFacts().QueryNetwork();
  const int32_t verdict = Utils::CheckNetwork();
  ::CoUninitialize();
  EXPECT_TRUE(status.managerCreated);
  // Only the low 16 bits are compared, the connectivity part of the packing.
  EXPECT_EQ(verdict & 0xFFFF, status.connectivity & 0xFFFF);
}

// A fresh HardDiskManager keeps zero counters when its first query fails; the facts record which
// directory was asked for.
TEST(UtilFreeSpace, CountersFromTheFacts) {
  FakeSystemFacts facts;
  Utils::ScopedSystemFacts scoped(facts);
  Utils::HardDiskManager disk;
  facts.disk.ok = false;
  facts.disk.error = ERROR_PATH_NOT_FOUND;
  EXPECT_FALSE(disk.CheckFreeSpace(L"Q:"));
  EXPECT_EQ(facts.lastDiskDirectory, L"Q:");
  EXPECT_EQ(disk.m_FreeBytesAvailable, 0u);
  EXPECT_EQ(disk.m_TotalNumberOfBytes, 0u);
  EXPECT_EQ(disk.m_TotalNumberOfFreeBytes, 0u);

  facts.disk.ok = true;
  // 5ull << 30 is 5 GiB, 5368709120 bytes.
  facts.disk.availableToCaller = 5ull << 30;
  facts.disk.totalBytes = 100ull << 30;
  facts.disk.totalFree = 6ull << 30;
  EXPECT_TRUE(disk.CheckFreeSpace(L"C:"));
  EXPECT_EQ(disk.m_FreeBytesAvailable, 5ull << 30);
  EXPECT_EQ(disk.m_TotalNumberOfBytes, 100ull << 30);
  EXPECT_EQ(disk.m_TotalNumberOfFreeBytes, 6ull << 30);

  // A later failure leaves the earlier counters alone.
  facts.disk.ok = false;
  EXPECT_FALSE(disk.CheckFreeSpace(L"C:"));
  EXPECT_EQ(disk.m_FreeBytesAvailable, 5ull << 30);
}

// The threshold is 1 << 30, 1073741824 bytes; one byte less is not enough. DrivePart keeps the
// drive letter and colon of a path and returns a shorter string as it is.
TEST(UtilFreeSpace, OneGibibyteRuleAndDrivePart) {
  EXPECT_FALSE(Utils::IsFreeSpaceEnough(0));
  EXPECT_FALSE(Utils::IsFreeSpaceEnough((1ull << 30) - 1));
  EXPECT_TRUE(Utils::IsFreeSpaceEnough(1ull << 30));
  EXPECT_TRUE(Utils::IsFreeSpaceEnough(1ull << 40));
  EXPECT_EQ(Utils::DrivePart(L"C:\\Program Files\\Quillon"), L"C:");
  EXPECT_EQ(Utils::DrivePart(L"D"), L"D");
  EXPECT_EQ(Utils::DrivePart(L""), L"");
}

TEST(UtilFreeSpace, RealVolume) {
  Utils::HardDiskManager disk;
  EXPECT_TRUE(disk.CheckFreeSpace(L"C:"));
  EXPECT_GT(disk.m_TotalNumberOfBytes, 0u);
  EXPECT_LE(disk.m_FreeBytesAvailable, disk.m_TotalNumberOfBytes);
  const Utils::DiskSpace missing =
      Utils::WindowsSystemFacts().QueryDiskSpace(L"C:\\no-such-folder-92482B06\\x");
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.error, 0u);
}

TEST(UtilGuid, TextForm) {
  const GUID guid = {0x0123ABCD, 0xEF01, 0x4ABC, {0xDE, 0xF0, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}};
  // Data1, Data2 and Data4 come out in upper case and Data3 in lower case, so 0x4ABC becomes 4abc;
  // the 32 digits have no dashes or braces.
  EXPECT_EQ(Utils::GuidToText(guid), L"0123ABCDEF014abcDEF0123456789ABC");
  const GUID zero{};
  EXPECT_EQ(Utils::GuidToText(zero), std::wstring(32, L'0'));

  const std::wstring a = Utils::CreateGuidText();
  const std::wstring b = Utils::CreateGuidText();
  ASSERT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
  // Data3 occupies digits 12 to 15, after 8 digits for Data1 and 4 for Data2, so letters are lower
  // case exactly there.
  for (size_t i = 0; i < a.size(); ++i) {
    const bool data3 = i >= 12 && i < 16;
    EXPECT_TRUE(std::iswxdigit(a[i])) << i;
    if (std::iswalpha(a[i])) {
      EXPECT_EQ(std::iswlower(a[i]) != 0, data3) << a;
    }
  }
}

TEST(UtilConversions, CodePageRoundTrips) {
  // U+1F600 lies outside the 16-bit range, so it is a surrogate pair in the wide string and four
  // bytes in UTF-8.
  const std::wstring chinese = L"\u5B89\u88C5\u4E2D \u00E9 \U0001F600";
  const std::string utf8 = Utils::WideToMultiByte(chinese, CP_UTF8);
  EXPECT_EQ(utf8, "\xE5\xAE\x89\xE8\xA3\x85\xE4\xB8\xAD \xC3\xA9 \xF0\x9F\x98\x80");
  EXPECT_EQ(Utils::MultiByteToWide(utf8, CP_UTF8), chinese);
  EXPECT_EQ(Utils::Utf8ToWide(utf8), chinese);
  // Code page 0 is the system's ANSI page; an ASCII path converts unchanged either way.
  EXPECT_EQ(Utils::MultiByteToWide("C:\\Temp\\a.exe", 0), L"C:\\Temp\\a.exe");
  EXPECT_EQ(Utils::WideToMultiByte(L"C:\\Temp\\a.exe", 0), "C:\\Temp\\a.exe");
  EXPECT_EQ(Utils::MultiByteToWide("", CP_UTF8), L"");
  EXPECT_EQ(Utils::WideToMultiByte(L"", 0), "");
}

TEST(UtilConversions, UrlEncode) {
  // Spaces become +, non-ASCII characters become their UTF-8 bytes in %XX form, and / ? = & and %
  // are kept as they are.
  EXPECT_EQ(Utils::UrlEncode(L"a b/\u00E9"), L"a+b/%C3%A9");
  EXPECT_EQ(Utils::UrlEncode(L"\u4E2D?q=1&x=%"), L"%E4%B8%AD?q=1&x=%");
  EXPECT_EQ(Utils::UrlEncode(L""), L"");
}

TEST(UtilConversions, ExceptionMessageIsNarrow) {
  // what() gives the message narrowed to char; the default exception has an empty one.
  EXPECT_STREQ(Utils::Exception(L"pipe failed").what(), "pipe failed");
  EXPECT_STREQ(Utils::Exception().what(), "");
}

class UtilFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = Utils::GetInstallerTempDir();
    ASSERT_FALSE(base_.empty());
    // A per-process folder name under the installer temp folder keeps parallel runs apart.
    root_ = base_ + L"tree_test_" + std::to_wstring(::GetCurrentProcessId());
  }
  // RemoveDirectoryW removes only empty folders, so the chain is removed deepest first; the file
  // made in a is deleted by its own test.
  void TearDown() override {
    ::RemoveDirectoryW((root_ + L"\\a\\b\\c").c_str());
    ::RemoveDirectoryW((root_ + L"\\a\\b").c_str());
    ::RemoveDirectoryW((root_ + L"\\a").c_str());
    ::RemoveDirectoryW(root_.c_str());
  }
  static bool IsFolder(const std::wstring& path) {
    const DWORD a = ::GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
  }
  std::wstring base_;
  std::wstring root_;
};

TEST_F(UtilFolders, InstallerTempDir) {
  // The folder ends in this fixed name with a trailing backslash, which the concatenation in SetUp
  // relies on.
  const std::wstring suffix = L"\\~KorvelTemp.92482B06FB471E17\\";
  ASSERT_GT(base_.size(), suffix.size());
  EXPECT_EQ(base_.substr(base_.size() - suffix.size()), suffix);
  EXPECT_TRUE(IsFolder(base_));
  EXPECT_EQ(Utils::GetInstallerTempDir(), base_);  // exists already
}

TEST_F(UtilFolders, CreateDirectoryTree) {
  const std::wstring deep = root_ + L"\\a\\b\\c";
  EXPECT_TRUE(Utils::CreateDirectoryTree(deep));
  EXPECT_TRUE(IsFolder(deep));
  EXPECT_TRUE(Utils::CreateDirectoryTree(deep));              // existing tree
  EXPECT_TRUE(Utils::CreateDirectoryTree(root_ + L"\\a\\"));  // trailing backslash
  // A drive root already exists and counts as success.
  EXPECT_TRUE(Utils::CreateDirectoryTree(L"C:\\"));

  // 261 units fail at once; 260 are attempted.
  std::wstring tooLong = root_ + L"\\";
  // Padded to exactly 261 characters, one more than the length that is still attempted.
  tooLong.append(261 - tooLong.size(), L'x');
  ASSERT_EQ(tooLong.size(), 261u);
  EXPECT_FALSE(Utils::CreateDirectoryTree(tooLong));
  EXPECT_FALSE(IsFolder(root_ + L"\\x"));

  // A file in the way makes creation fail.
  const std::wstring file = root_ + L"\\a\\file";
  // A regular file where a folder should be.
  Utils::ScopedHandle h(::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(h.IsValid());
  // The handle is closed before the attempt, so the file is not held open.
  h.Reset();
  EXPECT_FALSE(Utils::CreateDirectoryTree(file + L"\\sub"));
  ::DeleteFileW(file.c_str());
}

TEST(UtilProductRegistry, RoundTrip) {
  const std::wstring name = L"UtilTestValue_" + std::to_wstring(::GetCurrentProcessId());
  DWORD type = 0;
  std::wstring text = L"unchanged";
  // A missing value reads false and leaves the output string unchanged.
  EXPECT_FALSE(Utils::ReadProductRegValue(name, type, text));
  EXPECT_EQ(text, L"unchanged");

  ASSERT_TRUE(Utils::WriteProductRegValue(name, L"C:\\Program Files\\Quillon \u5B89\u88C5"));
  EXPECT_TRUE(Utils::ReadProductRegValue(name, type, text));
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(text, L"C:\\Program Files\\Quillon \u5B89\u88C5");

  // An empty string is stored and read back as a present value, not as a missing one.
  ASSERT_TRUE(Utils::WriteProductRegValue(name, L""));
  EXPECT_TRUE(Utils::ReadProductRegValue(name, type, text));
  EXPECT_EQ(text, L"");

  Utils::ScopedRegKey key;
  ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Korvelsoft\\Quillon", 0, KEY_SET_VALUE,
                            key.Put()),
            ERROR_SUCCESS);
  // Deleting the value directly from the product key under HKCU; the deletion's success shows the
  // writes landed there.
  EXPECT_EQ(::RegDeleteValueW(key.Get(), name.c_str()), ERROR_SUCCESS);
}

TEST(UtilElapsedTimer, UsesTickDifferenceAcrossWrap) {
  FakeSystemFacts facts;
  Utils::ScopedSystemFacts scoped(facts);
  Utils::ElapsedTimer timer;
  EXPECT_FALSE(timer.IsRunning());
  facts.tick = 5000;
  // Seconds is 0 while the timer is not running, whatever the tick.
  EXPECT_EQ(timer.Seconds(), 0.0f);

  timer.Start();
  EXPECT_TRUE(timer.IsRunning());
  facts.tick = 6500;
  EXPECT_FLOAT_EQ(timer.Seconds(), 1.5f);

  // 0xFFFFFC18 is 2^32 minus 1000, so the unsigned difference to 2000 wraps to 3000 ms, which is
  // 3.0 s.
  facts.tick = 0xFFFFFC18u;  // 1 s before the wrap
  timer.Start();
  facts.tick = 2000;  // 3 s later, after the wrap
  EXPECT_FLOAT_EQ(timer.Seconds(), 3.0f);

  timer.Stop();
  EXPECT_FALSE(timer.IsRunning());
  // Stop returns the timer to not running, so Seconds reads 0 again.
  EXPECT_EQ(timer.Seconds(), 0.0f);
}

TEST(UtilElapsedTimer, RealTicks) {
  Utils::ElapsedTimer timer;
  timer.Start();
  ::Sleep(50);
  EXPECT_GT(timer.Seconds(), 0.0f);
  EXPECT_LT(timer.Seconds(), 30.0f);
}

TEST(UtilAccounts, RealAnswersAreConsistent) {
  std::wstring user;
  if (Utils::GetActiveConsoleUserName(user)) {
    EXPECT_FALSE(user.empty());
    // Only the calls are checked to return; their answers depend on the machine.
    Utils::IsAccountAdmin(user);  // must not fail visibly
  }
  EXPECT_FALSE(Utils::IsAccountAdmin(L"no-such-user-92482B06"));
  Utils::IsUserInAdminGroup();
  Utils::IsWow64();
}

// The 32-bit build's rule over the system's answers.
TEST(UtilWow64, RuleFromTheSystemsAnswers) {
  // Traced from the table: a successful call's answer decides, even against an x64 processor.
  // Without IsWow64Process the answer is false. When the call fails, x64, Itanium and the value
  // 12, labelled ARM64, give true, and x86 gives false.
  struct Case {
    const char* name;
    bool found, succeeded, answer;
    uint16_t architecture;
    bool wow64;
  } cases[] = {
      {"64-bit Windows", true, true, true, 0, true},
      {"32-bit Windows", true, true, false, 0, false},
      {"the call's answer wins", true, true, false, PROCESSOR_ARCHITECTURE_AMD64, false},
      {"no IsWow64Process: older than any 64-bit Windows", false, false, false,
       PROCESSOR_ARCHITECTURE_AMD64, false},
      {"call failed, x64 processor", true, false, false, PROCESSOR_ARCHITECTURE_AMD64, true},
      {"call failed, Itanium", true, false, false, PROCESSOR_ARCHITECTURE_IA64, true},
      {"call failed, ARM64", true, false, false, 12, true},
      {"call failed, x86 processor", true, false, false, PROCESSOR_ARCHITECTURE_INTEL, false},
  };
  for (const Case& c : cases) {
    Utils::Wow64Evidence evidence;
    evidence.callFound = c.found;
    evidence.callSucceeded = c.succeeded;
    evidence.callAnswer = c.answer;
    evidence.nativeArchitecture = c.architecture;
    EXPECT_EQ(c.wow64, Utils::Wow64FromEvidence(evidence)) << c.name;
  }
}

// The real answer agrees with the system's own signs of a 64-bit Windows: a
// folder for 32-bit programs apart (the emulated 32-bit bed has none), and
// for a 32-bit process the variable Windows sets in every WOW64 process. The
// probe follows the facts in force for both answers.
TEST(UtilWow64, RealAnswerAgreesWithTheSystemAndTheSeam) {
  const bool wow64 = Utils::WindowsSystemFacts().IsWow64();
  // ProgramFiles(x86) is set only on 64-bit Windows, and PROCESSOR_ARCHITEW6432 is set in a 32-bit
  // process under WOW64.
  EXPECT_EQ(wow64, ::GetEnvironmentVariableW(L"ProgramFiles(x86)", nullptr, 0) > 0);
#ifndef _WIN64
  EXPECT_EQ(wow64, ::GetEnvironmentVariableW(L"PROCESSOR_ARCHITEW6432", nullptr, 0) > 0);
#endif
  EXPECT_EQ(wow64, Utils::IsWow64());
  for (const bool answer : {true, false}) {
    // With facts installed, IsWow64 returns the answer those facts were built with, for both
    // values.
    FakeSystemFacts facts(10, 0, answer);
    Utils::ScopedSystemFacts scoped(facts);
    EXPECT_EQ(answer, Utils::IsWow64());
  }
}

// Counts WM_APP messages into the int whose address the window keeps in GWLP_USERDATA.
LRESULT CALLBACK CountingProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_APP) {
    ++*reinterpret_cast<int*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    return 0;
  }
  return ::DefWindowProcW(window, message, w, l);
}

class UtilMessagePump : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSW wc{};
    wc.lpfnWndProc = CountingProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QuillonUtilPumpTest";
    ::RegisterClassW(&wc);
    // A message-only window: it receives posted messages without being shown.
    window_ = ::CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                wc.hInstance, nullptr);
    ASSERT_NE(window_, nullptr);
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&count_));
  }
  void TearDown() override {
    if (window_ && ::IsWindow(window_)) ::DestroyWindow(window_);
  }
  HWND window_ = nullptr;
  int count_ = 0;
};

TEST_F(UtilMessagePump, DispatchesAndReturnsWithinItsTime) {
  ::PostMessageW(window_, WM_APP, 0, 0);
  ::PostMessageW(window_, WM_APP, 0, 0);
  const DWORD start = ::GetTickCount();
  // Both posted messages must be dispatched before the pump returns true.
  EXPECT_TRUE(Utils::PumpMessagesBriefly(window_));
  EXPECT_EQ(count_, 2);
  // Without further messages the pump still ends after its 100 ms.
  EXPECT_LT(::GetTickCount() - start, 2000u);
}

TEST_F(UtilMessagePump, QuitIsPostedAgain) {
  ::PostQuitMessage(17);
  // On WM_QUIT the pump returns false and posts the quit again with its exit code, so 17 is found
  // in the queue afterwards.
  EXPECT_FALSE(Utils::PumpMessagesBriefly(window_));
  MSG msg;
  ASSERT_TRUE(::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 17u);
}

TEST_F(UtilMessagePump, GoneWindowStops) {
  ::DestroyWindow(window_);
  // A destroyed window makes the pump return false.
  EXPECT_FALSE(Utils::PumpMessagesBriefly(window_));
}

}  // namespace
