#include <cstdio>

#include "tools/probe/probe_commands.h"

namespace probe {

int RunDownload(const std::vector<std::wstring>&) {
  std::fputs("not built yet\n", stderr);
  return 2;
}

}  // namespace probe
