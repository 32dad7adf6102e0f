#pragma once
// Text rules that need no Windows call.

#include <cstdint>
#include <string>

namespace Utils {

// Every occurrence of pattern replaced, searching again from the start after
// each replacement: the replacement must not contain the pattern.
std::wstring ReplaceAll(const std::wstring& text, const std::wstring& pattern,
                        const std::wstring& replacement);

// Decimal text without sign or leading zeros ("0" for zero).
std::wstring UIntToText(uint32_t value);

// The text between the last and the second-to-last "/", or "" when the text
// has fewer than two slashes: "x/a/b/setup.exe" -> "b".
std::string GetUrlParentSegment(const std::string& url);

// Percent-encoding of UTF-8 bytes: 0x21-0x7E kept, space as "+", every other
// byte as "%" and two upper-case hexadecimal digits.
std::string UrlEncodeBytes(const std::string& utf8);

// Strict UTF-8 decoding into UTF-16; a malformed sequence anywhere gives "".
std::wstring Utf8ToWide(const std::string& utf8);

// Number reading shared by the command line and the configuration file:
// leading white space and a sign allowed, text after the number ignored.
// Return false when the text does not begin with a number. Only decimal
// numbers count: "0x10" reads as 0, and "nan", "inf" and "infinity" (any
// case, any sign) are not numbers, since no setting can use them.
// Values that do not fit are clamped to the type's range: an integer to
// INT32_MIN / INT32_MAX, a double to -DBL_MAX / DBL_MAX; a double too small
// to represent reads as the conversion gives it (0 or a denormal).
bool ParseLeadingInt(const std::wstring& text, int32_t& value);
bool ParseLeadingDouble(const std::wstring& text, double& value);

}  // namespace Utils
