#include "util/package_signature.h"

#include <windows.h>
// wintrust.h needs windows.h first.
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <mutex>

#include "util/log.h"

#ifndef QUILLON_PACKAGE_PUBLISHER
#error "QUILLON_PACKAGE_PUBLISHER must be defined by the build"
#endif

namespace Utils {

const wchar_t kPackageSignatureFailedText[] = L"安装包签名校验失败";

namespace {

std::mutex g_PublisherLock;
std::wstring& PublisherSetting() {
  static std::wstring publisher = L"" QUILLON_PACKAGE_PUBLISHER;
  return publisher;
}

// Revocation data could not be had; never a reason to refuse (see below).
bool IsRevocationUnknown(long status) {
  return status == static_cast<long>(CERT_E_REVOCATION_FAILURE) ||
         status == static_cast<long>(CRYPT_E_REVOCATION_OFFLINE) ||
         status == static_cast<long>(CRYPT_E_NO_REVOCATION_CHECK);
}

// One WinVerifyTrust verification whose state is closed on every path.
class TrustVerification {
 public:
  // file: an open handle of path (read access) that the check reads instead
  // of opening path again; null to open by name.
  TrustVerification(const std::wstring& path, HANDLE file, DWORD revocation) {
    m_File.cbStruct = sizeof(m_File);
    m_File.pcwszFilePath = path.c_str();
    m_File.hFile = file;
    if (file) {
      LARGE_INTEGER zero{};
      ::SetFilePointerEx(file, zero, nullptr, FILE_BEGIN);
    }
    m_Data.cbStruct = sizeof(m_Data);
    m_Data.dwUIChoice = WTD_UI_NONE;
    m_Data.fdwRevocationChecks = revocation;
    m_Data.dwUnionChoice = WTD_CHOICE_FILE;
    m_Data.pFile = &m_File;
    m_Data.dwStateAction = WTD_STATEACTION_VERIFY;
    // Revocation from the system's cache only: fetching a revocation list
    // could block for many seconds on a network that drops packets, and this
    // runs on a downloader's worker that Stop must be able to join promptly.
    m_Data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    m_Status = ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &m_Data);
  }
  ~TrustVerification() {
    m_Data.dwStateAction = WTD_STATEACTION_CLOSE;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &m_Data);
  }
  TrustVerification(const TrustVerification&) = delete;
  TrustVerification& operator=(const TrustVerification&) = delete;

  long Status() const { return m_Status; }

  // The subject common name of the first signer's own certificate; empty when
  // the verification kept no signer.
  std::wstring SignerCommonName() const {
    if (!m_Data.hWVTStateData) return std::wstring();
    CRYPT_PROVIDER_DATA* provider = ::WTHelperProvDataFromStateData(m_Data.hWVTStateData);
    if (!provider) return std::wstring();
    CRYPT_PROVIDER_SGNR* signer = ::WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0);
    if (!signer) return std::wstring();
    CRYPT_PROVIDER_CERT* cert = ::WTHelperGetProvCertFromChain(signer, 0);
    if (!cert || !cert->pCert) return std::wstring();
    void* oid = const_cast<char*>(szOID_COMMON_NAME);
    const DWORD size = ::CertGetNameStringW(cert->pCert, CERT_NAME_ATTR_TYPE, 0, oid, nullptr, 0);
    if (size <= 1) return std::wstring();
    std::wstring name(size, L'\0');
    ::CertGetNameStringW(cert->pCert, CERT_NAME_ATTR_TYPE, 0, oid, &name[0], size);
    name.resize(size - 1);
    return name;
  }

 private:
  WINTRUST_FILE_INFO m_File = {};
  WINTRUST_DATA m_Data = {};
  long m_Status = 0;
};

// The size of the open file, or of the file at path; -1 when unknown.
long long FileSize(const std::wstring& path, HANDLE file) {
  if (file) {
    LARGE_INTEGER size{};
    return ::GetFileSizeEx(file, &size) ? size.QuadPart : -1;
  }
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

}  // namespace

const wchar_t* SignatureVerdictText(SignatureVerdict verdict) {
  switch (verdict) {
    case SignatureVerdict::Accepted:
      return L"accepted";
    case SignatureVerdict::CheckOff:
      return L"check off";
    case SignatureVerdict::NoSignature:
      return L"no signature";
    case SignatureVerdict::BadDigest:
      return L"bad digest";
    case SignatureVerdict::WrongPublisher:
      return L"wrong publisher";
    case SignatureVerdict::UntrustedChain:
      return L"untrusted chain";
    case SignatureVerdict::TooLarge:
      return L"too large to carry a signature";
    case SignatureVerdict::Unverifiable:
      break;
  }
  return L"not verifiable";
}

