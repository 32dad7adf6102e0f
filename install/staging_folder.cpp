/*
 * Chooses and creates the staging folder of an install folder: below the all-users application
 * data folder when the process is elevated, else below the user's local application data folder,
 * then a fixed top folder and an eight-digit id of the install folder. ExpectedStagingFolder only
 * computes that path; PrepareStagingFolder creates it with the access StagingAccess picks and logs
 * the reason when it cannot.
 */
#include "install/staging_folder.h"

#include <windows.h>
#include <shlobj.h>

#include <cstdint>
#include <cwchar>
#include <vector>

#include "util/log.h"

namespace install {

namespace {

constexpr wchar_t kTopName[] = L"KorvelStaging";

std::wstring RootFolder(Utils::FolderAccess access) {
  wchar_t path[MAX_PATH] = {};
  // Elevated runs stage in the all-users folder, others in the per-user one.
  const int folder =
      access == Utils::FolderAccess::Administrators ? CSIDL_COMMON_APPDATA : CSIDL_LOCAL_APPDATA;
  if (FAILED(::SHGetFolderPathW(nullptr, folder, nullptr, SHGFP_TYPE_CURRENT, path))) {
    return std::wstring();
  }
  return path;
}

// Eight hexadecimal digits of FNV-1a over the folder in lower case, without
// a trailing backslash: "C:\Apps\Quillon\" and "c:\apps\quillon" share one.
std::wstring FolderId(const std::wstring& installFolder) {
  // Trailing separators of either kind are removed, then the text is lowercased so case does not
  // change the id.
  std::wstring folder = installFolder;
  while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  if (!folder.empty()) ::CharLowerBuffW(&folder[0], static_cast<DWORD>(folder.size()));
  // FNV-1a's 32-bit offset basis and prime, applied to each UTF-16 unit.
  uint32_t hash = 2166136261u;
  for (wchar_t c : folder) {
    hash ^= static_cast<uint32_t>(c);
    hash *= 16777619u;
  }
  wchar_t text[16];
  std::swprintf(text, 16, L"%08X", hash);
  return text;
}

}  // namespace

Utils::FolderAccess StagingAccess() {
  return Utils::IsProcessElevated() ? Utils::FolderAccess::Administrators
                                    : Utils::FolderAccess::UserAndAdministrators;
}

std::wstring ExpectedStagingFolder(const std::wstring& installFolder) {
  const std::wstring root = RootFolder(StagingAccess());
  // Without a root folder no path is formed.
  if (root.empty()) return std::wstring();
  return root + L"\\" + kTopName + L"\\" + FolderId(installFolder);
}

std::wstring PrepareStagingFolder(const std::wstring& installFolder) {
  const Utils::FolderAccess access = StagingAccess();
  if (access == Utils::FolderAccess::UserAndAdministrators) {
    DEBUG_LOG_LINE(L"no administrator rights: the package is staged in a per-user folder");
  }
  const std::wstring root = RootFolder(access);
  std::wstring why;
  const std::wstring folder =
      root.empty()
          ? std::wstring()
          : Utils::CreateProtectedFolder(root, {kTopName, FolderId(installFolder)}, access, &why);
  if (folder.empty()) {
    DEBUG_LOG_LINE(L"no staging folder below \"%s\": %s", root.c_str(), why.c_str());
  } else {
    if (!why.empty()) DEBUG_LOG_LINE(L"staging folder %s", why.c_str());
    DEBUG_LOG_LINE(L"staging folder: %s", folder.c_str());
  }
  return folder;
}

void RemoveStagingFolderIfEmpty(const std::wstring& folder) {
  // RemoveDirectoryW fails on a folder that still has files, so only an empty one goes; a failure
  // is ignored.
  if (!folder.empty()) ::RemoveDirectoryW(folder.c_str());
}

}  // namespace install
