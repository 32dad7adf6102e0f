#pragma once
// Per-report context properties: named values that the tracker appends to the
// records of the event kinds they were registered for (the A/B value
// "zrc_ab"). One object per report; not shared between threads.

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "telemetry/tracker/zr_events.h"

namespace korvel::telemetry {

enum class ZrValueKind : int32_t { String = 0 };

struct ZrContextProperty {
  std::shared_ptr<std::string> value;  // shared with the name map
  ZrValueKind kind = ZrValueKind::String;
  std::string name;
};

class ZrContextProperties {
 public:
  // Stores the value under the name and lists it for each kind, in call
  // order. Throws ZrException when the name is already present or a kind is
  // out of range; a throwing call changes nothing.
  void setProperty(const std::string& name, const std::string& value,
                   const std::vector<ZrEventKind>& kinds);
  // The entries of one kind in the order they were set; throws ZrException
  // for a kind out of range.
  const std::vector<ZrContextProperty>& getEventProperties(ZrEventKind kind) const;

  // An A/B value is empty (false: nothing to attach) or one to three bytes:
  // A-Z, then A-Z or 0-9. Any other text throws ZrException naming the rule.
  static bool isValidABValue(const std::string& value);

 private:
  std::map<std::string, std::shared_ptr<std::string>> m_Properties;
  std::array<std::vector<ZrContextProperty>, kZrEventKindCount> m_EventProperties;
};

}  // namespace korvel::telemetry
