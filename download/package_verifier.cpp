#include "download/package_verifier.h"

#include <windows.h>

#include "util/held_file.h"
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
                             const VerifyTexts& texts, const InstallerEvent& send,
                             Utils::HeldFile* held, const StreamedDigest* streamed) {
  // One open for both checks and the run that follows: the bytes that are
  // digested and whose signature is checked are the bytes that start.
  Utils::HeldFile file = Utils::HeldFile::Open(path);
  if (!file) DEBUG_LOG_LINE(L"the package cannot be held for its check: %lu", ::GetLastError());
  const std::string expected = Utils::GetUrlParentSegment(finalUrl);
  if (expected.size() == 32) {
    std::string actual;
    if (file && streamed) {
      // Another file in its place, or one of another length, since the
      // writer closed it: its bytes are not the ones that were hashed.
      if (IdentityOf(file.Handle()) == streamed->identity) {
        actual = streamed->md5;
      } else {
        DEBUG_LOG_LINE(L"the package is not the file that was written");
      }
    } else if (file) {
      actual = Utils::GetFileMd5(file.Handle());
    }
    if (actual != expected) {
      if (actual.empty()) DEBUG_LOG_LINE(L"the package's MD5 cannot be computed");
      file.Release();
      Delete(path);
      Report(send, texts.md5Failed);
      return PackageVerdict::kMd5Failed;
    }
  } else {
    Report(send, texts.noMd5InUrl);
    // Without a digest to compare, a missing file (a rename that failed)
    // would otherwise reach the signature check, which may be switched off.
    if (!file) {
      Report(send, texts.md5Failed);
      return PackageVerdict::kMd5Failed;
    }
  }
  if (!Utils::CheckDownloadedPackage(path, file.Handle())) {
    file.Release();
    Delete(path);
    Report(send, Utils::kPackageSignatureFailedText);
    return PackageVerdict::kSignatureRefused;
  }
  if (held) *held = std::move(file);
  return PackageVerdict::kAccepted;
}

}  // namespace download
