#include <cstdio>

#include "tools/probe/probe_commands.h"
#include "util/system_probes.h"

namespace probe {

void PrintUtf8(const std::wstring& text) {
  const std::string bytes = Utils::WideToMultiByte(text, CP_UTF8);
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

}  // namespace probe
