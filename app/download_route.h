#pragma once
// The route that replaces "${ROUTE}" in package addresses. The download server
// keeps one package folder per route; which folder fits depends on the running
// Windows and, for a few products only, on its bitness.

#include <string>

// This installer's product number on the download server.
constexpr int kInstallerProductNumber = 596;

// Products that have a separate 64-bit package folder ("download_silent_64").
bool HasSeparate64BitRoute(int productNumber);

// "download_silent_xp" on any Windows whose version text contains "XP";
// otherwise "download_silent_64" for a product with a 64-bit folder on 64-bit
// Windows; otherwise "download_silent". Asks the system facts in force.
std::wstring DownloadRouteName(int productNumber);

// Every "${ROUTE}" of the address replaced by the route of the given product;
// an address without the placeholder comes back unchanged and no probe runs.
std::wstring ExpandDownloadRouteForProduct(const std::wstring& url, int productNumber);
