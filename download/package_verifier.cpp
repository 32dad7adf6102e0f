#include "download/package_verifier.h"

#include <windows.h>

#include "util/log.h"
#include "util/md5.h"
#include "util/package_signature.h"
#include "util/text.h"

namespace download {

namespace {

void Report(const InstallerEvent& send, const wchar_t* text) {
  if (send && text) send(DL_CODE_MD5, 0.0, text);
}

void Delete(const std::wstring& path) {
  if (!::DeleteFileW(path.c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND) {
    DEBUG_LOG_LINE(L"cannot delete the refused package: %lu", ::GetLastError());
  }
}

}  // namespace

PackageVerdict VerifyPackage(const std::string& finalUrl, const std::wstring& path,
                             const VerifyTexts& texts, const InstallerEvent& send) {
  const std::string expected = Utils::GetUrlParentSegment(finalUrl);
  if (expected.size() == 32) {
    const std::string actual = Utils::GetFileMd5(path);
    if (actual != expected) {
      if (actual.empty()) DEBUG_LOG_LINE(L"the package's MD5 cannot be computed");
      Delete(path);
      Report(send, texts.md5Failed);
      return PackageVerdict::kMd5Failed;
    }
  } else {
    Report(send, texts.noMd5InUrl);
    // Without a digest to compare, a missing file (a rename that failed)
    // would otherwise reach the signature check, which may be switched off.
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      Report(send, texts.md5Failed);
      return PackageVerdict::kMd5Failed;
    }
  }
  if (!Utils::CheckDownloadedPackage(path)) {
    Delete(path);
    Report(send, Utils::kPackageSignatureFailedText);
    return PackageVerdict::kSignatureRefused;
  }
  return PackageVerdict::kAccepted;
}

}  // namespace download
