/*
 * Checks record names, ids, property sets and UTF-8 text, and serialises an ObjectNode to compact
 * JSON. ToJson walks the map through AppendObject and AppendValue, which call each other for
 * nested objects. Numbers go through FormatNumber and date-times through FormatLocalDateTime.
 * Diagnostics go to standard error.
 */
#include "telemetry/sdk/record_rules.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace analytics {
namespace {

// Name characters are ASCII letters, "$" and "_"; digits may follow but cannot start a name.
bool IsNameStart(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '$' || c == '_';
}
bool IsNamePart(unsigned char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }
bool InRange(unsigned char c, unsigned char low, unsigned char high) {
  return c >= low && c <= high;
}

// Only the quote, the backslash and \b, \t, \n, \f and \r are escaped. Every other byte, UTF-8
// included, is copied as it is.
void AppendString(std::string& out, const std::string& text) {
  out += '"';
  for (const char c : text) {
    switch (c) {
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        out += c;
    }
  }
  out += '"';
}

// Converted in the process's local time zone, with the milliseconds appended, as a quoted string.
std::string FormatLocalDateTime(int64_t seconds, int32_t milliseconds) {
  std::tm local{};
  const __time64_t value = static_cast<__time64_t>(seconds);
  // On a failed conversion every field falls back to zero.
  if (_localtime64_s(&local, &value) != 0) local = std::tm{};
  char text[64];
  std::snprintf(text, sizeof(text), "\"%04d-%02d-%02d %02d:%02d:%02d.%03d\"", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(milliseconds));
  return text;
}

// Fixed or scientific text without trailing zeros in the fraction.
std::string StripFractionZeros(std::string digits) {
  // Without a decimal point the zeros are significant: "100" must not become "1".
  if (digits.find('.') == std::string::npos) return digits;
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  if (!digits.empty() && digits.back() == '.') digits.pop_back();
  return digits;
}

void AppendValue(std::string& out, const ValueNode& value);

void AppendObject(std::string& out, const utils::ObjectNode& object) {
  out += '{';
  bool first = true;
  for (const auto& entry : object.Values()) {
    if (!first) out += ',';
    first = false;
    out += '"';
    // Keys come out in the map's byte order, so equal property sets give the same text.
    out += entry.first;
    out += "\":";
    AppendValue(out, entry.second);
  }
  out += '}';
}

void AppendValue(std::string& out, const ValueNode& value) {
  switch (value.kind) {
    case ValueKind::Number:
      out += FormatNumber(value.number);
      break;
    case ValueKind::Int:
      out += std::to_string(value.integer);
      break;
    case ValueKind::String:
      AppendString(out, value.text);
      break;
    case ValueKind::List: {
      out += '[';
      for (size_t i = 0; i < value.list.size(); ++i) {
        if (i) out += ',';
        AppendString(out, value.list[i]);
      }
      out += ']';
      break;
    }
    case ValueKind::DateTime:
      out += FormatLocalDateTime(value.seconds, value.milliseconds);
      break;
    case ValueKind::Bool:
      out += value.flag ? "true" : "false";
      break;
    case ValueKind::Object:
      if (value.object) {
        AppendObject(out, *value.object);
      } else {
        // A null object pointer prints as an empty object.
        out += "{}";
      }
      break;
  }
}

}  // namespace

void WriteDiagnostic(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  // Flushed at once so the line appears even if the process ends soon after.
  std::fflush(stderr);
}

bool CheckName(const std::string& label, const std::string& text) {
  if (text.empty() || text.size() > kMaxNameBytes) {
    WriteDiagnostic("The " + label + " is empty or too long, max length is 100");
    return false;
  }
  bool valid = IsNameStart(static_cast<unsigned char>(text[0]));
  for (size_t i = 1; valid && i < text.size(); ++i) {
    valid = IsNamePart(static_cast<unsigned char>(text[i]));
  }
  if (!valid) WriteDiagnostic("The " + label + " need to be a valid variable name.");
  return valid;
}

bool CheckId(const std::string& label, const std::string& text) {
  if (text.empty()) {
    WriteDiagnostic("The " + label + " is empty.");
    return false;
  }
  if (text.size() > kMaxIdBytes) {
    WriteDiagnostic("The " + label + " is too long, max length is 255.");
    return false;
  }
  return true;
}

