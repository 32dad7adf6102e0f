/*
 * Picks the server's package folder for a product and substitutes it into a package address. The
 * version text is checked for XP first; after that, a product in the list gets the 64-bit folder
 * when Utils::IsWow64 reports true. ExpandDownloadRoute uses this installer's product number.
 */
#include "app/download_route.h"

#include <algorithm>
#include <iterator>

#include "app/installer_config.h"
#include "util/system_probes.h"
#include "util/text.h"

namespace {

constexpr wchar_t kRoutePlaceholder[] = L"${ROUTE}";

// Kept as data: the server's product list changes without a change of rule.
constexpr int kProductsWith64BitRoute[] = {267, 385, 257, 335, 318};

}  // namespace

bool HasSeparate64BitRoute(int productNumber) {
  return std::find(std::begin(kProductsWith64BitRoute), std::end(kProductsWith64BitRoute),
                   productNumber) != std::end(kProductsWith64BitRoute);
}

std::wstring DownloadRouteName(int productNumber) {
  std::wstring name;
  std::wstring version;
  Utils::GetOsVersionName(name, version);
  // Checked before the product list, so XP wins even for a listed product under WOW64.
  if (version.find(L"XP") != std::wstring::npos) return L"download_silent_xp";
  if (HasSeparate64BitRoute(productNumber) && Utils::IsWow64()) return L"download_silent_64";
  return L"download_silent";
}

std::wstring ExpandDownloadRouteForProduct(const std::wstring& url, int productNumber) {
  if (url.find(kRoutePlaceholder) == std::wstring::npos) return url;
  return Utils::ReplaceAll(url, kRoutePlaceholder, DownloadRouteName(productNumber));
}

std::wstring ExpandDownloadRoute(const std::wstring& url) {
  return ExpandDownloadRouteForProduct(url, kInstallerProductNumber);
}
