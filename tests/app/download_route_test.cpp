// The route name by Windows version, bitness and product number.
#include "app/download_route.h"

#include <gtest/gtest.h>

#include "tests/support/fake_system_facts.h"

namespace {

// Each case gives the Windows major and minor version, whether the process runs under WOW64
// (64-bit Windows), and the route name expected for that product.
struct RouteCase {
  int product;
  uint32_t major;
  uint32_t minor;
  bool wow64;
  const wchar_t* route;
};

TEST(DownloadRouteTest, RouteByVersionBitnessAndProduct) {
  const RouteCase cases[] = {
      {kInstallerProductNumber, 5, 1, false, L"download_silent_xp"},  // XP
      {kInstallerProductNumber, 5, 3, false, L"download_silent_xp"},  // XP+
      {kInstallerProductNumber, 4, 0, false, L"download_silent_xp"},  // XP-
      {kInstallerProductNumber, 5, 0, false, L"download_silent"},     // 2K
      {596, 10, 0, true, L"download_silent"},  // this installer: not in the 64-bit list
      {kInstallerProductNumber, 6, 1, true, L"download_silent"},
      {267, 10, 0, true, L"download_silent_64"},
      {318, 5, 2, true, L"download_silent_64"},  // Server 2003 x64 holds no "XP"
      {335, 10, 0, true, L"download_silent_64"},
      {385, 10, 0, false, L"download_silent"},
      {257, 5, 1, true, L"download_silent_xp"},  // XP before bitness
  };
  for (const RouteCase& c : cases) {
    // Names the case in any failure message, since all cases run inside one test.
    SCOPED_TRACE(testing::Message() << "product " << c.product << " Windows " << c.major << "."
                                    << c.minor << (c.wow64 ? " 64-bit" : " 32-bit"));
    // facts is declared before scope, so scope is destroyed first and never refers to a destroyed
    // fake.
    quillon_test::FakeSystemFacts facts(c.major, c.minor, c.wow64);
    Utils::ScopedSystemFacts scope(facts);
    EXPECT_EQ(c.route, DownloadRouteName(c.product));
    EXPECT_EQ(std::wstring(L"https://h/") + c.route + L"/x/" + c.route,
              ExpandDownloadRouteForProduct(L"https://h/${ROUTE}/x/${ROUTE}", c.product));
  }
}

}  // namespace
