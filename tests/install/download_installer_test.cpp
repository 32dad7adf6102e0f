// CDownloadInstaller end to end: the stand-in package is served by the
// loopback test server, downloaded into the staging folder, run, and deleted;
// an old installation is removed first through the stand-in uninstaller. The
// install folder and the temporary folder (TMP) are private to each test and
// have names outside the ANSI code page; so is the staging folder, whose name
// follows the install folder.

#include "install/download_installer.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <curl/curl.h>

#include <atomic>
#include <cctype>
#include <future>
#include <memory>
#include <thread>
#include <typeinfo>

#include "download/curl_downloader.h"
#include "download/mt_curl_downloader.h"
#include "download/win_downloader.h"
#include "install/console_runner.h"
#include "install/staging_folder.h"
#include "tests/install/install_test_support.h"
#include "util/log_file.h"
#include "util/package_signature.h"
#include "tests/server/test_server_client.h"
#include "tests/support/server_path.h"

namespace {

using namespace insttest;

const bool kCurlReady = curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK;

std::wstring Widen(const std::string& text) {
  return std::wstring(text.begin(), text.end());  // URLs here are ASCII
}

using quillon_test::ServerPath;

// The stand-in program as a package of 1.5 MiB (the downloaders refuse
// packages below 1 MiB) under a path whose parent segment is its MD5.
std::wstring ServePackage(const std::string& leaf = "{md5}/pkg.exe") {
  const std::string path = ServerPath(leaf);
  const std::string md5 = TestServer::Get().AddFile(path, UnixPath(StandinPath()), 1572864);
  std::string real = path;
  const size_t at = real.find("{md5}");
  if (at != std::string::npos) real.replace(at, 5, md5);
  return Widen(TestServer::Get().HttpBase() + real);
}

struct Fixture {
  quillon_test::TempDir temp;
  std::wstring tmp = temp.Path() + L"用户 Zoë\\Temp";
  std::wstring folder = temp.Path() + L"用户 Zoë\\Apps\\Quillon";
  std::wstring oldFolder = temp.Path() + L"用户 Zoë\\Old\\Quillon";
  InstallRequest request = Request();
  std::unique_ptr<ScopedEnv> tmpEnv;
  EventRecorder events;
  std::unique_ptr<CDownloadInstaller> orchestrator;

  Fixture() {
    MakeFolders(tmp);
    tmpEnv = std::make_unique<ScopedEnv>(L"TMP", tmp);
    orchestrator = std::make_unique<CDownloadInstaller>(events.Callback());
  }

  // The window's request: a desktop shortcut, no quick launch, zh-CN.
  InstallRequest Request() const {
    InstallRequest r;
    r.installFolder = folder;
    r.desktopShortcut = true;
    r.quickLaunch = false;
    r.adminAct = true;
    r.authorizationAct = true;
    r.installLanguage = L"zh-CN";
    r.downloadType = 1;
    return r;
  }

  void MakeOldInstallation() {
    ASSERT_TRUE(CopyStandin(oldFolder + L"\\Tessaro.exe"));
    ASSERT_TRUE(CopyStandin(oldFolder + L"\\uninst.ep"));
  }

  void Start(const std::wstring& url, const std::wstring& oldUninstaller = L"") {
    request.url = url;
    request.oldInstallFolder = FolderOfOld(oldUninstaller);
    request.oldUninstallerPath = oldUninstaller;
    orchestrator->Configure(request);
    orchestrator->Start();
  }

  static std::wstring FolderOfOld(const std::wstring& path) {
    return path.empty() ? path : path.substr(0, path.rfind(L'\\'));
  }

