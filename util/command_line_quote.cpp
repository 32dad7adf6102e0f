/*
 * Builds a child's command line. The program path is wrapped in quotes as it stands, and each
 * following argument goes through QuoteArgument, which doubles backslashes only where the split
 * would otherwise read them as escapes.
 */
#include "util/command_line_quote.h"

namespace Utils {

std::wstring QuoteArgument(const std::wstring& argument) {
  // An empty argument still gets quotes, or it would vanish from the split.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes double only in front of a quote.
    if (c == L'"') {
      // Example: for a\"b the one pending backslash before the quote becomes three plus the
      // escaped quote, giving "a\\\"b".
      quoted.append(backslashes * 2 + 1, L'\\');
    } else {
      quoted.append(backslashes, L'\\');
    }
    backslashes = 0;
    quoted.push_back(c);
  }
  // ... and in front of the closing quote.
  quoted.append(backslashes * 2, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

bool BuildCommandLine(const std::vector<std::wstring>& arguments, std::wstring& commandLine) {
  commandLine.clear();
  // On false the output stays empty, as cleared above.
  if (arguments.empty() || arguments[0].empty() || arguments[0].find(L'"') != std::wstring::npos) {
    return false;
  }
  commandLine = L"\"" + arguments[0] + L"\"";
  for (size_t i = 1; i < arguments.size(); ++i) {
    commandLine += L' ';
    commandLine += QuoteArgument(arguments[i]);
  }
  return true;
}

}  // namespace Utils
