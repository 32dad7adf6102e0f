/*
 * Keeps per-report context properties. setProperty stores each named value once, as a shared
 * string, and appends an entry pointing at that same string to the list of each event kind it is
 * given; getEventProperties hands one kind's list back by reference. The duplicate-name and
 * kind-range checks all run before anything is stored. isValidABValue only checks a short A/B text
 * and stores nothing. Each failure throws ZrException with this unit's name.
 */
#include "telemetry/tracker/zr_context_properties.h"

#include "telemetry/tracker/zr_exception.h"

namespace korvel::telemetry {
namespace {

// Goes into the file field of every exception thrown from this unit.
constexpr char kUnit[] = "ZrContextProperties";

// An enum class can still hold any int32 value, such as static_cast<ZrEventKind>(15) or -1, so the
// range is checked on the integer.
bool IsKindInRange(ZrEventKind kind) {
  const int32_t index = static_cast<int32_t>(kind);
  return index >= 0 && index < kZrEventKindCount;
}

// The message carries the raw number, so kind 15 gives "ZrEvent[15] overflow!".
[[noreturn]] void ThrowOverflow(const char* function, ZrEventKind kind, int line) {
  throw ZrException(kUnit, function, line,
                    "ZrEvent[" + std::to_string(static_cast<int32_t>(kind)) + "] overflow!");
}

// These are plain ASCII comparisons that do not depend on the locale, so 'a' fails.
bool IsUpperLetter(char c) { return c >= 'A' && c <= 'Z'; }
bool IsUpperLetterOrDigit(char c) { return IsUpperLetter(c) || (c >= '0' && c <= '9'); }

}  // namespace

void ZrContextProperties::setProperty(const std::string& name, const std::string& value,
                                      const std::vector<ZrEventKind>& kinds) {
  // A name can be registered once only, even when the second call names other kinds.
  if (m_Properties.count(name) != 0) {
    throw ZrException(kUnit, "setProperty", __LINE__, "Property[" + name + "] already exist!");
  }
  // Checking every kind first means that a bad kind late in the list leaves no earlier kind partly
  // filled.
  for (ZrEventKind kind : kinds) {
    if (!IsKindInRange(kind)) ThrowOverflow("setProperty", kind, __LINE__);
  }
  // One allocation is shared by the name map and every kind's entry.
  auto shared = std::make_shared<std::string>(value);
  m_Properties.emplace(name, shared);
  for (ZrEventKind kind : kinds) {
    // A kind listed twice gets two entries, and an empty list stores the name without listing it
    // anywhere.
    m_EventProperties[static_cast<size_t>(kind)].push_back({shared, ZrValueKind::String, name});
  }
}

const std::vector<ZrContextProperty>& ZrContextProperties::getEventProperties(
    ZrEventKind kind) const {
  if (!IsKindInRange(kind)) ThrowOverflow("getEventProperties", kind, __LINE__);
  // The reference into the member array lives as long as this object, but a later setProperty may
  // move the entries inside it.
  return m_EventProperties[static_cast<size_t>(kind)];
}

bool ZrContextProperties::isValidABValue(const std::string& value) {
  // An empty value means nothing to attach, so it returns false rather than throwing.
  if (value.empty()) return false;
  // Length is counted in bytes, so one multibyte UTF-8 character already takes two or more of the
  // three places.
  if (value.size() > 3) {
    throw ZrException(kUnit, "isValidABValue", __LINE__, "value's length is great than 3.");
  }
  if (!IsUpperLetter(value[0])) {
    throw ZrException(kUnit, "isValidABValue", __LINE__, "First char is not in A to Z");
  }
  // "A", "AB" and "B2C" pass, "1A" fails on the first byte and "Ab" fails on the second.
  if (value.size() > 1 && !IsUpperLetterOrDigit(value[1])) {
    throw ZrException(kUnit, "isValidABValue", __LINE__, "second char is not in A to Z and 0 to 9");
  }
  if (value.size() > 2 && !IsUpperLetterOrDigit(value[2])) {
    throw ZrException(kUnit, "isValidABValue", __LINE__, "third char is not in A to Z and 0 to 9");
  }
  return true;
}

}  // namespace korvel::telemetry