  bool WaitForFinal() {
    const bool ended = events.WaitForCode({2003, 2004, 1004, 5004, 5005}, 90s);
    std::this_thread::sleep_for(300ms);  // nothing may follow
    return ended;
  }
};

TEST(DownloadInstallerTest, WithoutAnOldInstallationDownloadsInstallsAndDeletesThePackage) {
  Fixture f;
  f.Start(ServePackage());
  ASSERT_TRUE(f.WaitForFinal());

  EXPECT_EQ((std::vector<int>{1001, 1003, 2001, 3000, 3001, 3003, 3005, 2003}), f.events.Codes());
  EXPECT_EQ(f.folder + L"\r", f.events.Find(3000).text);
  EXPECT_FALSE(Exists(f.orchestrator->GetPackagePath()));
  EXPECT_TRUE(NothingOfTheDownloadLeft(f.orchestrator->GetPackagePath()));
  EXPECT_TRUE(Exists(f.folder + L"\\Tessaro.exe"));
  // Staged outside the install folder, in a folder that is gone once nothing
  // is left to resume.
  EXPECT_EQ(install::ExpectedStagingFolder(f.folder) + L"\\__Package_Quillon.exe",
            f.orchestrator->GetPackagePath());
  EXPECT_EQ(std::wstring::npos, f.orchestrator->GetPackagePath().find(f.folder));
  EXPECT_FALSE(Exists(f.orchestrator->GetStagingFolder()));
}

TEST(DownloadInstallerTest, WithAnOldInstallationUninstallsFirst) {
  Fixture f;
  f.MakeOldInstallation();
  const std::wstring log = f.temp.Path() + L"standin.log";
  ScopedEnv logEnv(L"QUILLON_STANDIN_LOG", log);
  f.Start(ServePackage(), f.oldFolder + L"\\uninst.ep");
  ASSERT_TRUE(f.WaitForFinal());

  const std::vector<Event> events = f.events.Events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(5002, events.front().code);
  EXPECT_EQ((std::vector<int>{5003, 1001, 1003, 2001, 3000, 3001, 3003, 3005, 2003}),
            f.events.Codes());
  EXPECT_FALSE(Exists(f.oldFolder + L"\\Tessaro.exe"));
  EXPECT_FALSE(Exists(f.orchestrator->GetUninstallerCopyPath()));
  EXPECT_FALSE(Exists(f.orchestrator->GetPackagePath()));
  EXPECT_TRUE(Exists(f.folder + L"\\uninst.ep"));

  const std::vector<StandinStart> starts = ReadStandinLog(log);
  ASSERT_EQ(2u, starts.size());
  EXPECT_EQ(L"uninstaller", starts[0].role);
  EXPECT_EQ(f.orchestrator->GetUninstallerCopyPath(), starts[0].program);
  EXPECT_EQ(install::ExpectedStagingFolder(f.folder) + L"\\Quillon_un_asa.exe", starts[0].program);
  EXPECT_EQ(L"package", starts[1].role);
  EXPECT_EQ(f.orchestrator->GetPackagePath(), starts[1].program);
}

TEST(DownloadInstallerTest, NoDownloadAfterAFailedUninstallation) {
  struct Case {
    const char* name;
    const wchar_t* scenario;
    bool blockedCopy;  // a folder stands where the copy goes: no copy
    int final;
  } cases[] = {
      {"5005", L"out:Error=locked\\r\\n", false, 5005},
      {"5004", L"", true, 5004},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.MakeOldInstallation();
    ScopedEnv scenario(L"QUILLON_STANDIN_UNINSTALL", c.scenario);
    const std::wstring staging = install::PrepareStagingFolder(f.folder);
    ASSERT_FALSE(staging.empty());
    const std::wstring blocker = staging + L"\\Quillon_un_asa.exe";
    if (c.blockedCopy) ASSERT_TRUE(::CreateDirectoryW(blocker.c_str(), nullptr));
    const std::wstring url = ServePackage();
    f.Start(url, f.oldFolder + L"\\uninst.ep");
    ASSERT_TRUE(f.WaitForFinal());
    if (c.blockedCopy) ::RemoveDirectoryW(blocker.c_str());
    EXPECT_EQ(std::vector<int>{c.final}, f.events.Codes());
    if (c.blockedCopy) {
      EXPECT_EQ((Event{5004, 1.0, L"可执行卸载文件不存在"}), f.events.Events().back());
    }
    const std::string path =
        std::string(url.begin(), url.end()).substr(TestServer::Get().HttpBase().size());
    EXPECT_TRUE(TestServer::Get().Log(path).empty());
    EXPECT_TRUE(Exists(f.oldFolder + L"\\Tessaro.exe") || c.final == 5005);
  }
}

TEST(DownloadInstallerTest, StaleUninstallerCopyIsNeverRun) {
  Fixture f;
  f.MakeOldInstallation();
  // The old installation's uninstaller cannot be read: the copy fails, and a
  // copy from an earlier run must not run in its place.
  ASSERT_FALSE(install::PrepareStagingFolder(f.folder).empty());
  f.orchestrator->Configure(f.request);
  const std::wstring copy = f.orchestrator->GetUninstallerCopyPath();
  ASSERT_TRUE(CopyStandin(copy));
  Utils::ScopedHandle lock(::CreateFileW((f.oldFolder + L"\\uninst.ep").c_str(), GENERIC_READ, 0,
                                         nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(lock);
  f.Start(ServePackage(), f.oldFolder + L"\\uninst.ep");
  ASSERT_TRUE(f.WaitForFinal());
  EXPECT_EQ((std::vector<Event>{{5004, 1.0, L"可执行卸载文件不存在"}}), f.events.Events());
  EXPECT_FALSE(Exists(copy));
}

// The program path that starts a command line ("path" ...).
std::wstring ProgramOf(const std::wstring& commandLine) {
  if (commandLine.empty() || commandLine[0] != L'"') return std::wstring();
  return commandLine.substr(1, commandLine.find(L'"', 1) - 1);
}

// Between the check and the start (the test seam pauses there), neither the
// uninstaller copy nor the package can be written, replaced, renamed or
// deleted; both can be read.
TEST(DownloadInstallerTest, WhatRunsIsHeldFromItsCheckUntilItStarts) {
  Fixture f;
  f.MakeOldInstallation();
  struct Attempt {
    std::wstring program;
    DWORD write, remove, read;
    BOOL renamed;
  };
  std::mutex lock;
  std::vector<Attempt> attempts;
  install::SetBeforeChildStartForTesting([&](const std::wstring& commandLine) {
    const std::wstring program = ProgramOf(commandLine);
    auto error = [&](DWORD access, DWORD share) -> DWORD {
      Utils::ScopedHandle file(
          ::CreateFileW(program.c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr));
      return file ? ERROR_SUCCESS : ::GetLastError();
    };
    const DWORD all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    Attempt attempt{program, error(GENERIC_WRITE, all), error(DELETE, all),
                    error(GENERIC_READ, FILE_SHARE_READ),
                    ::MoveFileExW(program.c_str(), (program + L".moved").c_str(), 0)};
    std::lock_guard<std::mutex> guard(lock);
    attempts.push_back(attempt);
  });
  struct Unhook {
    ~Unhook() { install::SetBeforeChildStartForTesting(nullptr); }
  } unhook;
  f.Start(ServePackage(), f.oldFolder + L"\\uninst.ep");
  ASSERT_TRUE(f.WaitForFinal());
  EXPECT_EQ(2003, f.events.Events().back().code);

  std::lock_guard<std::mutex> guard(lock);
  ASSERT_EQ(2u, attempts.size());
  EXPECT_EQ(f.orchestrator->GetUninstallerCopyPath(), attempts[0].program);
  EXPECT_EQ(f.orchestrator->GetPackagePath(), attempts[1].program);
  for (const Attempt& a : attempts) {
    SCOPED_TRACE(quillon_test::Utf8(a.program));
    EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), a.write);
    EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), a.remove);
    EXPECT_FALSE(a.renamed);
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), a.read);
  }
}

