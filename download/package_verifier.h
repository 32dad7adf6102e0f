#pragma once
// The one check every downloader makes on a file it has fetched: the MD5 that
// the final URL carries as its parent path segment, then the publisher
// signature. Runs on the downloader's worker; touches only the file.

#include <string>

#include "download/downloader.h"
#include "download/streamed_digest.h"
#include "util/held_file.h"

namespace download {

enum class PackageVerdict {
  kAccepted,
  // The URL carries an MD5 and the file's digest differs or cannot be
  // computed (a file that cannot be read is no proof of anything), or there
  // is no file at all.
  kMd5Failed,
  kSignatureRefused,
};

// The DL_CODE_MD5 texts of one downloader; null: that case is not reported.
struct VerifyTexts {
  const wchar_t* noMd5InUrl;  // the final URL has no 32-character parent segment
  const wchar_t* md5Failed;
};

// Checks the file at path, opened once and held (util/held_file.h) from
// before the digest until the verdict, so nobody can change it in between.
// Accepted, the held file moves to *held (when given): the caller keeps it
// until the package has started. A URL without an MD5 is reported (noMd5InUrl) and
// goes on to the signature. A file that fails either check is deleted, so a
// refused package never stays where it could be run; DL_CODE_MD5 is sent
// with texts.md5Failed or the signature text. send may be empty.
// streamed: the digest the downloader computed while it wrote the file. It
// stands for the file only while the held file has the identity the writer
// saw (otherwise the MD5 check fails); then only the signature check reads
// the file. Null: the file is read for its digest.
PackageVerdict VerifyPackage(const std::string& finalUrl, const std::wstring& path,
                             const VerifyTexts& texts, const InstallerEvent& send,
                             Utils::HeldFile* held = nullptr,
                             const StreamedDigest* streamed = nullptr);

}  // namespace download