bool CheckProperties(const utils::ObjectNode& properties) {
  for (const auto& entry : properties.Values()) {
    if (!CheckName("Property Key", entry.first)) return false;
    // Reserved keys must have their fixed kind, and the first failing entry ends the check.
    if (entry.first == "$time" && entry.second.kind != ValueKind::DateTime) {
      WriteDiagnostic("The property '$time' should be DateTime type.");
      return false;
    }
    if (entry.first == "$project" && entry.second.kind != ValueKind::String) {
      WriteDiagnostic("The property '$project' should be String type.");
      return false;
    }
  }
  return true;
}

bool IsValidUtf8(const std::string& text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  auto cont = [&](size_t at) { return at < n && InRange(p[at], 0x80, 0xBF); };
  while (i < n) {
    const unsigned char c = p[i];
    // Tab, LF, CR and printable ASCII pass; other control bytes and 0x7F fail.
    if (c == 0x09 || c == 0x0A || c == 0x0D || InRange(c, 0x20, 0x7E)) {
      i += 1;
    } else if (InRange(c, 0xC2, 0xDF) && cont(i + 1)) {
      i += 2;
    } else if (c == 0xE0 && i + 1 < n && InRange(p[i + 1], 0xA0, 0xBF) && cont(i + 2)) {
      i += 3;
    } else if ((InRange(c, 0xE1, 0xEC) || InRange(c, 0xEE, 0xEF)) && cont(i + 1) && cont(i + 2)) {
      i += 3;
    } else if (c == 0xED && i + 1 < n && InRange(p[i + 1], 0x80, 0x9F) && cont(i + 2)) {
      i += 3;
    } else if (c == 0xF0 && i + 1 < n && InRange(p[i + 1], 0x90, 0xBF) && cont(i + 2) &&
               cont(i + 3)) {
      i += 4;
    } else if (InRange(c, 0xF1, 0xF3) && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
      i += 4;
    } else if (c == 0xF4 && i + 1 < n && InRange(p[i + 1], 0x80, 0x8F) && cont(i + 2) &&
               cont(i + 3)) {
      i += 4;
    } else {
      return false;
    }
  }
  return true;
}

std::string FormatNumber(double value) {
  if (!std::isfinite(value)) return "null";  // never stored through PropertiesNode
  if (value == 0) return std::signbit(value) ? "-0" : "0";
  // The decimal exponent after rounding to 6 significant digits decides the
  // notation, as %g does; the exponent is printed here so that the runtime's
  // exponent width does not matter.
  char buffer[64];
  // Rounding happens before the exponent is read. 999999.7 prints as "1.00000e+06" with exponent
  // 6, so the scientific branch gives "1e+06".
  std::snprintf(buffer, sizeof(buffer), "%.5e", value);
  char* e = std::strchr(buffer, 'e');
  const int exponent = e ? std::atoi(e + 1) : 0;
  if (exponent < -4 || exponent >= 6) {
    std::string mantissa = StripFractionZeros(std::string(buffer, static_cast<size_t>(e - buffer)));
    char tail[16];
    // At least two exponent digits: 6 prints as "e+06" and -5 as "e-05".
    std::snprintf(tail, sizeof(tail), "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    return mantissa + tail;
  }
  // 5 - exponent decimals keep 6 significant digits. 123.456 (exponent 2) uses 3 decimals, and 0.5
  // gives "0.500000" and then "0.5".
  std::snprintf(buffer, sizeof(buffer), "%.*f", 5 - exponent, value);
  return StripFractionZeros(buffer);
}

std::string ToJson(const utils::ObjectNode& object) {
  std::string out;
  AppendObject(out, object);
  return out;
}

// Builds an id of at most 9 digits from two random values and the clock. For example, 250, 1234
// and 98765 ms give 52, 235 and 8765, so the result is (52 * 1000 + 235) * 10000 + 8765 =
// 522358765.
int64_t MakeTrackId(uint32_t firstRandom, uint32_t secondRandom, int64_t nowMs) {
  const int64_t first = (firstRandom % 99 + 100) % 100;
  const int64_t second = (secondRandom % 999 + 1000) % 1000;
  int64_t third = nowMs % 10000;
  // The C++ remainder keeps the sign of the dividend, so a negative clock value is shifted into
  // 0..9999.
  if (third < 0) third += 10000;
  return (first * 1000 + second) * 10000 + third;
}

}  // namespace analytics
