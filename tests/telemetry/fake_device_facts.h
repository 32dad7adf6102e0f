/*
 * Stands in for DeviceFacts with a fixed screen size and public fields the test sets or reads:
 * chosen answers for the shell folder, module path and locale, plus a record of which folders and
 * how many GUIDs were asked for.
 */
#pragma once
// Device facts with answers chosen by the test.

#include <string>
#include <vector>

#include "telemetry/device/device_facts.h"

namespace telemetry_test {

class FakeDeviceFacts : public korvel::telemetry::DeviceFacts {
 public:
  std::wstring ShellFolder(int csidl) override {
    csidls.push_back(csidl);
    return shellFolder;
  }
  std::wstring ShortPath(const std::wstring& path) override { return path; }
  std::wstring ModulePath() override { return modulePath; }
  // Counts every call; on success it hands out nextGuid and raises Data1, so each GUID differs
  // from the one before.
  bool CreateGuid(GUID& guid) override {
    ++guidCalls;
    if (!guidWorks) return false;
    guid = nextGuid;
    nextGuid.Data1++;
    return true;
  }
  // An empty localeLanguage makes the lookup fail.
  bool UserLocale(std::string& language, std::string& country) override {
    if (localeLanguage.empty()) return false;
    language = localeLanguage;
    country = localeCountry;
    return true;
  }
  int ScreenWidth() override { return 1920; }
  int ScreenHeight() override { return 1080; }

  std::wstring shellFolder;
  std::vector<int> csidls;
  std::wstring modulePath = L"C:\\nowhere\\QuillonSetup.exe";
  bool guidWorks = true;
  int guidCalls = 0;
  GUID nextGuid = {0x0F8A3C2E, 0x7B1D, 0x4E6F, {0x9A, 0x2B, 0x5C, 0x4D, 0x3E, 0x2F, 0x1A, 0x0B}};
  std::string localeLanguage = "zh";
  std::string localeCountry = "CN";
};

}  // namespace telemetry_test
