// The log label out of GCC's __PRETTY_FUNCTION__ text.

#include <string>

#include "util/log.h"

namespace Utils {
namespace {

bool IsIdentifierChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// " [with T = int]" after the signature of a template member.
std::string WithoutTemplateBindings(std::string text) {
  const size_t with = text.find(" [with ");
  if (with != std::string::npos && !text.empty() && text.back() == ']') text.erase(with);
  return text;
}

// Position of the "(" that opens the parameter list, matched from the last ")".
size_t ParameterListStart(const std::string& text) {
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return std::string::npos;
  int depth = 0;
  for (size_t i = close + 1; i-- > 0;) {
    if (text[i] == ')') {
      ++depth;
    } else if (text[i] == '(') {
      if (--depth == 0) return i;
    }
  }
  return std::string::npos;
}

// Start of the qualified name that ends at `end`: the scan goes left over
// template arguments and stops at the first blank outside them (the end of
// the return type and specifiers).
size_t QualifiedNameStart(const std::string& text, size_t end) {
  int depth = 0;
  for (size_t i = end; i-- > 0;) {
    const char c = text[i];
    if (c == '>' || c == ')') {
      ++depth;
    } else if (c == '<' || c == '(') {
      if (depth > 0) --depth;
    } else if (c == ' ' && depth == 0) {
      return i + 1;
    }
  }
  return 0;
}

// The keyword "operator" that names an operator function, or npos.
size_t OperatorKeyword(const std::string& name) {
  size_t found = std::string::npos;
  for (size_t pos = name.find("operator"); pos != std::string::npos;
       pos = name.find("operator", pos + 1)) {
    const bool startsWord = pos == 0 || name[pos - 1] == ':' || name[pos - 1] == ' ';
    const size_t after = pos + 8;
    const bool endsWord = after >= name.size() || !IsIdentifierChar(name[after]);
    if (startsWord && endsWord) found = pos;
  }
  return found;
}

std::string QualifiedName(const std::string& signature) {
  std::string text = WithoutTemplateBindings(signature);

  // A lambda is labelled with the function that encloses it.
  const size_t lambda = text.find("::<lambda");
  if (lambda != std::string::npos && lambda > 0) return QualifiedName(text.substr(0, lambda));

  const size_t parameters = ParameterListStart(text);
  if (parameters == std::string::npos) return text;
  const std::string name = text.substr(0, parameters);

  // Operator names hold blanks and brackets of their own ("operator const
  // char*", "operator<"); the qualifier in front of the keyword does not.
  const size_t keyword = OperatorKeyword(name);
  if (keyword != std::string::npos) {
    const bool qualified = keyword >= 2 && name.compare(keyword - 2, 2, "::") == 0;
    return name.substr(qualified ? QualifiedNameStart(name, keyword) : keyword);
  }
  return name.substr(QualifiedNameStart(name, name.size()));
}

}  // namespace

std::wstring LogLabelFromSignature(const char* prettyFunction) {
  if (!prettyFunction) return std::wstring();
  const std::string label = QualifiedName(prettyFunction);
  // Function names are ASCII; any other byte is kept as its code unit value.
  std::wstring wide;
  wide.reserve(label.size());
  for (unsigned char c : label) wide.push_back(static_cast<wchar_t>(c));
  return wide;
}

}  // namespace Utils
