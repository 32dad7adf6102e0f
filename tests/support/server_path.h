#pragma once
// Paths on the loopback test server that belong to the running test.

#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace quillon_test {

// "/<suite>.<test>.<process>-<tick>/<leaf>". The server and its request log
// outlive the test program and Wine hands out process ids again, so the start
// tick belongs to the name: no two tests and no two runs share a server path.
inline std::string ServerPath(const std::string& leaf) {
  static const std::string run =
      std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(::GetTickCount());
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.') c = '_';
  }
  return "/" + name + "." + run + "/" + leaf;
}

}  // namespace quillon_test
