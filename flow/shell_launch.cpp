/*
 * Opens a program or address by asking the desktop Explorer's shell dispatch object to run
 * ShellExecute. It falls back to ShellExecuteExW in this process when that object cannot be
 * reached or refuses. GetDesktopShellDispatch walks from the shell windows collection to the
 * desktop's folder view and its Application object. ComRef and ScopedBstr release each COM pointer
 * and string when their scope ends, so every early return frees what was taken. The returned route
 * tells the caller which process started the file.
 */
#include "flow/shell_launch.h"

#include <exdisp.h>
#include <objbase.h>
#include <oleauto.h>
#include <servprov.h>
#include <shldisp.h>
#include <shlguid.h>
#include <shlobj.h>
#include <shellapi.h>

#include "util/log.h"

namespace {

// Releases one COM interface.
template <typename T>
class ComRef {
 public:
  ComRef() = default;
  ~ComRef() {
    if (m_Ptr) m_Ptr->Release();
  }
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  T* Get() const { return m_Ptr; }
  T* operator->() const { return m_Ptr; }
  // Put and PutVoid hand out the slot for an out parameter. The slot must be empty, since a
  // pointer already held would be overwritten without Release.
  T** Put() { return &m_Ptr; }
  void** PutVoid() { return reinterpret_cast<void**>(&m_Ptr); }

 private:
  T* m_Ptr = nullptr;
};

// A BSTR owned for its scope.
class ScopedBstr {
 public:
  explicit ScopedBstr(const std::wstring& text) : m_Value(::SysAllocString(text.c_str())) {}
  ~ScopedBstr() { ::SysFreeString(m_Value); }
  ScopedBstr(const ScopedBstr&) = delete;
  ScopedBstr& operator=(const ScopedBstr&) = delete;
  BSTR Get() const { return m_Value; }

 private:
  BSTR m_Value;
};

// The desktop's shell dispatch object: Explorer's, running as the user.
bool GetDesktopShellDispatch(ComRef<IShellDispatch2>& dispatch) {
  ComRef<IShellWindows> windows;
  if (FAILED(::CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER, IID_IShellWindows,
                                windows.PutVoid())))
    return false;
  VARIANT location = {};
  VARIANT root = {};
  location.vt = VT_EMPTY;
  root.vt = VT_EMPTY;
  long desktopWindow = 0;
  ComRef<IDispatch> desktop;
  // Anything but S_OK (S_FALSE included) or a null dispatch counts as no desktop, and the caller
  // then falls back.
  if (windows->FindWindowSW(&location, &root, SWC_DESKTOP, &desktopWindow, SWFO_NEEDDISPATCH,
                            desktop.Put()) != S_OK ||
      !desktop.Get())
    return false;
  ComRef<IServiceProvider> provider;
  if (FAILED(desktop->QueryInterface(IID_IServiceProvider, provider.PutVoid()))) return false;
  ComRef<IShellBrowser> browser;
  if (FAILED(provider->QueryService(SID_STopLevelBrowser, IID_IShellBrowser, browser.PutVoid())))
    return false;
  ComRef<IShellView> view;
  if (FAILED(browser->QueryActiveShellView(view.Put())) || !view.Get()) return false;
  ComRef<IDispatch> background;
  if (FAILED(view->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch, background.PutVoid())))
    return false;
  ComRef<IShellFolderViewDual> folderView;
  if (FAILED(background->QueryInterface(IID_IShellFolderViewDual, folderView.PutVoid())))
    return false;
  ComRef<IDispatch> application;
  if (FAILED(folderView->get_Application(application.Put())) || !application.Get()) return false;
  return SUCCEEDED(application->QueryInterface(IID_IShellDispatch2, dispatch.PutVoid()));
}

// The VARIANT only borrows the BSTR: ScopedBstr in the caller frees it after ShellExecute returns,
// so VariantClear must not be called on the result.
VARIANT TextVariant(BSTR text) {
  VARIANT v = {};
  v.vt = VT_BSTR;
  v.bstrVal = text;
  return v;
}

}  // namespace

ShellLaunchRoute ShellOpenAsUser(const std::wstring& file, const std::wstring& workingFolder,
                                 int show) {
  if (file.empty()) return ShellLaunchRoute::Failed;
  // The desktop shell answers asynchronously and reports no missing file.
  const bool isPath = file.size() > 2 && file[1] == L':';
  if (isPath && ::GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES)
    return ShellLaunchRoute::Failed;
  ComRef<IShellDispatch2> dispatch;
  if (GetDesktopShellDispatch(dispatch)) {
    ScopedBstr fileText(file);
    ScopedBstr arguments(L"");
    ScopedBstr folder(workingFolder);
    ScopedBstr verb(L"open");
    VARIANT showValue = {};
    showValue.vt = VT_I4;
    showValue.lVal = show;
    if (SUCCEEDED(dispatch->ShellExecute(fileText.Get(), TextVariant(arguments.Get()),
                                         TextVariant(folder.Get()), TextVariant(verb.Get()),
                                         showValue)))
      return ShellLaunchRoute::DesktopShell;
    DEBUG_LOG_LINE(L"the desktop shell did not start %s", file.c_str());
  }
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof(info);
  // SEE_MASK_NOASYNC makes the call finish before it returns, and SEE_MASK_FLAG_NO_UI keeps errors
  // from showing a dialog, so a failure shows up only as the logged error.
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = file.c_str();
  info.lpDirectory = workingFolder.empty() ? nullptr : workingFolder.c_str();
  info.nShow = show;
  if (::ShellExecuteExW(&info)) return ShellLaunchRoute::OwnProcess;
  DEBUG_LOG_LINE(L"cannot open %s: %lu", file.c_str(), ::GetLastError());
  return ShellLaunchRoute::Failed;
}
