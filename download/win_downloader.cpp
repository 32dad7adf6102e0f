#include "download/win_downloader.h"

#include <wininet.h>

#include "download/package_verifier.h"
#include "net/curl_common.h"
#include "util/scoped_resource.h"
#include "util/system_probes.h"
#include "util/text.h"

namespace {

constexpr int kAttempts = 3;
constexpr DWORD kPauseMs = 1000;

// The HTTP status of the binding's answer (0 when not known yet or not HTTP)
// and the URL of the request after redirects ("" when not known). Wine reports
// no BINDSTATUS_REDIRECTING, so the URL is read from the request itself.
void QueryHttpInfo(IBinding* binding, DWORD& status, std::wstring& url) {
  status = 0;
  url.clear();
  if (!binding) return;
  IWinInetHttpInfo* info = nullptr;
  if (FAILED(binding->QueryInterface(IID_IWinInetHttpInfo, reinterpret_cast<void**>(&info))) ||
      !info) {
    return;
  }
  DWORD size = sizeof(status);
  if (FAILED(info->QueryInfo(HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size,
                             nullptr, nullptr))) {
    status = 0;
  }
  // The option may come back as wide or as narrow text depending on the
  // system's implementation; a URL's first two characters tell them apart.
  wchar_t buffer[2084] = {};
  size = sizeof(buffer) - sizeof(wchar_t);
  if (info->QueryOption(INTERNET_OPTION_URL, buffer, &size) == S_OK) {
    const char* bytes = reinterpret_cast<const char*>(buffer);
    if (bytes[0] != 0 && bytes[1] != 0) {
      url = Utils::MultiByteToWide(std::string(bytes), CP_ACP);
    } else {
      url = buffer;
    }
  }
  info->Release();
}

}  // namespace

// ---- CBindCallback

CWinDownloader::CBindCallback::~CBindCallback() {
  m_Abort.RequestStop();
  m_Event = nullptr;
  std::lock_guard<std::recursive_mutex> guard(m_BindingLock);
  if (m_Binding) m_Binding->Release();
  m_Binding = nullptr;
}

