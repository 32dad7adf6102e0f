/*
 * Builds the telemetry OS name and version text, the user locale and the distinct ids. The facts
 * come from Utils::SystemFacts and CurrentDeviceFacts, so tests that replace either of them get
 * matching texts.
 */
#include "telemetry/device/system_info.h"

#include <cstdio>
#include <mutex>

#include "telemetry/device/device_facts.h"
#include "telemetry/sdk/sdk.h"

namespace korvel::telemetry {

std::string TelemetryOsVersionText(const Utils::NtVersionNumbers& numbers, bool is64,
                                   bool serverR2) {
  // Traced cases: with no library the result is "XP-"; a missing function makes all numbers 0,
  // which also gives "XP-"; 6.1 on 64-bit gives "7"; 10.0.19045 gives "10"; 10.0.22631 gives "11";
  // an unknown major such as 12.0.5 gives "12.0.5".
  if (!numbers.libraryLoaded) return "XP-";
  const uint32_t major = numbers.functionFound ? numbers.major : 0;
  const uint32_t minor = numbers.functionFound ? numbers.minor : 0;
  const uint32_t build = numbers.functionFound ? numbers.build : 0;
  if (major <= 4) return "XP-";
  if (major == 5) {
    if (minor == 0) return "2K";
    if (minor == 1) return "XP";
    if (minor == 2) return is64 ? "XP64" : (serverR2 ? "Server 2003 R2" : "Server 2003");
    return "XP+";
  }
  if (major == 6) {
    switch (minor) {
      case 0:
        return is64 ? "Vista64" : "Vista";
      case 1:
        return is64 ? "7" : "7-32";
      case 2:
        return is64 ? "8" : "8-32";
      case 3:
        return "8.1";
      default:
        return "8.1+";
    }
  }
  if (major == 10) {
    if (minor == 0) return build < 22000 ? "10" : "11";
    return "11+";
  }
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(build);
}

bool Is64BitOs() { return Utils::CurrentSystemFacts().IsWow64(); }

void GetTelemetryOsVersion(std::string& name, std::string& version) {
  name = "Windows";
  Utils::SystemFacts& facts = Utils::CurrentSystemFacts();
  const Utils::NtVersionNumbers numbers = facts.QueryNtVersion();
  const bool is64 = numbers.libraryLoaded && Is64BitOs();
  // Only 5.2 on 32-bit asks for the R2 flag.
  const bool serverR2 = numbers.libraryLoaded && numbers.functionFound && numbers.major == 5 &&
                        numbers.minor == 2 && !is64 && facts.IsServerR2();
  version = TelemetryOsVersionText(numbers, is64, serverR2);
}

void GetUserLocale(std::string& language, std::string& country, std::string& locale) {
  language.clear();
  country.clear();
  // All three outputs are cleared first, so a failed read leaves them empty rather than holding
  // the caller's earlier values.
  locale.clear();
  std::string lang, ctry;
  if (!CurrentDeviceFacts().UserLocale(lang, ctry)) return;
  language = lang;
  country = ctry;
  locale = lang + "_" + ctry;
}

std::string GuidText(const GUID& guid) {
  // Groups of 8-4-4-4-12 upper-case hex digits make 36 characters, which fit the 40-byte buffer
  // together with the terminator.
  char text[40];
  std::snprintf(text, sizeof(text), "%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                static_cast<unsigned long>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0],
                guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                guid.Data4[6], guid.Data4[7]);
  return text;
}

std::string FallbackDistinctId(std::mt19937& generator) {
  std::uniform_int_distribution<uint32_t> draw(0, 2147483646);
  uint32_t v[8];
  for (uint32_t& value : v) value = draw(generator);
  char text[128];
  // The groups are printed without zero padding. The third group is 0x4000 plus the low 12 bits,
  // so it lies between 4000 and 4FFF; the fourth is 0x8000 plus a value below 0x3FFF, so it lies
  // between 8000 and BFFE.
  std::snprintf(text, sizeof(text), "%x%x-%x-%x-%x-%x%x%x", v[0], v[1], v[2],
                (v[3] & 0xFFF) + 0x4000, v[4] % 0x3FFF + 0x8000, v[5], v[6], v[7]);
  return text;
}

std::string NewDistinctId() {
  DeviceFacts& facts = CurrentDeviceFacts();
  GUID guid{};
  facts.CreateGuid(guid);  // the first answer is not trusted
  // Ten further tries are made, and the random fallback is used only when every one of them fails.
  for (int repeat = 0; repeat < 10; ++repeat) {
    if (facts.CreateGuid(guid)) return GuidText(guid);
  }
  // Every thread shares the generator and its mutex, and the lock keeps draws from running at the
  // same time.
  static std::mutex lock;
  static std::mt19937 generator(static_cast<uint32_t>(analytics::NonDeterministicSeed()));
  std::lock_guard<std::mutex> guard(lock);
  return FallbackDistinctId(generator);
}

}  // namespace korvel::telemetry
