#pragma once
// System facts that every telemetry record carries, and the machine's
// anonymous ids. Texts are UTF-8.

#include <guiddef.h>

#include <cstdint>
#include <random>
#include <string>

#include "util/system_facts.h"

namespace korvel::telemetry {

// "Windows" and the version text ("7-32", "10", "11", "6.5.100", ...).
void GetTelemetryOsVersion(std::string& name, std::string& version);
// The version rule alone.
std::string TelemetryOsVersionText(const Utils::NtVersionNumbers& numbers, bool is64,
                                   bool serverR2);
bool Is64BitOs();
// zh, CN and zh_CN; all three empty when the locale cannot be read.
void GetUserLocale(std::string& language, std::string& country, std::string& locale);

// A new GUID text, 36 upper-case characters with hyphens. When no GUID can be
// made, a random text of the same shape from a generator seeded from a
// non-deterministic source, so that such machines still get ids of their own.
std::string NewDistinctId();
std::string GuidText(const GUID& guid);
std::string FallbackDistinctId(std::mt19937& generator);

}  // namespace korvel::telemetry
