/*
 * Keeps libcurl's global state initialised while a CurlGlobal lives, and prints wide text to
 * standard output as UTF-8 bytes.
 */
#include <curl/curl.h>

#include <cstdio>

#include "tools/probe/probe_commands.h"
#include "util/system_probes.h"

namespace probe {

CurlGlobal::CurlGlobal() : m_Ready(curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK) {}

CurlGlobal::~CurlGlobal() {
  // Cleanup runs only after an init that succeeded.
  if (m_Ready) curl_global_cleanup();
}

void PrintUtf8(const std::wstring& text) {
  const std::string bytes = Utils::WideToMultiByte(text, CP_UTF8);
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

}  // namespace probe
