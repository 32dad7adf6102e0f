#pragma once
// The map of command-line arguments of the form -key=value.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Utils {

class CommandLineArgs {
 public:
  // Splits the text by the system's command-line rules (CommandLineToArgvW).
  // A null or empty text gives an empty map.
  explicit CommandLineArgs(const wchar_t* commandLine);
  // Already split elements, the program path first (tests, other platforms).
  explicit CommandLineArgs(const std::vector<std::wstring>& elements);

  bool Has(const std::wstring& key) const;
  // The value, "" when the key is absent.
  std::wstring GetString(const std::wstring& key) const;
  // True only for the exact value "true".
  bool GetBool(const std::wstring& key) const;
  // A decimal integer at the start of the value, 0 when absent or not a number;
  // a number outside 32 bits is clamped to INT32_MIN / INT32_MAX.
  int32_t GetInt(const std::wstring& key) const;
  // A decimal floating-point number at the start of the value, the default when
  // absent or not a number ("nan", "inf" and "infinity" are not numbers); a
  // number outside the range of a double is clamped to -DBL_MAX / DBL_MAX.
  double GetDouble(const std::wstring& key, double defaultValue) const;

  const std::map<std::wstring, std::wstring>& Entries() const { return entries_; }

 private:
  void Add(const std::wstring& element);
  std::map<std::wstring, std::wstring> entries_;
};

}  // namespace Utils
