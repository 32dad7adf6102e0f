#include "install/download_installer.h"

#include <tlhelp32.h>

#include "download/downloader_factory.h"
#include "download/resume_record.h"
#include "install/staging_folder.h"
#include "util/held_file.h"
#include "util/log.h"
#include "util/package_signature.h"
#include "util/system_probes.h"
#include "util/thread.h"

namespace {

constexpr DWORD kProcessPollMs = 100;
// A program's file may stay locked for a moment after its process has ended.
constexpr int kDeleteAttempts = 30;
constexpr DWORD kDeletePauseMs = 100;

bool FileExists(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// True when no file is left. A stop request (when given) ends the retries.
bool DeleteFileWhenFree(const std::wstring& path, const Utils::StopToken* stop = nullptr) {
  if (path.empty()) return true;
  for (int attempt = 0;; ++attempt) {
    if (::DeleteFileW(path.c_str())) return true;
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
    if (attempt + 1 >= kDeleteAttempts) return false;
    if (stop) {
      if (stop->WaitFor(kDeletePauseMs)) return false;
    } else {
      ::Sleep(kDeletePauseMs);
    }
  }
}

std::wstring FolderOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

}  // namespace

const wchar_t kUninstallerRefusedText[] = L"旧版本卸载程序签名校验失败，未运行";
const wchar_t kNoStagingFolderText[] = L"无法创建受保护的安装包文件夹";

CDownloadInstaller::CDownloadInstaller(InstallerEvent windowCallback, InstallRequest request)
    : m_WindowCallback(std::move(windowCallback)),
      m_Request(std::move(request)),
      m_Staging(install::ExpectedStagingFolder(m_Request.installFolder)) {}

CDownloadInstaller::~CDownloadInstaller() { Stop(); }

void CDownloadInstaller::Configure(const InstallRequest& request) {
  m_Request = request;
  m_Staging = install::ExpectedStagingFolder(m_Request.installFolder);
}

std::wstring CDownloadInstaller::GetStagingFolder() const { return m_Staging; }

std::wstring CDownloadInstaller::GetPackagePath() const {
  return m_Staging + L"\\__Package_Quillon.exe";
}

std::wstring CDownloadInstaller::GetUninstallerCopyPath() const {
  return m_Staging + L"\\Quillon_un_asa.exe";
}

DWORD CDownloadInstaller::FindProcessId(const std::wstring& name) {
  Utils::ScopedHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  if (!::Process32FirstW(snapshot.Get(), &entry)) return 0;
  // The first entry is the system's idle process.
  while (::Process32NextW(snapshot.Get(), &entry)) {
    // File names match without regard to case, as Windows compares them.
    if (::CompareStringOrdinal(entry.szExeFile, -1, name.c_str(), -1, TRUE) == CSTR_EQUAL)
      return entry.th32ProcessID;
  }
  return 0;
}

CDownloader* CDownloadInstaller::DownloaderForTesting() {
  std::lock_guard<std::mutex> guard(m_Lock);
  return m_Downloader.get();
}

CDownloader* CDownloadInstaller::Downloader() {
  std::lock_guard<std::mutex> guard(m_Lock);
  return m_Stop.StopRequested() ? nullptr : m_Downloader.get();
}

CInstaller* CDownloadInstaller::Installer() {
  std::lock_guard<std::mutex> guard(m_Lock);
  return m_Stop.StopRequested() ? nullptr : m_Installer.get();
}

void CDownloadInstaller::Start() {
  // A second Start never reuses a finished worker: with the system URL
  // download nothing would ever happen again.
  StopWorkers();
  m_Stop.Reset();

  const InstallRequest& request = m_Request;
  // Everything that will run elevated is kept where only administrators can
  // write; without such a folder nothing is downloaded.
  m_Staging = install::PrepareStagingFolder(request.installFolder);
  if (m_Staging.empty()) {
    m_Staging = install::ExpectedStagingFolder(request.installFolder);
    Forward(DL_CODE_FAIL, 6.0, kNoStagingFolderText);
    return;
  }
  const std::wstring packagePath = GetPackagePath();
  DEBUG_LOG(L"DL_TYPE=%d\r\n", request.downloadType);
  std::unique_ptr<CDownloader> downloader(CreateDownloader(
      request.downloadType, DownloadSettings{request.curlAvailable},
      [this](int code, double value, const wchar_t* text) { OnDownloadEvent(code, value, text); },
      request.url, packagePath));
  auto installer = std::make_unique<CInstaller>(
      [this](int code, double value, const wchar_t* text) { OnInstallEvent(code, value, text); },
      L"\"" + packagePath + L"\"", request.installFolder, request.quickLaunch,
      request.desktopShortcut, request.adminAct);
  installer->SetAuthorizationAct(request.authorizationAct);
  installer->SetInstallLanguage(request.installLanguage);
  installer->SetExtraSwitches(request.extraSwitches);

  const bool removeOld =
      !request.oldUninstallerPath.empty() && FileExists(request.oldUninstallerPath);
  CDownloader* downloaderToStart = downloader.get();
  {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Downloader = std::move(downloader);
    m_Installer = std::move(installer);
    m_PackagePath = packagePath;
    m_UninstallCopy.clear();
  }

  if (!removeOld) {
    downloaderToStart->Start();
    return;
  }
  // The product may run for hours, and an uninstaller copy left by the last
  // run may stay locked for a while: that work has a worker of its own, so
  // the UI thread that called Start keeps answering messages.
  m_Preparation = std::make_unique<Utils::Thread>(nullptr, L"UninstallPrep",
                                                  [this](void*) { PrepareAndUninstall(); });
  if (!m_Preparation->Resume()) {
    DEBUG_LOG_LINE(L"cannot start the removal of the old installation");
    m_Preparation.reset();
    OnUninstallEvent(UNIST_CODE_FAIL, 2.0, L"");
  }
}

void CDownloadInstaller::PrepareAndUninstall() {
  if (m_Request.insNew) {
    while (FindProcessId(L"Tessaro.exe") != 0) {
      if (m_Stop.WaitFor(kProcessPollMs)) return;
    }
  }
  const std::wstring& oldUninstaller = m_Request.oldUninstallerPath;
  std::wstring copy = GetUninstallerCopyPath();
  Utils::HeldFile held;
  // A copy left by an earlier run must never be what runs: when it cannot
  // be replaced, the runner gets no path and reports 5004.
  if (!DeleteFileWhenFree(copy, &m_Stop) ||
      !::CopyFileW(oldUninstaller.c_str(), copy.c_str(), FALSE) ||
      !(held = Utils::HeldFile::Open(copy))) {
    DEBUG_LOG_LINE(L"cannot copy the uninstaller to %s", copy.c_str());
    ::DeleteFileW(copy.c_str());
    copy.clear();
  } else if (!Utils::CheckPublisherSignature(copy, held.Handle(), L"uninstaller")) {
    // Its path came from HKCU, which every process of the user can write:
    // unsigned, it is not run elevated. The package installs over the old
    // version instead.
    held.Release();
    DeleteFileWhenFree(copy);
    DEBUG_LOG_LINE(
        L"old uninstaller %s not run: its signature is refused; the package installs "
        L"over the old version",
        oldUninstaller.c_str());
    if (m_Stop.StopRequested()) return;
    Forward(DL_CODE_MD5, static_cast<double>(UNIST_CODE_FAIL), kUninstallerRefusedText);
    if (Installer()) {
      if (CDownloader* downloader = Downloader()) downloader->Start();
    }
    return;
  }
  auto uninstaller = std::make_unique<CUnInstaller>(
      [this](int code, double value, const wchar_t* text) { OnUninstallEvent(code, value, text); },
      copy, FolderOf(oldUninstaller));
  CUnInstaller* uninstallerToRun = uninstaller.get();
  {
    std::lock_guard<std::mutex> guard(m_Lock);
    if (m_Stop.StopRequested()) {
      held.Release();
      if (!copy.empty()) ::DeleteFileW(copy.c_str());
      return;
    }
    m_Uninstaller = std::move(uninstaller);
    m_UninstallCopy = copy;
  }
  // StopWorkers joins this thread before it stops the uninstaller.
  uninstallerToRun->Run(std::move(held));
}

void CDownloadInstaller::Stop(DWORD childGraceMs) { StopWorkers(childGraceMs); }

void CDownloadInstaller::StopWorkers(DWORD childGraceMs) {
  m_Stop.RequestStop();
  // The preparation starts the uninstaller: joined first.
  m_Preparation.reset();
  CUnInstaller* uninstaller;
  CDownloader* downloader;
  CInstaller* installer;
  {
    std::lock_guard<std::mutex> guard(m_Lock);
    uninstaller = m_Uninstaller.get();
    downloader = m_Downloader.get();
    installer = m_Installer.get();
  }
  // Each worker may start the next one (the uninstaller the download, the
  // download the package) until it is stopped: stopped in that order, every
  // worker has been joined before anything is deleted.
  if (uninstaller) uninstaller->Stop(childGraceMs);
  if (downloader) downloader->Stop();
  if (installer) installer->Stop(childGraceMs);
  std::unique_ptr<CDownloader> oldDownloader;
  std::unique_ptr<CInstaller> oldInstaller;
  std::unique_ptr<CUnInstaller> oldUninstaller;
  {
    std::lock_guard<std::mutex> guard(m_Lock);
    oldDownloader = std::move(m_Downloader);
    oldInstaller = std::move(m_Installer);
    oldUninstaller = std::move(m_Uninstaller);
  }
  oldDownloader.reset();
  oldInstaller.reset();
  oldUninstaller.reset();
  // A package whose job the grace period ended is not left behind in the
  // staging folder; one left running keeps its file (it is in use).
  if (m_PackageHandedOver.exchange(false) &&
      childGraceMs != install::ConsoleRunner::kLeaveChildRunning) {
    DeleteRunPackage();
  }
}

void CDownloadInstaller::DeleteRunPackage() {
  std::wstring package;
  {
    std::lock_guard<std::mutex> guard(m_Lock);
    package = m_PackagePath;
  }
  if (package.empty()) return;
  if (!DeleteFileWhenFree(package)) DEBUG_LOG_LINE(L"cannot delete %s", package.c_str());
  // Nothing of the download is kept once the package has run.
  download::DiscardKeptDownload(package);
  install::RemoveStagingFolderIfEmpty(FolderOf(package));
}

void CDownloadInstaller::Forward(int code, double value, const wchar_t* text) {
  if (m_WindowCallback) m_WindowCallback(code, value, text ? text : L"");
}

void CDownloadInstaller::OnDownloadEvent(int code, double value, const wchar_t* text) {
  Forward(code, value, text);
  switch (code) {
    case DL_CODE_START:
      DEBUG_LOG(L"DL_CODE_START\r\n");
      Utils::CreateDirectoryTree(m_Request.installFolder);
      break;
    case DL_CODE_PROGRESS:
      DEBUG_LOG(L"DL_CODE_PROGRESS\r\n");
      break;
    case DL_CODE_SUCCESS: {
      DEBUG_LOG(L"DOWNLOAD_SUCCESS\r\n");
      // On the downloader's worker, which kept the verified package held.
      CDownloader* downloader = Downloader();
      Utils::HeldFile package = downloader ? downloader->TakeVerifiedPackage() : Utils::HeldFile();
      if (CInstaller* installer = Installer()) {
        m_PackageHandedOver = true;
        installer->Run(std::move(package));
      }
      DEBUG_LOG(L"DL_CODE_SUCCESS\r\n");
      break;
    }
    case DL_CODE_FAIL: {
      std::wstring package;
      {
        std::lock_guard<std::mutex> guard(m_Lock);
        package = m_PackagePath;
      }
      DeleteFileWhenFree(package);
      // The downloaders leave nothing to resume after a failure; this also
      // covers files of another download type.
      download::DiscardKeptDownload(package);
      install::RemoveStagingFolderIfEmpty(FolderOf(package));
      DEBUG_LOG(L"DL_CODE_FAIL\r\n");
      break;
    }
    case DL_CODE_RETRY:
      DEBUG_LOG(L"DL_CODE_RETRY\r\n");
      // On the downloader's own worker: the downloader lets it end and
      // starts the next attempt on a new one.
      if (CDownloader* downloader = Downloader()) downloader->Start();
      break;
    default:
      break;
  }
}

void CDownloadInstaller::OnUninstallEvent(int code, double value, const wchar_t* text) {
  Forward(code, value, text);
  if (code == UNIST_CODE_PROGRESS) {
    DEBUG_LOG(L"UNIST_CODE_PROGRESS\r\n");
    return;
  }
  if (code != UNIST_CODE_SUCCESS && code != UNIST_CODE_FAIL && code != UNIST_CODE_ERROR) return;
  // Final: the uninstaller has ended, so its copy can go.
  std::wstring copy;
  {
    std::lock_guard<std::mutex> guard(m_Lock);
    copy = m_UninstallCopy;
  }
  DeleteFileWhenFree(copy);
  if (code == UNIST_CODE_SUCCESS) {
    DEBUG_LOG(L"UNIST_CODE_SUCCESS\r\n");
    if (Installer()) {
      if (CDownloader* downloader = Downloader()) downloader->Start();
    }
  } else if (code == UNIST_CODE_FAIL) {
    DEBUG_LOG(L"UNIST_CODE_FAIL\r\n");
  } else {
    DEBUG_LOG(L"UNIST_CODE_ERROR\r\n");
  }
}

void CDownloadInstaller::OnInstallEvent(int code, double value, const wchar_t* text) {
  Forward(code, value, text);
  switch (code) {
    case IST_CODE_START:
      DEBUG_LOG(L"IST_CODE_START\r\n");
      break;
    case IST_CODE_PROGRESS:
      DEBUG_LOG(L"IST_CODE_PROGRESS\r\n");
      break;
    case IST_CODE_SUCCESS:
    case IST_CODE_FAIL: {
      // The package has ended before its final event: its file can go.
      m_PackageHandedOver = false;
      DeleteRunPackage();
      DEBUG_LOG(code == IST_CODE_SUCCESS ? L"INSTALL_SUCCESS\r\n" : L"IST_CODE_FAIL\r\n");
      break;
    }
    default:
      break;
  }
}
