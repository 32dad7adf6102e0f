/*
 * Decides the default install folder and reads and writes the records an installation leaves:
 * registry values through the product key helpers, a settings file in the install folder and a
 * telemetry settings file in the product's data folder. LoadExistingInstall fills m_oldInstallDir
 * and m_oldUninstallEp, which GetDefaultInstallDir and IsOverrideDisabled then compare against, so
 * it is called first. WriteInstallRecords and WriteSettingsIni read m_installDir and m_uninstEp as
 * the window has set them. Folders are compared after NormalFolder makes them full paths, and
 * profile files that must hold text outside the ANSI code page are started as UTF-16.
 */
#include "install/install_records.h"

#include <windows.h>
#include <shlobj.h>

#include <clocale>
#include <cstdio>
#include <cwchar>

#include "util/system_probes.h"

namespace {

constexpr wchar_t kProductName[] = L"Quillon";
constexpr wchar_t kSettingsFile[] = L"set.ini";
constexpr wchar_t kTelemetryFile[] = L"ZUZurevivAzazudiza.ini";

// A path that names a folder counts as absent, so only a real uninstaller file makes the old
// installation count.
bool FileExists(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FolderExists(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring Environment(const wchar_t* name) {
  wchar_t buffer[32768];
  // The buffer is the largest size an environment value can have; a return of 0 (unset or empty)
  // or of at least 32768 (the size that would be needed) gives an empty text.
  const DWORD length = ::GetEnvironmentVariableW(name, buffer, 32768);
  return length > 0 && length < 32768 ? std::wstring(buffer, length) : std::wstring();
}

std::wstring ShellFolder(int csidl) {
  wchar_t path[MAX_PATH] = {};
  // Empty on failure, so a caller can try another folder, as GetDefaultInstallDir does.
  if (FAILED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path))) {
    return std::wstring();
  }
  return path;
}

// A folder in full, separators as backslashes, without a trailing one.
std::wstring NormalFolder(const std::wstring& folder) {
  std::wstring path = folder;
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  // With a size of 0 the call returns the size needed including the terminator, and the second
  // call returns the length without it, so length < size confirms the path was filled; on failure
  // the path keeps only its slash conversion. Trailing backslashes are then dropped down to three
  // characters, so "C:\" stays whole and "C:\Apps\" becomes "C:\Apps".
  const DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size > 0) {
    std::wstring full(size, L'\0');
    const DWORD length = ::GetFullPathNameW(path.c_str(), size, &full[0], nullptr);
    if (length > 0 && length < size) path.assign(full.c_str(), length);
  }
  while (path.size() > 3 && path.back() == L'\\') path.pop_back();
  return path;
}

// Both name the same folder (what a relative path of "." from one to the
// other means), compared as the file system does, without case.
bool SameFolder(const std::wstring& a, const std::wstring& b) {
  // An empty side never matches, so without an earlier installation IsOverrideDisabled is always
  // false.
  if (a.empty() || b.empty()) return false;
  const std::wstring left = NormalFolder(a);
  const std::wstring right = NormalFolder(b);
  return ::CompareStringOrdinal(left.c_str(), static_cast<int>(left.size()), right.c_str(),
                                static_cast<int>(right.size()), TRUE) == CSTR_EQUAL;
}

// A text the ANSI code page cannot hold.
bool OutsideAnsiCodePage(const std::wstring& text) {
  if (text.empty()) return false;
  // WC_NO_BEST_FIT_CHARS stops lookalike substitutions, so any character without an exact mapping
  // sets usedDefault; nothing is converted, only the size is asked for.
  BOOL usedDefault = FALSE;
  ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.c_str(), -1, nullptr, 0, nullptr,
                        &usedDefault);
  return usedDefault != FALSE;
}

// The profile functions write a file they create in the ANSI code page, in
// which such values would become "?": a new file that must hold one starts
// as UTF-16 (with its byte-order mark), which they then keep.
void PrepareProfileFile(const std::wstring& path, const std::wstring& values) {
  // A file that already exists keeps its encoding; CREATE_NEW fails if the file appeared
  // meanwhile, and then nothing is written.
  if (FileExists(path) || !OutsideAnsiCodePage(values)) return;
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  // The mark written as one wchar_t gives the bytes FF FE at the start of the file.
  const wchar_t mark = 0xFEFF;
  DWORD written = 0;
  ::WriteFile(file, &mark, sizeof(mark), &written, nullptr);
  ::CloseHandle(file);
}

// The C runtime's locale, set for the scope and put back afterwards.
class ScopedLocale {
 public:
  explicit ScopedLocale(const wchar_t* locale) {
    // The returned text is copied because a later _wsetlocale call may overwrite it; without it
    // the destructor restores nothing.
    const wchar_t* current = ::_wsetlocale(LC_ALL, nullptr);
    if (current) m_Previous = current;
    ::_wsetlocale(LC_ALL, locale);
  }
  ~ScopedLocale() {
    if (!m_Previous.empty()) ::_wsetlocale(LC_ALL, m_Previous.c_str());
  }
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;

 private:
  std::wstring m_Previous;
};

}  // namespace

