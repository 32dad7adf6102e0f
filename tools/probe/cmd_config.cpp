#include <cstdio>

#include "tools/probe/probe_commands.h"

namespace probe {

int RunConfig(const std::vector<std::wstring>&) {
  std::fputs("not built yet\n", stderr);
  return 2;
}

}  // namespace probe
