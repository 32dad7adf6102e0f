/*
 * Builds the key/value map from already split command-line elements: an element starting with '-'
 * is split once at its first '=', and the typed getters read that map, falling back to empty,
 * false, 0 or the caller's default.
 */
#include "util/command_line_args.h"

#include "util/text.h"

namespace Utils {

CommandLineArgs::CommandLineArgs(const std::vector<std::wstring>& elements) {
  for (const auto& element : elements) Add(element);
}

void CommandLineArgs::Add(const std::wstring& element) {
  std::wstring key = element;
  std::wstring value;
  // Only elements starting with '-' are split; the program path and any other element become a key
  // with an empty value. Example: "-dir=C:\a=b" gives key "-dir" (dash kept) and value "C:\a=b";
  // "-silent" keeps the whole text as its key.
  if (!element.empty() && element[0] == L'-') {
    const size_t equals = element.find(L'=');
    if (equals != std::wstring::npos) {
      key = element.substr(0, equals);
      value = element.substr(equals + 1);
    }
  }
  entries_.emplace(std::move(key), std::move(value));  // keeps the first occurrence
}

bool CommandLineArgs::Has(const std::wstring& key) const { return entries_.count(key) != 0; }

std::wstring CommandLineArgs::GetString(const std::wstring& key) const {
  const auto it = entries_.find(key);
  return it == entries_.end() ? std::wstring() : it->second;
}

// Case-sensitive: "True" or "1" give false.
bool CommandLineArgs::GetBool(const std::wstring& key) const { return GetString(key) == L"true"; }

int32_t CommandLineArgs::GetInt(const std::wstring& key) const {
  const auto it = entries_.find(key);
  int32_t value = 0;
  // An unparsable value also gives 0, so only Has tells 0 from a missing key.
  if (it == entries_.end() || !ParseLeadingInt(it->second, value)) return 0;
  return value;
}

double CommandLineArgs::GetDouble(const std::wstring& key, double defaultValue) const {
  const auto it = entries_.find(key);
  double value = 0;
  if (it == entries_.end() || !ParseLeadingDouble(it->second, value)) return defaultValue;
  return value;
}

}  // namespace Utils
