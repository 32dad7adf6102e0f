/*
 * Builds the downloader for a configured download type on the heap; only the multi-part downloader
 * receives the settings.
 */
#include "download/downloader_factory.h"

#include "download/curl_downloader.h"
#include "download/mt_curl_downloader.h"
#include "download/win_downloader.h"

CDownloader* CreateDownloader(int downloadType, const DownloadSettings& settings,
                              InstallerEvent callback, const std::wstring& url,
                              const std::wstring& targetPath) {
  switch (downloadType) {
    case 2:
      return new CWinDownloader(std::move(callback), url, targetPath);
    case 3:
      return new CMTCurlDownloader(std::move(callback), url, targetPath, settings);
    // Every other value, including 1 and negative ones, gets the single-connection downloader.
    default:
      return new CCurlDownloader(std::move(callback), url, targetPath);
  }
}