std::wstring UnsignedStandin() {
  return quillon_test::TestProgramDir() + L"..\\signing\\QuillonStandin-unsigned.exe";
}

// The old uninstaller's path comes from HKCU: unsigned, it never runs
// elevated, and the package installs over the old version. With the check
// off it runs as it always did.
TEST(DownloadInstallerTest, AnUnsignedOldUninstallerRunsOnlyWithTheCheckOff) {
  struct Case {
    const char* name;
    bool checkOff;
  } cases[] = {{"publisher pinned", false}, {"check off", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    ASSERT_TRUE(CopyStandin(f.oldFolder + L"\\Tessaro.exe"));
    ASSERT_TRUE(
        ::CopyFileW(UnsignedStandin().c_str(), (f.oldFolder + L"\\uninst.ep").c_str(), FALSE));
    const std::wstring standinLog = f.temp.Path() + L"standin.log";
    ScopedEnv logEnv(L"QUILLON_STANDIN_LOG", standinLog);
    const std::wstring supportLog = f.temp.Path() + L"setup.log";
    ASSERT_FALSE(Utils::StartLogFile(supportLog).empty());
    struct StopLog {
      ~StopLog() { Utils::StopLogFile(); }
    } stopLog;
    std::unique_ptr<Utils::ScopedPackagePublisher> off;
    if (c.checkOff) off = std::make_unique<Utils::ScopedPackagePublisher>(L"");

    f.Start(ServePackage(), f.oldFolder + L"\\uninst.ep");
    ASSERT_TRUE(f.WaitForFinal());
    Utils::StopLogFile();

    const std::vector<StandinStart> starts = ReadStandinLog(standinLog);
    const std::string log = quillon_test::ReadFileBytes(supportLog);
    EXPECT_EQ(2003, f.events.Events().back().code);
    EXPECT_FALSE(Exists(f.orchestrator->GetUninstallerCopyPath()));
    if (c.checkOff) {
      EXPECT_EQ((std::vector<int>{5003, 1001, 1003, 2001, 3000, 3001, 3003, 3005, 2003}),
                f.events.Codes());
      ASSERT_EQ(2u, starts.size());
      EXPECT_EQ(L"uninstaller", starts[0].role);
      EXPECT_FALSE(Exists(f.oldFolder + L"\\Tessaro.exe"));
      continue;
    }
    EXPECT_EQ((std::vector<int>{1006, 1001, 1003, 2001, 3000, 3001, 3003, 3005, 2003}),
              f.events.Codes());
    EXPECT_EQ((Event{1006, 5004.0, kUninstallerRefusedText}), f.events.Find(1006));
    ASSERT_EQ(1u, starts.size());
    EXPECT_EQ(L"package", starts[0].role);
    EXPECT_TRUE(Exists(f.oldFolder + L"\\Tessaro.exe"));  // not removed: installed over
    EXPECT_NE(std::string::npos, log.find("uninstaller signature refused: no signature")) << log;
    EXPECT_NE(std::string::npos, log.find("not run: its signature is refused")) << log;
  }
}

// Staged apart from the install folder, the package does not load a DLL
// planted there under a system DLL's name when it asks for it by bare name
// (tests/canaries shows that such a canary is loaded from a program's own
// folder).
TEST(DownloadInstallerTest, APackageDoesNotLoadADllPlantedInTheInstallFolder) {
  Fixture f;
  const std::wstring markers = f.temp.Path() + L"markers";
  MakeFolders(markers);
  MakeFolders(f.folder);
  const std::wstring canary = quillon_test::TestProgramDir() + L"canaries\\dlls\\version.dll";
  ASSERT_TRUE(::CopyFileW(canary.c_str(), (f.folder + L"\\version.dll").c_str(), FALSE));
  ScopedEnv markerEnv(L"QUILLON_CANARY_DIR", markers);
  // Wine prefers its own version.dll unless told to look for files first, as
  // Windows does: the children start with that order.
  ScopedEnv order(L"WINEDLLOVERRIDES", L"mscoree,mshtml=;version=n,b");
  ScopedEnv scenario(L"QUILLON_STANDIN_PACKAGE", L"load:version.dll|files|out:State=Success\\r\\n");
  f.Start(ServePackage());
  ASSERT_TRUE(f.WaitForFinal());
  EXPECT_EQ(2003, f.events.Events().back().code);
  EXPECT_FALSE(Exists(markers + L"\\version.dll.loaded"));
}

TEST(DownloadInstallerTest, RetryOnMd5MismatchThenFailureDeletesThePackage) {
  Fixture f;
  f.Start(ServePackage("0123456789abcdef0123456789abcdef/pkg.exe"));
  ASSERT_TRUE(f.WaitForFinal());
  EXPECT_EQ((std::vector<int>{1001, 1006, 1005, 1001, 1006, 1004}), f.events.Codes());
  EXPECT_FALSE(Exists(f.orchestrator->GetPackagePath()));
  EXPECT_TRUE(NothingOfTheDownloadLeft(f.orchestrator->GetPackagePath()));
}

TEST(DownloadInstallerTest, PackageFailureDeletesThePackage) {
  Fixture f;
  ScopedEnv scenario(L"QUILLON_STANDIN_PACKAGE",
                     L"out:Progress=0.5\\r\\n|out:Error=no space\\r\\n");
  f.Start(ServePackage());
  ASSERT_TRUE(f.WaitForFinal());
  EXPECT_EQ((std::vector<int>{1001, 1003, 2001, 2004}), f.events.Codes());
  EXPECT_EQ(L"no space\r", f.events.Find(2004).text);
  EXPECT_FALSE(Exists(f.orchestrator->GetPackagePath()));
}

TEST(DownloadInstallerTest, DownloadTypeSelectsTheDownloader) {
  struct Case {
    int type;
    const std::type_info& downloader;
  } cases[] = {{0, typeid(CCurlDownloader)}, {1, typeid(CCurlDownloader)},
               {2, typeid(CWinDownloader)},  {3, typeid(CMTCurlDownloader)},
               {4, typeid(CCurlDownloader)}, {-1, typeid(CCurlDownloader)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Fixture f;
    f.request.downloadType = c.type;
    f.Start(Widen(TestServer::Get().HttpBase() + ServerPath("missing.exe")));
    CDownloader* downloader = f.orchestrator->DownloaderForTesting();
    ASSERT_NE(nullptr, downloader);
    EXPECT_EQ(c.downloader, typeid(*downloader));
    f.orchestrator->Stop();
  }
}

// Closing the window stops the orchestrator in the middle of the download:
// what arrived stays for the next Start, which asks only for the rest, and
// nothing of it is left once the package has run.
TEST(DownloadInstallerTest, AStoppedDownloadResumesOnTheNextStart) {
  struct Case {
    int type;
    const wchar_t* dataSuffix;  // the file that holds the bytes
    bool toEnd;                 // a part request names its last byte
  };
  const Case cases[] = {{1, L".part", false}, {3, L"_0", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Fixture f;
    f.request.downloadType = c.type;
    const std::wstring url = ServePackage();
    const std::string path =
        std::string(url.begin(), url.end()).substr(TestServer::Get().HttpBase().size());
    TestServer::Get().Default(path, "method=GET&rate=300000");
    f.Start(url);
    const std::wstring data = f.orchestrator->GetPackagePath() + c.dataSuffix;
    auto sizeOf = [](const std::wstring& file) -> long long {
      WIN32_FILE_ATTRIBUTE_DATA info;
      if (!::GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &info)) return -1;
      return (static_cast<long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    };
    for (int i = 0; i < 300 && sizeOf(data) < 1048576; ++i) std::this_thread::sleep_for(50ms);
    f.orchestrator->Stop();
    TestServer::Get().Default(path, "");
    const long long kept = sizeOf(data);
    ASSERT_GE(kept, 1048576);
    EXPECT_TRUE(Exists(f.orchestrator->GetPackagePath() + L".resume"));
    const size_t before = TestServer::Get().Log(path).size();

    f.Start(url);
    ASSERT_TRUE(f.WaitForFinal());

    EXPECT_EQ(1, f.events.Count(2003));
    std::vector<std::string> log = TestServer::Get().Log(path);
    log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(before));
    std::vector<std::string> gets;
    for (const auto& line : log) {
      if (line.compare(0, 4, "GET ") == 0) gets.push_back(line);
    }
    // The stand-in is served whole (at least 1.5 MiB): below the split size,
    // type 3 fetches it as one part.
    const long long served = std::max<long long>(sizeOf(StandinPath()), 1572864);
    const std::string rangeEnd = c.toEnd ? std::to_string(served - 1) : "";
    EXPECT_EQ(
        std::vector<std::string>{"GET " + path + " bytes=" + std::to_string(kept) + "-" + rangeEnd},
        gets);
    EXPECT_FALSE(Exists(f.orchestrator->GetPackagePath()));
    EXPECT_TRUE(NothingOfTheDownloadLeft(f.orchestrator->GetPackagePath()));
  }
}

// A finished system URL download never runs again: the second Start must
// make a new one, which downloads and reports, and the package runs.
TEST(DownloadInstallerTest, SecondStartMakesNewWorkers) {
  Fixture f;
  f.request.downloadType = 2;  // a finished system URL download never runs again
  f.Start(Widen(TestServer::Get().HttpBase() + ServerPath("missing.exe")));
  ASSERT_TRUE(f.events.WaitForCode({1004}, 60s));

  // The second attempt really runs: it fetches the package, which a reused
  // finished system download never would, and reports to the end.
  const std::wstring url = ServePackage();
  f.Start(url);
  ASSERT_TRUE(f.events.WaitForCode({2003, 2004}, 60s));
  const std::string path =
      std::string(url.begin(), url.end()).substr(TestServer::Get().HttpBase().size());
  EXPECT_FALSE(TestServer::Get().Log(path).empty());
  EXPECT_EQ(1, f.events.Count(2003));
  EXPECT_EQ(2, f.events.Count(1001));
  // After the first download's failure: a new start, its success, the install.
  const std::vector<Event> all = f.events.Events();
  auto at = std::find_if(all.begin(), all.end(), [](const Event& e) { return e.code == 1004; });
  ASSERT_NE(all.end(), at);
  std::vector<int> second;
  for (++at; at != all.end(); ++at) {
    if (at->code == 1001 || at->code == 1003 || at->code == 2003) second.push_back(at->code);
  }
  EXPECT_EQ((std::vector<int>{1001, 1003, 2003}), second);
}

TEST(DownloadInstallerTest, DestructionStopsAndJoinsARunningPackage) {
  Fixture f;
  ScopedEnv scenario(L"QUILLON_STANDIN_PACKAGE", L"out:Progress=0.1\\n|hang");
  f.Start(ServePackage());
  ASSERT_TRUE(f.events.WaitFor([](const Event& e) { return e.code == 2002 && e.value > 0; }));
  const auto before = std::chrono::steady_clock::now();
  f.orchestrator.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
  const size_t count = f.events.Events().size();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(count, f.events.Events().size());
}

// The window's stop at exit ends a hung package's job after the grace
// period; its file does not stay behind in the staging folder.
TEST(DownloadInstallerTest, StopWithAGracePeriodEndsAHungPackageAndDeletesItsFile) {
  Fixture f;
  ScopedEnv scenario(L"QUILLON_STANDIN_PACKAGE", L"out:Progress=0.1\\n|hang");
  f.Start(ServePackage());
  ASSERT_TRUE(f.events.WaitFor([](const Event& e) { return e.code == 2002 && e.value > 0; }));
  const std::wstring package = f.orchestrator->GetPackagePath();
  ASSERT_TRUE(Exists(package));
  f.orchestrator->Stop(500);
  EXPECT_FALSE(Exists(package));
  EXPECT_TRUE(NothingOfTheDownloadLeft(package));
  EXPECT_FALSE(Exists(install::ExpectedStagingFolder(f.folder)));
}

// The product stand-in, running until End (or the end of the scope).
struct RunningProduct {
  Utils::ScopedHandle process;
  DWORD id = 0;

  explicit RunningProduct(const std::wstring& path) {
    if (!CopyStandin(path)) return;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    std::wstring commandLine = L"\"" + path + L"\"";
    if (!::CreateProcessW(path.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                          nullptr, &startup, &info)) {
      return;
    }
    process.Reset(info.hProcess);
    Utils::ScopedHandle thread(info.hThread);
    id = info.dwProcessId;
    for (int i = 0; i < 100 && CDownloadInstaller::FindProcessId(L"Tessaro.exe") == 0; ++i) {
      std::this_thread::sleep_for(50ms);
    }
  }
  ~RunningProduct() { End(); }

  void End() {
    if (!process) return;
    ::TerminateProcess(process.Get(), 0);
    ::WaitForSingleObject(process.Get(), INFINITE);
    process.Reset();
  }
};

// With insNew, the old installation is removed only once the product has
// ended, and the thread that called Start (the window's) goes on answering
// messages all the while.
TEST(DownloadInstallerTest, InsNewWaitsWhileTheProductRunsWithoutBlockingTheCaller) {
  Fixture f;
  f.MakeOldInstallation();
  f.request.insNew = true;
  // Started under another case of its name: Windows names it the same.
  RunningProduct product(f.temp.Path() + L"run\\tessaro.EXE");
  ASSERT_TRUE(product.process);
  EXPECT_EQ(product.id, CDownloadInstaller::FindProcessId(L"Tessaro.exe"));
  EXPECT_EQ(product.id, CDownloadInstaller::FindProcessId(L"TESSARO.exe"));
  EXPECT_EQ(0u, CDownloadInstaller::FindProcessId(L"Tessaro.ex"));

  // The window's thread: a message-only window, Start as StartInstall calls
  // it, then the message loop.
  const std::wstring url = ServePackage();
  std::promise<HWND> windowReady;
  std::atomic<DWORD> uiThreadId{0};
  std::thread ui([&] {
    uiThreadId = ::GetCurrentThreadId();
    HWND window = ::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    nullptr, nullptr);
    f.Start(url, f.oldFolder + L"\\uninst.ep");
    windowReady.set_value(window);
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) ::DispatchMessageW(&message);
    if (window) ::DestroyWindow(window);
  });
  std::future<HWND> ready = windowReady.get_future();
  const bool startReturned = ready.wait_for(10s) == std::future_status::ready;
  EXPECT_TRUE(startReturned) << "Start waited for the product";
  if (startReturned) {
    HWND window = ready.get();
    ASSERT_TRUE(window);
    DWORD_PTR answer = 0;
    EXPECT_NE(0, ::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &answer));
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(f.events.Events().empty());  // the product still runs
  }
  product.End();
  const bool ended = f.WaitForFinal();
  // The loop may not have started yet when Start never returned.
  while (!::PostThreadMessageW(uiThreadId, WM_QUIT, 0, 0)) std::this_thread::sleep_for(10ms);
  ui.join();
  ASSERT_TRUE(ended);
  EXPECT_EQ(5002, f.events.Events().front().code);
  EXPECT_EQ(2003, f.events.Events().back().code);
}

// Stopped while the product runs: the wait ends at once, and nothing runs.
TEST(DownloadInstallerTest, StopEndsTheWaitForTheProduct) {
  Fixture f;
  f.MakeOldInstallation();
  f.request.insNew = true;
  RunningProduct product(f.temp.Path() + L"run\\Tessaro.exe");
  ASSERT_TRUE(product.process);
  f.Start(ServePackage(), f.oldFolder + L"\\uninst.ep");
  const auto before = std::chrono::steady_clock::now();
  f.orchestrator->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
  product.End();
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(f.events.Events().empty());
  EXPECT_TRUE(Exists(f.oldFolder + L"\\Tessaro.exe"));
}

}  // namespace
