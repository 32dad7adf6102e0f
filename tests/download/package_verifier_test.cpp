// The check every downloader makes on a fetched file, on local copies of the
// stand-in program that the build signs: the MD5 the final URL carries, then
// the publisher's signature.
#include "download/package_verifier.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/download/download_test_support.h"
#include "tests/support/child_process.h"
#include "util/package_signature.h"
#include "util/scoped_resource.h"

namespace dltest {
namespace {

using download::PackageVerdict;

struct Reported {
  int code;
  std::wstring text;
  bool operator==(const Reported& other) const { return code == other.code && text == other.text; }
};

void PrintTo(const Reported& r, std::ostream* os) {
  *os << r.code << " " << Utils::WideToMultiByte(r.text, CP_UTF8);
}

TEST(PackageVerifierTest, Md5FromTheFinalUrlThenTheSignature) {
  Utils::ScopedPackagePublisher publisher(L"Korvel Software Co., Ltd.");
  const std::wstring programs = quillon_test::TestProgramDir();
  const std::wstring signedProgram = programs + L"QuillonStandin.exe";
  const std::wstring foreignProgram = programs + L"..\\signing\\QuillonStandin-foreign.exe";
  const wchar_t kNoMd5[] = L"no md5 in the url";
  const wchar_t kMd5Failed[] = L"md5 failed";
  const std::wstring kSignature = Utils::kPackageSignatureFailedText;

  enum class Url { kNoMd5, kOwnMd5, kUpperCaseMd5 };
  struct Case {
    const char* name;
    const std::wstring* program;  // null: no file (its digest cannot be computed)
    Url url;
    PackageVerdict verdict;
    std::vector<Reported> reported;
    bool fileKept;
  };
  const Case cases[] = {
      {"no MD5 in the URL",
       &signedProgram,
       Url::kNoMd5,
       PackageVerdict::kAccepted,
       {{DL_CODE_MD5, kNoMd5}},
       true},
      {"matching MD5", &signedProgram, Url::kOwnMd5, PackageVerdict::kAccepted, {}, true},
      {"mismatching MD5",
       &signedProgram,
       Url::kUpperCaseMd5,
       PackageVerdict::kMd5Failed,
       {{DL_CODE_MD5, kMd5Failed}},
       false},
      {"digest unavailable",
       nullptr,
       Url::kOwnMd5,
       PackageVerdict::kMd5Failed,
       {{DL_CODE_MD5, kMd5Failed}},
       false},
      {"no MD5 and no file",
       nullptr,
       Url::kNoMd5,
       PackageVerdict::kMd5Failed,
       {{DL_CODE_MD5, kNoMd5}, {DL_CODE_MD5, kMd5Failed}},
       false},
      {"signature refused",
       &foreignProgram,
       Url::kOwnMd5,
       PackageVerdict::kSignatureRefused,
       {{DL_CODE_MD5, kSignature}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::wstring path = dir.File(L"pkg.exe");
    // The digest a download of this program would carry.
    std::string md5 = FileMd5(c.program ? *c.program : signedProgram);
    ASSERT_EQ(32u, md5.size());
    if (c.program) {
      ASSERT_TRUE(::CopyFileW(c.program->c_str(), path.c_str(), TRUE));
    }
    if (c.url == Url::kUpperCaseMd5) md5 = UpperCase(md5);
    const std::string url = c.url == Url::kNoMd5 ? "http://127.0.0.1/files/pkg.exe"
                                                 : "http://127.0.0.1/" + md5 + "/pkg.exe";

    std::vector<Reported> reported;
    const PackageVerdict verdict = download::VerifyPackage(
        url, path, {kNoMd5, kMd5Failed}, [&](int code, double value, const wchar_t* text) {
          EXPECT_EQ(0.0, value);
          reported.push_back({code, text});
        });
    EXPECT_EQ(c.verdict, verdict);
    EXPECT_EQ(c.reported, reported);
    EXPECT_EQ(c.fileKept, Exists(path));
  }
}

// A digest computed while the file was written stands for the file: the
// verifier compares it and does not read the file for a digest of its own
// (the copy below has other bytes than the streamed digest says, and is
// still accepted). It stands only for the file the writer closed: another
// file in its place, or the same file grown since, fails the MD5 check, and
// so does a digest that could not be computed.
TEST(PackageVerifierTest, AStreamedDigestStandsOnlyForTheFileThatWasWritten) {
  Utils::ScopedPackagePublisher publisher(L"Korvel Software Co., Ltd.");
  const std::wstring signedProgram = quillon_test::TestProgramDir() + L"QuillonStandin.exe";
  const std::string fileMd5 = FileMd5(signedProgram);
  const std::string streamedMd5 = "0123456789abcdef0123456789abcdef";
  ASSERT_NE(fileMd5, streamedMd5);

  enum class Writer { kThisFile, kAnotherFile, kThisFileShorter };
  struct Case {
    const char* name;
    std::string streamed;  // the writer's digest
    std::string inUrl;
    Writer writer;
    PackageVerdict verdict;
  };
  const Case cases[] = {
      {"matching streamed digest", streamedMd5, streamedMd5, Writer::kThisFile,
       PackageVerdict::kAccepted},
      {"mismatching streamed digest", streamedMd5, fileMd5, Writer::kThisFile,
       PackageVerdict::kMd5Failed},
      {"another file in its place", fileMd5, fileMd5, Writer::kAnotherFile,
       PackageVerdict::kMd5Failed},
      {"bytes added after the writer closed", fileMd5, fileMd5, Writer::kThisFileShorter,
       PackageVerdict::kMd5Failed},
      {"digest that could not be computed", "", fileMd5, Writer::kThisFile,
       PackageVerdict::kMd5Failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::wstring path = dir.File(L"pkg.exe");
    const std::wstring other = dir.File(L"other.exe");
    ASSERT_TRUE(::CopyFileW(signedProgram.c_str(), path.c_str(), TRUE));
    ASSERT_TRUE(::CopyFileW(signedProgram.c_str(), other.c_str(), TRUE));

    download::StreamedDigest streamed;
    streamed.md5 = c.streamed;
    {
      const std::wstring& written = c.writer == Writer::kAnotherFile ? other : path;
      Utils::ScopedHandle file(::CreateFileW(written.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                             nullptr, OPEN_EXISTING, 0, nullptr));
      ASSERT_TRUE(file);
      streamed.identity = download::IdentityOf(file.Get());
    }
    ASSERT_GT(streamed.identity.size, 1);
    if (c.writer == Writer::kThisFileShorter) streamed.identity.size -= 1;

    std::vector<Reported> reported;
    Utils::HeldFile held;
    const PackageVerdict verdict = download::VerifyPackage(
        "http://127.0.0.1/" + c.inUrl + "/pkg.exe", path, {L"none", L"md5 failed"},
        [&](int code, double, const wchar_t* text) { reported.push_back({code, text}); }, &held,
        &streamed);
    EXPECT_EQ(c.verdict, verdict);
    if (c.verdict == PackageVerdict::kAccepted) {
      EXPECT_TRUE(reported.empty());
      EXPECT_TRUE(held);
    } else {
      EXPECT_EQ((std::vector<Reported>{{DL_CODE_MD5, L"md5 failed"}}), reported);
      EXPECT_FALSE(Exists(path));
    }
  }
}

}  // namespace
}  // namespace dltest