namespace install {

std::wstring FormatUpdateTime(int year, int month, int day, int hour, int minute, int second) {
  wchar_t text[128];
  std::swprintf(text, 128, L"%d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
  return text;
}

std::wstring ProductFolderUnder(const std::wstring& parent) {
  std::wstring folder = parent;
  for (wchar_t& c : folder) {
    if (c == L'/') c = L'\\';
  }
  if (folder.empty() || folder.back() != L'\\') folder += L'\\';
  return folder + kProductName;
}

}  // namespace install

void CInstallRecords::LoadExistingInstall() {
  m_oldInstallDir.clear();
  m_oldUninstallEp.clear();
  DWORD type = 0;
  // A failed read may leave partial text behind, so the field is cleared.
  if (!Utils::ReadProductRegValue(L"InstallPath", type, m_oldInstallDir)) m_oldInstallDir.clear();
  if (!Utils::ReadProductRegValue(L"UnInstallEp", type, m_oldUninstallEp)) {
    m_oldUninstallEp.clear();
  }
  if (m_oldUninstallEp.empty() && !m_oldInstallDir.empty()) {
    m_oldUninstallEp = m_oldInstallDir + L"\\uninst.ep";
  }
}

std::wstring CInstallRecords::GetDefaultInstallDir() {
  std::wstring user;
  // Both flags are set on every call, also when the old folder is returned below.
  m_adminAct = Utils::GetActiveConsoleUserName(user) && Utils::IsAccountAdmin(user);
  m_authorizationAct = Utils::IsUserInAdminGroup();
  if (!m_oldInstallDir.empty() && FileExists(m_oldUninstallEp)) return m_oldInstallDir;

  const std::wstring appData = Environment(L"APPDATA");
  std::wstring base;
  // The APPDATA folder is used only when both flags hold and APPDATA is set; otherwise the 32-bit
  // program files folder, or the program files folder when that cannot be found.
  if (m_adminAct && m_authorizationAct && !appData.empty()) {
    base = appData + L"\\brenmoor";
  } else {
    base = ShellFolder(CSIDL_PROGRAM_FILESX86);
    if (base.empty()) base = ShellFolder(CSIDL_PROGRAM_FILES);
  }
  return base + L"\\" + kProductName;
}

bool CInstallRecords::IsDefaultInstallDir(const std::wstring& folder) {
  return SameFolder(GetDefaultInstallDir(), folder);
}

std::wstring CInstallRecords::GetCustomInstallDir(const std::wstring& typed) {
  // Typing the default folder keeps it as it is; any other folder gets the product name appended,
  // so "D:\Apps" becomes "D:\Apps\" followed by the product name.
  if (IsDefaultInstallDir(typed)) return GetDefaultInstallDir();
  return install::ProductFolderUnder(typed);
}

bool CInstallRecords::IsOverrideDisabled(const std::wstring& folder) const {
  if (!SameFolder(m_oldInstallDir, folder)) return false;
  const std::wstring settings = folder + L"\\" + kSettingsFile;
  wchar_t value[20] = {};
  ::GetPrivateProfileStringW(L"Uninstall", L"IsOverride", L"true", value, 20, settings.c_str());
  return std::wcscmp(value, L"false") == 0;
}

void CInstallRecords::WriteInstallRecords() {
  Utils::WriteProductRegValue(L"InstallPath", m_installDir);
  if (m_uninstEp.empty()) m_uninstEp = m_installDir + L"\\uninst.ep";
  // When the file is missing, no "UnInstallEp" is written and the earlier value stays in the
  // registry.
  if (FileExists(m_uninstEp)) Utils::WriteProductRegValue(L"UnInstallEp", m_uninstEp);
}

void CInstallRecords::WriteSettingsIni() {
  const std::wstring settings = m_installDir + L"\\" + kSettingsFile;
  wchar_t self[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  // Only the file name after the last backslash of this executable is stored; a path without a
  // backslash is stored whole.
  const wchar_t* slash = std::wcsrchr(self, L'\\');
  const std::wstring appStore = slash ? slash + 1 : self;
  const std::wstring dataDir = GetProductDataDir();
  // The folder is created when missing; without it the telemetry path and the update time are
  // skipped below.
  const bool haveDataDir = FolderExists(dataDir) || Utils::CreateDirectoryTree(dataDir);
  const std::wstring telemetry = dataDir + L"\\" + kTelemetryFile;

  // The locale stays set for the rest of the function and is restored on every return, including
  // the early one below.
  ScopedLocale locale(L"en_GB.UTF-8");
  // The executable's file name and the telemetry path are the texts checked for characters outside
  // the code page.
  PrepareProfileFile(settings, appStore + (haveDataDir ? telemetry : L""));
  ::WritePrivateProfileStringW(L"Install", L"APPStore", appStore.c_str(), settings.c_str());
  ::WritePrivateProfileStringW(L"Install", L"AppName", kProductName, settings.c_str());
  ::WritePrivateProfileStringW(L"Install", L"DeviceID", Utils::CreateGuidText().c_str(),
                               settings.c_str());
  if (!haveDataDir) return;
  ::WritePrivateProfileStringW(L"Install", L"ZUZurevivAzazudizaIni", telemetry.c_str(),
                               settings.c_str());
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  const std::wstring time = install::FormatUpdateTime(now.wYear, now.wMonth, now.wDay, now.wHour,
                                                      now.wMinute, now.wSecond);
  ::WritePrivateProfileStringW(L"Init", L"UpdateTime", time.c_str(), telemetry.c_str());
}

std::wstring CInstallRecords::GetProductDataDir() {
  std::wstring base = Environment(L"APPDATA");
  // Without APPDATA the common documents folder is the base.
  if (base.empty()) base = ShellFolder(CSIDL_COMMON_DOCUMENTS);
  return base + L"\\KorvelData\\" + kProductName;
}
