#pragma once
// The collector's rules for names, ids, property sets and texts, and the
// record text format. No Windows calls; any thread.

#include <cstdint>
#include <string>

#include "telemetry/sdk/property_model.h"

namespace analytics {

constexpr size_t kMaxNameBytes = 100;
constexpr size_t kMaxIdBytes = 255;
constexpr size_t kMaxStringBytes = 8192;

// 1..100 bytes, a letter, "$" or "_" first, then letters, digits, "$" or "_".
// On failure writes the reason (naming the label, not the text) on standard
// error.
bool CheckName(const std::string& label, const std::string& text);
// 1..255 bytes.
bool CheckId(const std::string& label, const std::string& text);
// Every key a valid name; "$time" a DateTime and "$project" a String.
bool CheckProperties(const utils::ObjectNode& properties);
// UTF-8 without overlong forms or surrogates, and without control bytes other
// than tab, line feed and carriage return.
bool IsValidUtf8(const std::string& text);

// One compact JSON object: members in byte-wise key order, keys unescaped,
// numbers with 6 significant digits, DateTime as local time text.
std::string ToJson(const utils::ObjectNode& object);
// The number as a default-formatted output stream writes it (1e-07,
// 1.23457e+06, 12.5, 0).
std::string FormatNumber(double value);

// Nine decimal digits: (first mod 99 + 100) % 100, (second mod 999 + 1000) %
// 1000 and nowMs % 10000, read as one integer.
int64_t MakeTrackId(uint32_t firstRandom, uint32_t secondRandom, int64_t nowMs);

// Writes one diagnostic line on standard error.
void WriteDiagnostic(const std::string& line);

}  // namespace analytics
