/*
 * Reads this process's memory counters through psapi and reports the larger of two commit figures.
 */
#include "tests/support/process_memory.h"

#include <windows.h>
// After windows.h.
#include <psapi.h>

#include <algorithm>

namespace quillon_test {

size_t PrivateBytes() {
  PROCESS_MEMORY_COUNTERS_EX counters = {};
  counters.cb = sizeof(counters);
  ::GetProcessMemoryInfo(::GetCurrentProcess(),
                         reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof(counters));
  // The maximum picks whichever counter is filled in; 0 and 52 MiB, for example, give 52 MiB.
  return std::max<size_t>(counters.PrivateUsage, counters.PagefileUsage);
}

}  // namespace quillon_test
