#pragma once
// Helpers shared by the tests of the single-connection and system-library
// downloaders: unique server paths and temporary folders per test, an event
// recorder that drives the whole retry like the installer does, and small
// file and socket utilities.

#include <winsock2.h>
#include <windows.h>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "download/downloader.h"
#include "tests/server/test_server_client.h"
#include "tests/support/temp_dir.h"

namespace dltest {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// libcurl's global state for the whole test program.
inline const bool kCurlReady = curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK;

inline std::wstring Widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// "/<suite>.<test>.<process>/" plus the leaf: no two tests (and no two runs
// of a test against the same server) share a server path.
inline std::string ServerPath(const std::string& leaf) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name() + "." +
                     std::to_string(::GetCurrentProcessId());
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  return "/" + name + "/" + leaf;
}

inline std::string HttpUrl(const std::string& path) { return TestServer::Get().HttpBase() + path; }

struct Package {
  std::string md5;        // lower-case digest of the content
  std::string path;       // ".../<dir>/<digest>/pkg.exe"
  std::string plainPath;  // ".../<dir>/plain.bin", the same content
};

// Registers one content twice: under a path whose parent segment is its MD5
// (upper-case digits when asked) and under a plain path.
inline Package AddPackage(const std::string& dir, int64_t size, int seed = 1, bool upperCaseDigest = false) {
  Package package;
  package.plainPath = ServerPath(dir + "/plain.bin");
  package.md5 = TestServer::Get().Add(package.plainPath, size, seed);
  std::string digest = package.md5;
  if (upperCaseDigest) {
    for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  package.path = ServerPath(dir + "/" + digest + "/pkg.exe");
  TestServer::Get().Add(package.path, size, seed);
  return package;
}

inline int CountPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
  int n = 0;
  for (const auto& line : lines) n += line.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
  return n;
}

// A fresh folder under the temporary directory, removed with its files.
class TempDir {
 public:
  std::wstring File(const std::wstring& name) const { return m_Dir.Path() + name; }

 private:
  quillon_test::TempDir m_Dir;
};

inline long long FileSizeW(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

inline bool WriteFileBytes(const std::wstring& path, const std::string& bytes) {
  FILE* file = _wfopen(path.c_str(), L"wb");
  if (!file) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

inline std::string ReadFileBytes(const std::wstring& path) {
  std::string bytes;
  FILE* file = _wfopen(path.c_str(), L"rb");
  if (!file) return bytes;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
  std::fclose(file);
  return bytes;
}

// The first count bytes of a resource, fetched with plain libcurl.
inline std::string FetchPrefix(const std::string& url, long long count) {
  std::string bytes;
  CURL* handle = curl_easy_init();
  if (!handle) return bytes;
  const std::string range = "0-" + std::to_string(count - 1);
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_RANGE, range.c_str());
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &bytes);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION,
                   +[](char* data, size_t size, size_t n, void* out) -> size_t {
                     static_cast<std::string*>(out)->append(data, size * n);
                     return size * n;
                   });
  curl_easy_perform(handle);
  curl_easy_cleanup(handle);
  return bytes;
}

// A loopback port on which nothing listens (connections are refused).
inline int ClosedLoopbackPort() {
  WSADATA wsa;
  ::WSAStartup(MAKEWORD(2, 2), &wsa);
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  ::closesocket(s);
  return ntohs(address.sin_port);
}

struct Event {
  int code;
  double value;
  std::wstring text;
  Clock::time_point at;
  long long wallSecond;  // seconds since 1970 when the event arrived
};

// Collects a downloader's events. With restartOnRetry it does what the
// installer does on DL_CODE_RETRY: calls Start from inside the callback, that
// is, on the downloader's own worker.
class EventRecorder {
 public:
  CDownloader* downloader = nullptr;
  bool restartOnRetry = true;

  InstallerEvent Callback() {
    return [this](int code, double value, const wchar_t* text) {
      FILETIME now;
      ::GetSystemTimeAsFileTime(&now);
      const long long ticks = (static_cast<long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
      {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Events.push_back({code, value, text ? text : L"<null>", Clock::now(), ticks / 10000000});
      }
      m_Changed.notify_all();
      if (code == DL_CODE_RETRY && restartOnRetry && downloader) downloader->Start();
    };
  }

  // Until DL_CODE_SUCCESS or DL_CODE_FAIL (or DL_CODE_RETRY without restarts).
  bool WaitForEnd(std::chrono::milliseconds timeout = 60s) {
    return WaitFor(timeout, [this](const Event& e) {
      return e.code == DL_CODE_SUCCESS || e.code == DL_CODE_FAIL ||
             (!restartOnRetry && e.code == DL_CODE_RETRY);
    });
  }

  bool WaitFor(std::chrono::milliseconds timeout, const std::function<bool(const Event&)>& match) {
    std::unique_lock<std::mutex> lock(m_Lock);
    return m_Changed.wait_for(lock, timeout, [&] {
      for (const Event& e : m_Events) {
        if (match(e)) return true;
      }
      return false;
    });
  }

  std::vector<Event> Events() {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_Events;
  }

  // The codes in order, progress events left out.
  std::vector<int> Codes() {
    std::vector<int> codes;
    for (const Event& e : Events()) {
      if (e.code != DL_CODE_PROGRESS) codes.push_back(e.code);
    }
    return codes;
  }

 private:
  std::mutex m_Lock;
  std::condition_variable m_Changed;
  std::vector<Event> m_Events;
};

inline std::wstring TestCertificate(const char* name) {
  const char* folder = std::getenv("QUILLON_TEST_CERTS");
  return folder ? Widen(folder) + L"\\" + Widen(name) : L"";
}

}  // namespace dltest
