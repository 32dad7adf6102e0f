#pragma once
// Helpers of the benchmarks that time a window's first paint through a child
// program that prints "first-paint-ms=N".

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace bench {

// The child's first-paint time in milliseconds, -1 when it printed none.
inline long long FirstPaintOf(const quillon_test::ChildResult& r) {
  const std::string key = "first-paint-ms=";
  const size_t at = r.out.find(key);
  if (at == std::string::npos) return -1;
  return std::atoll(r.out.c_str() + at + key.size());
}

// The median (the upper one of an even count); 0 for no values.
inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace bench
