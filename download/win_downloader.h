#pragma once
// The system-library downloader: URLDownloadToFileW with a bind-status
// callback, up to three attempts. Each attempt that the system reports as
// successful is checked (HTTP status, length, MD5 in the final URL) because
// the system also reports cut-off transfers and error pages as success.

#include <winsock2.h>
#include <windows.h>
#include <urlmon.h>

#include <mutex>
#include <string>

#include "download/downloader.h"
#include "util/stop_token.h"
#include "util/thread.h"

// DL_CODE_FAIL values of CWinDownloader after three failed attempts: the
// HRESULT of a failing URLDownloadToFileW (negative), the HTTP status of an
// error answer (400-599, e.g. 404.0), or one of these for a file that the
// system reported as complete:
// the file is shorter or longer than the length the server announced
constexpr HRESULT WIN_DL_LENGTH_MISMATCH = INET_E_DOWNLOAD_FAILURE;
// the file's MD5 differs from the final URL's parent path segment, or cannot be
// computed (no file to read)
constexpr HRESULT WIN_DL_MD5_MISMATCH = CRYPT_E_HASH_VALUE;
// the last attempt's package was refused for its signature (each refusal
// deletes the file and sends DL_CODE_MD5 with the signature text; a second
// refusal ends the run; the log names the reason)
constexpr HRESULT WIN_DL_SIGNATURE_REFUSED = TRUST_E_NOSIGNATURE;

class CWinDownloader : public CDownloader {
 public:
  // The status callback of one download. Lives inside its downloader, so it
  // does no reference counting (AddRef and Release count nothing); it answers
  // QueryInterface for IUnknown and IBindStatusCallback only. Its methods run
  // on the downloader's worker, except Abort.
  class CBindCallback : public IBindStatusCallbackEx {
   public:
    CBindCallback() = default;
    virtual ~CBindCallback();
    CBindCallback(const CBindCallback&) = delete;
    CBindCallback& operator=(const CBindCallback&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP OnStartBinding(DWORD reserved, IBinding* binding) override;
    STDMETHODIMP GetPriority(LONG* priority) override;
    STDMETHODIMP OnLowResource(DWORD reserved) override;
    STDMETHODIMP OnProgress(ULONG progress, ULONG progressMax, ULONG status, LPCWSTR text) override;
    STDMETHODIMP OnStopBinding(HRESULT result, LPCWSTR error) override;
    STDMETHODIMP GetBindInfo(DWORD* flags, BINDINFO* info) override;
    STDMETHODIMP OnDataAvailable(DWORD flags, DWORD size, FORMATETC* format,
                                 STGMEDIUM* medium) override;
    STDMETHODIMP OnObjectAvailable(REFIID riid, IUnknown* object) override;
    STDMETHODIMP GetBindInfoEx(DWORD* flags, BINDINFO* info, DWORD* bindFlags,
                               DWORD* reserved) override;

    // Swaps the event callback in (the downloader hands over its copy).
    void ExchangeEvent(InstallerEvent& event) { m_Event.swap(event); }
    // Any thread: later progress reports answer E_ABORT, and a running
    // binding is told to abort (which also ends a stalled transfer).
    void Abort();
    bool IsAborted() const { return m_Abort.StopRequested(); }

    // What the last attempt learnt, read after URLDownloadToFileW returned.
    void BeginAttempt(const std::wstring& requestUrl);
    const std::wstring& FinalUrl() const { return m_FinalUrl; }
    DWORD HttpStatus() const { return m_HttpStatus; }            // 0 when unknown
    ULONG AnnouncedLength() const { return m_AnnouncedLength; }  // 0 when unknown

   private:
    InstallerEvent m_Event;
    Utils::StopToken m_Abort;            // set by Abort and the destructor, never reset
    std::recursive_mutex m_BindingLock;  // Abort may run on another thread
    IBinding* m_Binding = nullptr;       // held (AddRef) from start to stop of a binding
    std::wstring m_FinalUrl;
    DWORD m_HttpStatus = 0;
    ULONG m_AnnouncedLength = 0;
  };

  CWinDownloader(InstallerEvent callback, const std::wstring& url, const std::wstring& targetPath);
  ~CWinDownloader() override;
  CWinDownloader(const CWinDownloader&) = delete;
  CWinDownloader& operator=(const CWinDownloader&) = delete;

  // Only the first call begins the download; later calls do nothing.
  void Start() override;
  // Aborts the transfer, wakes the pause between attempts and joins the
  // worker (also one that was never started); no event follows.
  void Stop() override;

 private:
  void DownloadBody();
  void Send(int code, double value, const wchar_t* text);
  // 0 when the file that URLDownloadToFileW reported is sound, otherwise the
  // DL_CODE_FAIL value that describes the fault.
  double CheckDownloadedFile();

  CBindCallback m_BindCallback;
  InstallerEvent m_Callback;
  std::wstring m_TargetPath;
  std::wstring m_Url;
  Utils::StopToken m_Stop;  // set by Stop, never reset
  bool m_Started = false;   // owner's thread only
  Utils::Thread m_Worker;   // created suspended; last member, so it exists only while the rest does
};
