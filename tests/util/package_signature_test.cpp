// The package signature check on the stand-in program that the build signs
// with its test certificates (scripts/sign_test_package.sh): the publisher's
// signature, none, a foreign one, and the publisher's with one byte changed.
#include "util/package_signature.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"
#include "util/log_file.h"
#include "util/scoped_resource.h"

namespace {

// The publisher name expected in every case but two. The check compares it exactly, so the
// upper-cased copy in the case table yields WrongPublisher even though the signer differs only in
// case.
const wchar_t kPublisher[] = L"Korvel Software Co., Ltd.";

// Joined to TestProgramDir without a separator, so that folder's path must end in a backslash. The
// signing folder sits beside the test program's folder and holds the unsigned, foreign-signed and
// 2 GiB variants.
std::wstring SigningFile(const wchar_t* leaf) {
  return quillon_test::TestProgramDir() + L"..\\signing\\" + leaf;
}

// The signed program next to the test binary: the only file expected to be accepted, and the
// source of the tampered and 4 GiB copies.
std::wstring SignedStandin() { return quillon_test::TestProgramDir() + L"QuillonStandin.exe"; }

// A copy of the signed stand-in with one byte of its code changed.
std::wstring TamperedCopy(const quillon_test::TempDir& temp) {
  // The non-ASCII name makes the check open the file through a wide path that has no ASCII form.
  const std::wstring copy = temp.Path() + L"tampered 安装包.exe";
  // Each failure returns an empty path, which the caller's ASSERT_FALSE on the result stops on.
  if (!::CopyFileW(SignedStandin().c_str(), copy.c_str(), FALSE)) return std::wstring();
  // Opened with no sharing; the handle closes when the function returns, so the file is free again
  // before the caller verifies it.
  Utils::ScopedHandle file(::CreateFileW(copy.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::wstring();
  // Inside the first section, well past the headers the signature skips.
  ::SetFilePointer(file.Get(), 0x1200, nullptr, FILE_BEGIN);
  unsigned char byte = 0;
  DWORD done = 0;
  ::ReadFile(file.Get(), &byte, 1, &done, nullptr);
  // XOR with a nonzero constant always yields a different byte, whatever was read; for example
  // 0x00 becomes 0x5A and 0x5A becomes 0x00.
  byte ^= 0x5A;
  ::SetFilePointer(file.Get(), 0x1200, nullptr, FILE_BEGIN);
  ::WriteFile(file.Get(), &byte, 1, &done, nullptr);
  // done now holds the count from WriteFile, so a copy is returned only when the changed byte was
  // written back.
  return done == 1 ? copy : std::wstring();
}

// The messages of a support log's lines, without their prefixes.
std::vector<std::string> LogMessages(const std::wstring& log) {
  std::vector<std::string> messages;
  for (const std::string& line : quillon_test::SplitLines(quillon_test::ReadFileBytes(log))) {
    // The prefix ends at the first ">: " marker, and the message starts three characters after
    // where the marker begins.
    messages.push_back(line.substr(line.find(">: ") + 3));
  }
  return messages;
}

// One file per case goes through VerifyPackageSignature; each case fixes the verdict and, where
// the test cares, the trust status and the signer name read from the signature.
TEST(PackageSignature, VerdictPerFile) {
  quillon_test::TempDir temp;
  const std::wstring tampered = TamperedCopy(temp);
  ASSERT_FALSE(tampered.empty());
  struct Case {
    const char* name;
    std::wstring path;
    const wchar_t* publisher;
    Utils::SignatureVerdict verdict;
    // -1 leaves the status unchecked; the missing-file case uses it.
    long status;
    const wchar_t* signer;  // nullptr: not read
  } cases[] = {
      {"publisher's signature", SignedStandin(), kPublisher, Utils::SignatureVerdict::Accepted, 0,
       kPublisher},
      {"no signature", SigningFile(L"QuillonStandin-unsigned.exe"), kPublisher,
       Utils::SignatureVerdict::NoSignature, static_cast<long>(0x800B0100), nullptr},
      {"one byte changed", tampered, kPublisher, Utils::SignatureVerdict::BadDigest,
       static_cast<long>(0x80096010), nullptr},
      {"foreign publisher", SigningFile(L"QuillonStandin-foreign.exe"), kPublisher,
       Utils::SignatureVerdict::WrongPublisher, 0, L"Quillon Impostor Ltd."},
      {"name differs in case", SignedStandin(), L"KORVEL SOFTWARE CO., LTD.",
       Utils::SignatureVerdict::WrongPublisher, 0, kPublisher},
      {"check off, unsigned", SigningFile(L"QuillonStandin-unsigned.exe"), L"",
       Utils::SignatureVerdict::CheckOff, 0, nullptr},
      {"missing file", temp.Path() + L"absent.exe", kPublisher,
       Utils::SignatureVerdict::Unverifiable, -1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Utils::SignatureCheck check = Utils::VerifyPackageSignature(c.path, c.publisher);
    // Compared as texts from SignatureVerdictText, so a mismatch prints both verdicts by name.
    EXPECT_STREQ(Utils::SignatureVerdictText(check.verdict),
                 Utils::SignatureVerdictText(c.verdict));
    if (c.status != -1) {
      // Both sides are widened to unsigned long so a status such as 0x800B0100 compares and prints
      // as the same bit pattern.
      EXPECT_EQ(static_cast<unsigned long>(check.status), static_cast<unsigned long>(c.status));
    }
    if (c.signer) {
      EXPECT_EQ(quillon_test::Utf8(check.signer), quillon_test::Utf8(c.signer));
    }
  }
}

// Several statuses share one reason: VerdictFromTrustStatus maps each listed status to a verdict,
// and SignatureVerdictText gives the word logged for it.
TEST(PackageSignature, ReasonsAsLogged) {
  const struct {
    long status;
    const wchar_t* text;
  } cases[] = {
      {0, L"accepted"},
      {static_cast<long>(0x800B0100), L"no signature"},     // TRUST_E_NOSIGNATURE
      {static_cast<long>(0x800B0003), L"no signature"},     // TRUST_E_SUBJECT_FORM_UNKNOWN
      {static_cast<long>(0x80096010), L"bad digest"},       // TRUST_E_BAD_DIGEST
      {static_cast<long>(0x800B0109), L"untrusted chain"},  // CERT_E_UNTRUSTEDROOT
      {static_cast<long>(0x800B010A), L"untrusted chain"},  // CERT_E_CHAINING
      {static_cast<long>(0x800B010C), L"untrusted chain"},  // CERT_E_REVOKED
      {static_cast<long>(0x800B0101), L"untrusted chain"},  // CERT_E_EXPIRED
      {static_cast<long>(0x800B0111), L"untrusted chain"},  // TRUST_E_EXPLICIT_DISTRUST
      {static_cast<long>(0x80070002), L"not verifiable"},   // file not found
      {static_cast<long>(0x800B0001), L"not verifiable"},   // TRUST_E_PROVIDER_UNKNOWN
  };
  for (const auto& c : cases) {
    // The failing status is printed in hex, the form the statuses are written in above.
    EXPECT_STREQ(Utils::SignatureVerdictText(Utils::VerdictFromTrustStatus(c.status)), c.text)
        << std::hex << c.status;
  }
}

// The process setting, and what the downloaders' call writes to the log.
TEST(PackageSignature, DownloadedPackageCheckFollowsTheSettingAndLogsTheVerdict) {
  quillon_test::TempDir temp;
  const std::wstring log = temp.Path() + L"signature.log";
  // Every check after this appends one line to the log; an empty result means logging did not
  // start.
  ASSERT_FALSE(Utils::StartLogFile(log).empty());
  struct StopLog {
    // Stops the log on any early return from a failed ASSERT; the explicit StopLogFile below ends
    // it before it is read.
    ~StopLog() { Utils::StopLogFile(); }
  } stopLog;

  // The process-wide setting starts out as kPublisher and comes back to it after the scoped
  // override.
  EXPECT_EQ(quillon_test::Utf8(Utils::PackagePublisher()), quillon_test::Utf8(kPublisher));
  {
    // An empty publisher turns the check off only for this block; its destructor restores the
    // previous value.
    Utils::ScopedPackagePublisher off(L"");
    EXPECT_TRUE(Utils::PackagePublisher().empty());
    // Off: even an unsigned file may run.
    EXPECT_TRUE(Utils::CheckDownloadedPackage(SigningFile(L"QuillonStandin-unsigned.exe")));
  }
  EXPECT_EQ(quillon_test::Utf8(Utils::PackagePublisher()), quillon_test::Utf8(kPublisher));
  // Each call below logs one verdict line, in call order, matching the four expected messages.
  EXPECT_TRUE(Utils::CheckDownloadedPackage(SignedStandin()));
  EXPECT_FALSE(Utils::CheckDownloadedPackage(SigningFile(L"QuillonStandin-unsigned.exe")));
  EXPECT_FALSE(Utils::CheckDownloadedPackage(SigningFile(L"QuillonStandin-foreign.exe")));
  Utils::StopLogFile();

  // Refusals carry the status as eight hex digits, the signer read (empty when there is none) and
  // the expected name; an acceptance or the check being off carries less.
  EXPECT_EQ(LogMessages(log),
            (std::vector<std::string>{
                "package signature check off: no publisher configured",
                "package signature accepted: signer \"Korvel Software Co., Ltd.\"",
                "package signature refused: no signature (status 0x800B0100, signer \"\", "
                "expected \"Korvel Software Co., Ltd.\")",
                "package signature refused: wrong publisher (status 0x00000000, signer \"Quillon "
                "Impostor Ltd.\", expected \"Korvel Software Co., Ltd.\")"}));
}

// Packages too large for the check are refused, and the log says the size is
// why: one signed by the publisher whose signature starts at 2 GiB (the
// system's check then finds none), and one of 4 GiB or more, which cannot
// carry a signature at all (the signed stand-in with zero bytes appended; it
// runs only with the check off, like any unsigned file).
TEST(PackageSignature, PackagesTooLargeForTheCheckAreRefusedWithTheirSize) {
  quillon_test::TempDir temp;
  // Signed by the publisher but with its signature past the trust-check limit; its size is checked
  // below to lie within 1 MiB above kTrustCheckSizeLimit.
  const std::wstring over2GiB = SigningFile(L"QuillonStandin-2GiB.exe");
  const std::wstring over4GiB = temp.Path() + L"4 GiB 安装包.exe";
  // The copy is then extended to kSignableLimit bytes; the expected log shows that limit as
  // 4294967296, that is 2^32.
  ASSERT_TRUE(::CopyFileW(SignedStandin().c_str(), over4GiB.c_str(), FALSE));
  {
    // Opened with no sharing inside its own block, so the handle closes before the verification
    // reads the file.
    Utils::ScopedHandle file(::CreateFileW(over4GiB.c_str(), GENERIC_WRITE, 0, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER end;
    end.QuadPart = Utils::kSignableLimit;
    ASSERT_TRUE(file && ::SetFilePointerEx(file.Get(), end, nullptr, FILE_BEGIN) &&
                ::SetEndOfFile(file.Get()));
  }
  WIN32_FILE_ATTRIBUTE_DATA data;
  ASSERT_TRUE(::GetFileAttributesExW(over2GiB.c_str(), GetFileExInfoStandard, &data));
  // The size is joined from its two 32-bit halves: nFileSizeHigh 0 and nFileSizeLow 0x80000010
  // give 2147483664.
  const long long size2GiB = (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  ASSERT_GT(size2GiB, Utils::kTrustCheckSizeLimit);
  ASSERT_LT(size2GiB, Utils::kTrustCheckSizeLimit + 1048576);

  // VerifyPackageSignature reports the size it found in the result's size field alongside the
  // verdict.
  const Utils::SignatureCheck huge = Utils::VerifyPackageSignature(over4GiB, kPublisher);
  EXPECT_STREQ(Utils::SignatureVerdictText(huge.verdict), L"too large to carry a signature");
  EXPECT_EQ(huge.size, Utils::kSignableLimit);

  const std::wstring log = temp.Path() + L"signature.log";
  ASSERT_FALSE(Utils::StartLogFile(log).empty());
  struct StopLog {
    ~StopLog() { Utils::StopLogFile(); }
  } stopLog;
  // The 2 GiB file logs two lines: the no-signature refusal, then a line giving its size as the
  // reason.
  EXPECT_FALSE(Utils::CheckDownloadedPackage(over2GiB));
  EXPECT_FALSE(Utils::CheckDownloadedPackage(over4GiB));
  {
    Utils::ScopedPackagePublisher off(L"");
    // With the check off even the 4 GiB file passes, logged as the check being off.
    EXPECT_TRUE(Utils::CheckDownloadedPackage(over4GiB));
  }
  Utils::StopLogFile();

  EXPECT_EQ(LogMessages(log),
            (std::vector<std::string>{
                "package signature refused: no signature (status 0x800B0100, signer \"\", "
                "expected \"Korvel Software Co., Ltd.\")",
                "package of " + std::to_string(size2GiB) +
                    " bytes: the system's check finds no signature that starts 2 GiB or more "
                    "into a file, so a package this large cannot be accepted",
                "package signature refused: too large to carry a signature (4294967296 bytes; a "
                "signature is found through a 32-bit offset, so 4 GiB or more cannot carry one)",
                "package signature check off: no publisher configured"}));
}

}  // namespace
