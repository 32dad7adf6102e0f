#pragma once
// The publisher's Authenticode signature on a downloaded package. The
// installer runs elevated and executes the package, and whoever controls a leg
// of the download chooses both the file and the MD5 in its address, so a
// package runs only when the system accepts its signature and the signer's
// certificate names the expected publisher.

#include <string>

namespace Utils {

enum class SignatureVerdict {
  Accepted,        // signed, intact, chain accepted, signer is the publisher
  CheckOff,        // no publisher configured: nothing was checked
  NoSignature,     // unsigned, or not a signable file
  BadDigest,       // signed, but the content changed after signing
  WrongPublisher,  // valid signature by someone else
  UntrustedChain,  // certificate chain refused (root, revoked, expired, usage)
  Unverifiable,    // any other refusal (file unreadable, provider failure)
  TooLarge,        // kSignableLimit or more: cannot carry a signature, not checked
};

// A program's signature is found through a 32-bit file offset in its
// headers, so a file of 4 GiB or more cannot carry one: with a publisher
// configured such a package is refused without asking the system.
constexpr long long kSignableLimit = 4294967296LL;
// The system's check finds no signature that starts 2 GiB or more into the
// file (measured with Wine's in this 32-bit program; see README.md), so a
// signed package only just over 2 GiB is reported as unsigned: a refusal of
// a package this large names its size as the likely reason.
constexpr long long kTrustCheckSizeLimit = 2147483648LL;

struct SignatureCheck {
  SignatureVerdict verdict = SignatureVerdict::Unverifiable;
  long status = 0;      // what WinVerifyTrust returned (0 when it accepted)
  std::wstring signer;  // the signer certificate's subject common name, if read
  long long size = -1;  // of the file checked; -1 when unknown or not looked at
  // Revocation could not be checked (no cached revocation data); not a refusal.
  bool revocationUnknown = false;
};

// The reason as written to the log: "no signature", "bad digest", ...
const wchar_t* SignatureVerdictText(SignatureVerdict verdict);

// The verdict for a WinVerifyTrust result before the publisher is compared.
SignatureVerdict VerdictFromTrustStatus(long status);

// Verifies the Authenticode signature of the file at path and compares the
// signer's subject common name with publisher (exactly). An empty publisher
// gives CheckOff without touching the file; a file of kSignableLimit bytes
// or more gives TooLarge. Blocks for the time the system
// needs to hash the file; never fetches anything from the network (revocation
// is checked against what the system has cached), so a downloader's Stop is
// not held up by an unreachable revocation server. Any thread. file: an open
// handle of path (see util/held_file.h) that is read instead of opening path
// again, so the bytes checked are those of the held file; null opens path.
SignatureCheck VerifyPackageSignature(const std::wstring& path, const std::wstring& publisher,
                                      void* file = nullptr);

// The publisher a downloaded package must be signed by: the build setting
// QUILLON_PACKAGE_PUBLISHER unless replaced. Any thread.
std::wstring PackagePublisher();
// Replaces it for the whole process; empty switches the check off. For tools
// and tests (see ScopedPackagePublisher); the installer keeps the build setting.
void SetPackagePublisher(const std::wstring& publisher);

class ScopedPackagePublisher {
 public:
  explicit ScopedPackagePublisher(const std::wstring& publisher) : m_Previous(PackagePublisher()) {
    SetPackagePublisher(publisher);
  }
  ~ScopedPackagePublisher() { SetPackagePublisher(m_Previous); }
  ScopedPackagePublisher(const ScopedPackagePublisher&) = delete;
  ScopedPackagePublisher& operator=(const ScopedPackagePublisher&) = delete;

 private:
  std::wstring m_Previous;
};

// What a downloader calls once the MD5 has matched: verifies path against
// PackagePublisher() and writes the verdict (and the reason of a refusal) to
// the diagnostic log (with the size when it is the likely reason). True
// when the package may run (accepted, or the check is off). The caller deletes a refused file and reports it with
// kPackageSignatureFailedText.
bool CheckDownloadedPackage(const std::wstring& path, void* file = nullptr);
// The same rule for any file the installer runs elevated (the old
// installation's uninstaller); what names it in the log ("package",
// "uninstaller").
bool CheckPublisherSignature(const std::wstring& path, void* file, const wchar_t* what);

// The event text of a refused package (DL_CODE_MD5).
extern const wchar_t kPackageSignatureFailedText[];

}  // namespace Utils