STDMETHODIMP CWinDownloader::CBindCallback::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IBindStatusCallback)) {
    *object = static_cast<IBindStatusCallback*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

// The callback lives as long as its downloader: 1 says "alive" to a caller
// that looks at the count (0 would mean destroyed).
STDMETHODIMP_(ULONG) CWinDownloader::CBindCallback::AddRef() { return 1; }

STDMETHODIMP_(ULONG) CWinDownloader::CBindCallback::Release() { return 1; }

STDMETHODIMP CWinDownloader::CBindCallback::OnStartBinding(DWORD, IBinding* binding) {
  std::lock_guard<std::recursive_mutex> guard(m_BindingLock);
  if (binding) binding->AddRef();
  if (m_Binding) m_Binding->Release();
  m_Binding = binding;
  return E_NOTIMPL;
}

STDMETHODIMP CWinDownloader::CBindCallback::GetPriority(LONG*) { return E_NOTIMPL; }

STDMETHODIMP CWinDownloader::CBindCallback::OnLowResource(DWORD) { return E_NOTIMPL; }

STDMETHODIMP CWinDownloader::CBindCallback::OnProgress(ULONG progress, ULONG progressMax,
                                                       ULONG status, LPCWSTR text) {
  if (m_Abort.StopRequested()) return E_ABORT;
  if (status == BINDSTATUS_REDIRECTING && text) m_FinalUrl = text;
  if (status == BINDSTATUS_MIMETYPEAVAILABLE || status == BINDSTATUS_BEGINDOWNLOADDATA ||
      status == BINDSTATUS_ENDDOWNLOADDATA) {
    DWORD httpStatus = 0;
    std::wstring url;
    {
      std::lock_guard<std::recursive_mutex> guard(m_BindingLock);
      QueryHttpInfo(m_Binding, httpStatus, url);
    }
    if (httpStatus != 0) m_HttpStatus = httpStatus;
    if (!url.empty()) m_FinalUrl = url;
  }
  if (progressMax == 0) return S_OK;
  m_AnnouncedLength = progressMax;
  if (m_Event)
    m_Event(DL_CODE_PROGRESS, static_cast<double>(progress) / static_cast<double>(progressMax),
            L"");
  return S_OK;
}

STDMETHODIMP CWinDownloader::CBindCallback::OnStopBinding(HRESULT, LPCWSTR) {
  std::lock_guard<std::recursive_mutex> guard(m_BindingLock);
  if (m_Binding) m_Binding->Release();
  m_Binding = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP CWinDownloader::CBindCallback::GetBindInfo(DWORD* flags, BINDINFO* info) {
  // Always from the server, and never into the browser's cache: a package of
  // several GiB would be stored twice on the system drive, and a broken copy
  // in the cache would be served again to every attempt.
  if (flags) *flags = BINDF_GETNEWESTVERSION | BINDF_NOWRITECACHE;
  if (info) info->dwCodePage = CP_UTF8;
  return S_OK;
}

STDMETHODIMP CWinDownloader::CBindCallback::OnDataAvailable(DWORD, DWORD, FORMATETC*, STGMEDIUM*) {
  return E_NOTIMPL;
}

STDMETHODIMP CWinDownloader::CBindCallback::OnObjectAvailable(REFIID, IUnknown*) {
  return E_NOTIMPL;
}

STDMETHODIMP CWinDownloader::CBindCallback::GetBindInfoEx(DWORD*, BINDINFO*, DWORD*, DWORD*) {
  return E_NOTIMPL;
}

void CWinDownloader::CBindCallback::Abort() {
  m_Abort.RequestStop();
  // Progress reports stop coming while a server stalls; the binding itself
  // ends the transfer then. The lock is recursive in case the system reports
  // the stop synchronously on this thread.
  std::lock_guard<std::recursive_mutex> guard(m_BindingLock);
  if (m_Binding) m_Binding->Abort();
}

void CWinDownloader::CBindCallback::BeginAttempt(const std::wstring& requestUrl) {
  m_FinalUrl = requestUrl;
  m_HttpStatus = 0;
  m_AnnouncedLength = 0;
}

// ---- CWinDownloader

CWinDownloader::CWinDownloader(InstallerEvent callback, const std::wstring& url,
                               const std::wstring& targetPath)
    : m_Callback(std::move(callback)),
      m_TargetPath(targetPath),
      m_Url(url),
      m_Worker(this, L"ABDEF",
               [](void* self) { static_cast<CWinDownloader*>(self)->DownloadBody(); }) {}

CWinDownloader::~CWinDownloader() { Stop(); }

void CWinDownloader::Start() {
  if (m_Started || m_Stop.StopRequested()) return;
  m_Started = true;
  InstallerEvent copy = m_Callback;
  m_BindCallback.ExchangeEvent(copy);
  m_Worker.Resume();
}

void CWinDownloader::Stop() {
  m_Stop.RequestStop();
  m_BindCallback.Abort();
  if (m_Worker.IsCurrent()) return;  // cannot wait for itself
  // A worker that was never started runs now and ends at once.
  m_Worker.Resume();
  m_Worker.Join();
}

void CWinDownloader::Send(int code, double value, const wchar_t* text) {
  if (m_Stop.StopRequested() || !m_Callback) return;
  m_Callback(code, value, text);
}

double CWinDownloader::CheckDownloadedFile() {
  const DWORD status = m_BindCallback.HttpStatus();
  if (status >= 400) return static_cast<double>(status);
  const ULONG announced = m_BindCallback.AnnouncedLength();
  // The system reports lengths in 32 bits, so compare in 32 bits.
  if (announced != 0 && static_cast<ULONG>(net::FileSize64(m_TargetPath)) != announced) {
    return static_cast<double>(WIN_DL_LENGTH_MISMATCH);
  }
  // The MD5 and the signature: the check every downloader shares. This
  // downloader reports only a refused signature (DL_CODE_MD5); a mismatching
  // MD5 is one more failed attempt.
  Utils::HeldFile verified;
  switch (download::VerifyPackage(
      Utils::WideToMultiByte(m_BindCallback.FinalUrl(), CP_UTF8), m_TargetPath, {nullptr, nullptr},
      [this](int code, double value, const wchar_t* text) { Send(code, value, text); },
      &verified)) {
    case download::PackageVerdict::kAccepted:
      KeepVerifiedPackage(std::move(verified));
      return 0.0;
    case download::PackageVerdict::kMd5Failed:
      return static_cast<double>(WIN_DL_MD5_MISMATCH);
    case download::PackageVerdict::kSignatureRefused:
      break;
  }
  return static_cast<double>(WIN_DL_SIGNATURE_REFUSED);
}

void CWinDownloader::DownloadBody() {
  if (m_Stop.StopRequested()) return;  // destroyed without Start
  Utils::ScopedComInit com;
  Send(DL_CODE_START, 1.0, L"");
  if (m_TargetPath.empty()) {
    Send(DL_CODE_FAIL, 1.0, L"");
    return;
  }
  const std::wstring requestUrl =
      m_Url.compare(0, 8, L"file:///") == 0 ? m_Url : Utils::UrlEncode(m_Url);

  double failure = 0.0;
  int signatureFailures = 0;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    m_BindCallback.BeginAttempt(requestUrl);
    const HRESULT result =
        ::URLDownloadToFileW(nullptr, requestUrl.c_str(), m_TargetPath.c_str(), 0, &m_BindCallback);
    if (m_Stop.StopRequested()) return;
    failure = result == S_OK ? CheckDownloadedFile() : static_cast<double>(result);
    if (failure == 0.0) {
      Send(DL_CODE_SUCCESS, 0.0, L"URLDownloadToFile");
      return;
    }
    // A refused signature ends the run at its second refusal.
    if (failure == static_cast<double>(WIN_DL_SIGNATURE_REFUSED) && ++signatureFailures > 1) break;
    ::DeleteFileW(m_TargetPath.c_str());
    if (m_Stop.WaitFor(kPauseMs)) return;
  }
  Send(DL_CODE_FAIL, failure, L"URLDownloadToFile");
}
