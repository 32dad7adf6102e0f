#pragma once
// Settings and conversions shared by every libcurl request of the installer.

#include <curl/curl.h>

#include <string>

namespace download {

// TLS stays verified on every handle; revocation is checked best-effort so
// that an unreachable revocation server does not fail a download. Returns the
// OR of the option results.
CURLcode ApplyTlsOptions(CURL* handle);

// Test-only: a PEM bundle that replaces the Windows certificate store for
// verification (Schannel under Wine accepts any certificate otherwise).
// Empty = the platform store. Set before downloads start.
void SetCaBundleForTesting(const std::string& pemPath);

// The URL as libcurl gets it: UTF-8, except "file:///" URLs, which use the
// system ANSI code page.
std::string ToRequestUrl(const std::wstring& url);

// A path for the C runtime's narrow file functions (system ANSI code page).
std::string ToNarrowPath(const std::wstring& path);

// Size of a file in bytes (64-bit), or -1 when it cannot be read.
long long FileSize64(const std::string& narrowPath);

}  // namespace download
