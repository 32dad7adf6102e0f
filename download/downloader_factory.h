#pragma once
// The downloader that the configured download type selects.

#include <string>

#include "download/downloader.h"

// 2: CWinDownloader, 3: CMTCurlDownloader, any other value: CCurlDownloader.
// The caller owns the result (delete through the CDownloader pointer).
CDownloader* CreateDownloader(int downloadType, const DownloadSettings& settings,
                              InstallerEvent callback, const std::wstring& url,
                              const std::wstring& targetPath);
