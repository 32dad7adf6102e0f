/*
 * Implements Utils::SystemFacts with public fields that a test sets beforehand and each override
 * returns, so the code under test sees a chosen network, disk, Windows version, bitness and clock;
 * two overrides also record how they were called.
 */
#pragma once
// System facts with answers chosen by the test.

#include "util/system_facts.h"

namespace quillon_test {

class FakeSystemFacts : public Utils::SystemFacts {
 public:
  FakeSystemFacts() = default;
  // A Windows with these version numbers and bitness.
  FakeSystemFacts(uint32_t major, uint32_t minor, bool isWow64) : wow64(isWow64) {
    version.libraryLoaded = true;
    version.functionFound = true;
    version.major = major;
    version.minor = minor;
    // The build number is fixed; only major and minor vary.
    version.build = 1000;
  }

  Utils::NetworkStatus network;
  Utils::DiskSpace disk;
  Utils::NtVersionNumbers version;
  bool serverR2 = false;
  // Counts IsServerR2 calls, so a test can check whether the question was asked at all.
  int serverR2Queries = 0;
  bool wow64 = false;
  uint32_t tick = 0;
  int64_t wallClock = 0;
  // The directory given to the latest QueryDiskSpace call.
  std::wstring lastDiskDirectory;

  Utils::NetworkStatus QueryNetwork() override { return network; }
  Utils::DiskSpace QueryDiskSpace(const std::wstring& directory) override {
    lastDiskDirectory = directory;
    return disk;
  }
  Utils::NtVersionNumbers QueryNtVersion() override { return version; }
  bool IsServerR2() override {
    ++serverR2Queries;
    return serverR2;
  }
  bool IsWow64() override { return wow64; }
  // The admin and console-user queries always answer no, and no field changes that.
  bool IsUserInAdminGroup() override { return false; }
  bool IsAccountAdmin(const std::wstring&) override { return false; }
  bool GetActiveConsoleUserName(std::wstring&) override { return false; }
  uint32_t TickCount() override { return tick; }
  int64_t WallClockSeconds() override { return wallClock; }
};

}  // namespace quillon_test
