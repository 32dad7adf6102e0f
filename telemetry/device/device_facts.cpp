/*
 * Supplies DeviceFacts answers from Win32 calls and lets tests swap them. CurrentDeviceFacts
 * returns the object that a ScopedDeviceFacts put in g_override, or else the function-static
 * WindowsFacts. Each scope keeps the pointer it replaced and restores it on destruction, so nested
 * scopes must end in reverse order of creation.
 */
#include "telemetry/device/device_facts.h"

#include <objbase.h>
#include <shlobj.h>

#include <atomic>
#include <vector>

namespace korvel::telemetry {
namespace {

class WindowsFacts final : public DeviceFacts {
 public:
  std::wstring ShellFolder(int csidl) override {
    PIDLIST_ABSOLUTE list = nullptr;
    if (FAILED(::SHGetSpecialFolderLocation(nullptr, csidl, &list)) || !list) return L"";
    // SHGetPathFromIDListEx takes any length; the plain W form is limited to
    // MAX_PATH, which the shell folders fit.
    std::vector<wchar_t> path(MAX_PATH + 1, L'\0');
    // The shell allocated the item list, and it is freed after the conversion whether or not the
    // conversion succeeded.
    const BOOL ok = ::SHGetPathFromIDListW(list, path.data());
    ::CoTaskMemFree(list);
    return ok ? std::wstring(path.data()) : L"";
  }

  std::wstring ShortPath(const std::wstring& path) override {
    // The first call, with no buffer, returns the needed length including the terminator. The
    // second returns the length without it, so a result not below the buffer size means the path
    // grew between the calls, and "" is returned.
    DWORD size = ::GetShortPathNameW(path.c_str(), nullptr, 0);
    if (size == 0) return L"";
    std::vector<wchar_t> buffer(size + 1, L'\0');
    size = ::GetShortPathNameW(path.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (size == 0 || size >= buffer.size()) return L"";
    return std::wstring(buffer.data(), size);
  }

  std::wstring ModulePath() override {
    std::vector<wchar_t> buffer(MAX_PATH, L'\0');
    for (;;) {
      const DWORD got =
          ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
      if (got == 0) return L"";
      // A cut-off name fills the buffer and returns its size, so only a smaller count is complete.
      // The buffer doubles from MAX_PATH (260, 520, and so on up to 33280); after that, a name
      // that still does not fit gives "".
      if (got < buffer.size()) return std::wstring(buffer.data(), got);
      if (buffer.size() >= 32768) return L"";
      buffer.resize(buffer.size() * 2);
    }
  }

  bool CreateGuid(GUID& guid) override { return SUCCEEDED(::CoCreateGuid(&guid)); }

  bool UserLocale(std::string& language, std::string& country) override {
    char lang[16] = {}, ctry[16] = {};
    if (!::GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SISO639LANGNAME, lang, sizeof(lang)) ||
        !::GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SISO3166CTRYNAME, ctry, sizeof(ctry))) {
      return false;
    }
    language = lang;
    country = ctry;
    return true;
  }

  int ScreenWidth() override { return ::GetSystemMetrics(SM_CXSCREEN); }
  int ScreenHeight() override { return ::GetSystemMetrics(SM_CYSCREEN); }
};

std::atomic<DeviceFacts*> g_override{nullptr};

}  // namespace

DeviceFacts& WindowsDeviceFacts() {
  static WindowsFacts facts;
  return facts;
}

DeviceFacts& CurrentDeviceFacts() {
  DeviceFacts* facts = g_override.load();
  return facts ? *facts : WindowsDeviceFacts();
}

ScopedDeviceFacts::ScopedDeviceFacts(DeviceFacts& facts)
    : m_Previous(g_override.exchange(&facts)) {}

ScopedDeviceFacts::~ScopedDeviceFacts() { g_override.store(m_Previous); }

}  // namespace korvel::telemetry