SignatureVerdict VerdictFromTrustStatus(long status) {
  const unsigned long code = static_cast<unsigned long>(status);
  switch (code) {
    case 0:
      return SignatureVerdict::Accepted;
    case static_cast<unsigned long>(TRUST_E_NOSIGNATURE):
    case static_cast<unsigned long>(TRUST_E_SUBJECT_FORM_UNKNOWN):
      return SignatureVerdict::NoSignature;
    case static_cast<unsigned long>(TRUST_E_BAD_DIGEST):
    case static_cast<unsigned long>(CRYPT_E_HASH_VALUE):
      return SignatureVerdict::BadDigest;
    case static_cast<unsigned long>(TRUST_E_SUBJECT_NOT_TRUSTED):
    case static_cast<unsigned long>(TRUST_E_EXPLICIT_DISTRUST):
    case static_cast<unsigned long>(TRUST_E_CERT_SIGNATURE):
    case static_cast<unsigned long>(TRUST_E_BASIC_CONSTRAINTS):
    case static_cast<unsigned long>(TRUST_E_FINANCIAL_CRITERIA):
    case static_cast<unsigned long>(CRYPT_E_REVOKED):
      return SignatureVerdict::UntrustedChain;
    default:
      break;
  }
  // CERT_E_EXPIRED .. CERT_E_UNTRUSTEDCA and the rest of the certificate range.
  if (code >= 0x800B0101UL && code <= 0x800B01FFUL) return SignatureVerdict::UntrustedChain;
  return SignatureVerdict::Unverifiable;
}

SignatureCheck VerifyPackageSignature(const std::wstring& path, const std::wstring& publisher,
                                      void* file) {
  SignatureCheck check;
  if (publisher.empty()) {
    check.verdict = SignatureVerdict::CheckOff;
    return check;
  }
  check.size = FileSize(path, static_cast<HANDLE>(file));
  if (check.size >= kSignableLimit) {
    // Whatever the system would say: bytes past a signature are not signed.
    check.verdict = SignatureVerdict::TooLarge;
    return check;
  }
  auto finish = [&](const TrustVerification& verification) {
    check.status = verification.Status();
    check.verdict = VerdictFromTrustStatus(check.status);
    if (check.verdict != SignatureVerdict::Accepted) return;
    check.signer = verification.SignerCommonName();
    if (check.signer != publisher) check.verdict = SignatureVerdict::WrongPublisher;
  };
  {
    TrustVerification whole(path, file, WTD_REVOKE_WHOLECHAIN);
    if (!IsRevocationUnknown(whole.Status())) {
      finish(whole);
      return check;
    }
  }
  // No revocation data in the cache: everything else must still hold.
  check.revocationUnknown = true;
  TrustVerification withoutRevocation(path, file, WTD_REVOKE_NONE);
  finish(withoutRevocation);
  return check;
}

std::wstring PackagePublisher() {
  std::lock_guard<std::mutex> guard(g_PublisherLock);
  return PublisherSetting();
}

void SetPackagePublisher(const std::wstring& publisher) {
  std::lock_guard<std::mutex> guard(g_PublisherLock);
  PublisherSetting() = publisher;
}

bool CheckDownloadedPackage(const std::wstring& path, void* file) {
  return CheckPublisherSignature(path, file, L"package");
}

bool CheckPublisherSignature(const std::wstring& path, void* file, const wchar_t* what) {
  const std::wstring publisher = PackagePublisher();
  const SignatureCheck check = VerifyPackageSignature(path, publisher, file);
  switch (check.verdict) {
    case SignatureVerdict::CheckOff:
      DEBUG_LOG_LINE(L"%s signature check off: no publisher configured", what);
      return true;
    case SignatureVerdict::Accepted:
      DEBUG_LOG_LINE(L"%s signature accepted: signer \"%s\"%s", what, check.signer.c_str(),
                     check.revocationUnknown ? L", revocation not checked (no cached data)" : L"");
      return true;
    case SignatureVerdict::TooLarge:
      DEBUG_LOG_LINE(L"%s signature refused: %s (%lld bytes; a signature is found through a "
                     L"32-bit offset, so 4 GiB or more cannot carry one)",
                     what, SignatureVerdictText(check.verdict), check.size);
      return false;
    default:
      DEBUG_LOG_LINE(L"%s signature refused: %s (status 0x%08lX, signer \"%s\", expected \"%s\")",
                     what, SignatureVerdictText(check.verdict),
                     static_cast<unsigned long>(check.status), check.signer.c_str(),
                     publisher.c_str());
      if (check.size >= kTrustCheckSizeLimit && (check.verdict == SignatureVerdict::NoSignature ||
                                                 check.verdict == SignatureVerdict::Unverifiable)) {
        DEBUG_LOG_LINE(L"%s of %lld bytes: the system's check finds no signature that starts "
                       L"2 GiB or more into a file, so a package this large cannot be accepted",
                       what, check.size);
      }
      return false;
  }
}

}  // namespace Utils
