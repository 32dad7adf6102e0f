#pragma once
// The machine facts behind the telemetry identity and super properties that
// Wine cannot vary: shell folders, the module path, GUID creation, the user
// locale and the screen size. Tests install their own answers with
// ScopedDeviceFacts. Windows version numbers and bitness come from
// Utils::SystemFacts.

#include <guiddef.h>

#include <string>

namespace korvel::telemetry {

class DeviceFacts {
 public:
  virtual ~DeviceFacts() = default;
  // The folder of a CSIDL value, "" when it cannot be resolved.
  virtual std::wstring ShellFolder(int csidl) = 0;
  // The short (8.3) form of an existing path, "" on failure.
  virtual std::wstring ShortPath(const std::wstring& path) = 0;
  // Full path of the running executable.
  virtual std::wstring ModulePath() = 0;
  virtual bool CreateGuid(GUID& guid) = 0;
  // ISO 639 language and ISO 3166 country of the user default locale.
  virtual bool UserLocale(std::string& language, std::string& country) = 0;
  virtual int ScreenWidth() = 0;
  virtual int ScreenHeight() = 0;
};

DeviceFacts& CurrentDeviceFacts();
DeviceFacts& WindowsDeviceFacts();

// Puts other facts in force for its lifetime (tests).
class ScopedDeviceFacts {
 public:
  explicit ScopedDeviceFacts(DeviceFacts& facts);
  ~ScopedDeviceFacts();
  ScopedDeviceFacts(const ScopedDeviceFacts&) = delete;
  ScopedDeviceFacts& operator=(const ScopedDeviceFacts&) = delete;

 private:
  DeviceFacts* m_Previous;
};

}  // namespace korvel::telemetry
