#pragma once
// Helpers shared by the download tests: server paths unique to a test and run,
// packages and request logs on the loopback test server, temporary folders and
// file utilities, and an event recorder that drives the whole retry like the
// installer does.

#include <winsock2.h>
#include <windows.h>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "net/curl_common.h"
#include "download/downloader.h"
#include "tests/server/test_server_client.h"
#include "tests/support/event_log.h"
#include "tests/support/loopback.h"
#include "tests/support/server_path.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"
#include "util/md5.h"
#include "util/system_probes.h"

namespace dltest {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// libcurl's global state for the whole test program.
inline const bool kCurlReady = curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK;

// UTF-8 text (URLs, the test bed's paths) as UTF-16.
inline std::wstring Widen(const std::string& text) { return Utils::MultiByteToWide(text, CP_UTF8); }

inline std::string UpperCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// ---- The loopback test server

using quillon_test::ServerPath;

inline std::string HttpUrl(const std::string& path) { return TestServer::Get().HttpBase() + path; }

struct Package {
  std::string md5;        // lower-case digest of the content
  std::string path;       // ".../<dir>/<digest>/pkg.exe"
  std::string plainPath;  // ".../<dir>/plain.bin", the same content
};

// Registers one content twice: under a path whose parent segment is its MD5
// (upper-case digits when asked) and under a plain path.
inline Package AddPackage(const std::string& dir, int64_t size, int seed = 1,
                          bool upperCaseDigest = false) {
  Package package;
  package.plainPath = ServerPath(dir + "/plain.bin");
  package.md5 = TestServer::Get().Add(package.plainPath, size, seed);
  package.path =
      ServerPath(dir + "/" + (upperCaseDigest ? UpperCase(package.md5) : package.md5) + "/pkg.exe");
  TestServer::Get().Add(package.path, size, seed);
  return package;
}

// The lines that begin with prefix, e.g. the "GET " lines of a request log.
inline std::vector<std::string> LinesWithPrefix(const std::vector<std::string>& lines,
                                                const std::string& prefix) {
  std::vector<std::string> kept;
  for (const auto& line : lines) {
    if (line.compare(0, prefix.size(), prefix) == 0) kept.push_back(line);
  }
  return kept;
}

inline int CountPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
  return static_cast<int>(LinesWithPrefix(lines, prefix).size());
}

// The Range headers of the GET requests for path, oldest first ("-" for none):
// "GET /p bytes=0-99" gives "bytes=0-99".
inline std::vector<std::string> GetRanges(const std::string& path) {
  std::vector<std::string> ranges;
  for (const auto& line : LinesWithPrefix(TestServer::Get().Log(path), "GET ")) {
    ranges.push_back(line.substr(line.rfind(' ') + 1));
  }
  return ranges;
}

inline std::string RangeText(int64_t first, int64_t last) {
  return "bytes=" + std::to_string(first) + "-" + std::to_string(last);
}

// count bytes of a resource from first on, fetched with plain libcurl.
inline std::string FetchRange(const std::string& url, long long first, long long count) {
  std::string bytes;
  CURL* handle = curl_easy_init();
  if (!handle) return bytes;
  const std::string range = std::to_string(first) + "-" + std::to_string(first + count - 1);
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_RANGE, range.c_str());
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &bytes);
  curl_easy_setopt(
      handle, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t n, void* out) -> size_t {
        static_cast<std::string*>(out)->append(data, size * n);
        return size * n;
      });
  curl_easy_perform(handle);
  curl_easy_cleanup(handle);
  return bytes;
}

// The first count bytes of a resource.
inline std::string FetchPrefix(const std::string& url, long long count) {
  return FetchRange(url, 0, count);
}

// An HTTP URL on a loopback port on which nothing listens (connections are
// refused).
inline std::string RefusedUrl() {
  return "http://127.0.0.1:" + std::to_string(quillon_test::RefusedLoopbackPort()) + "/pkg.exe";
}

using quillon_test::TestCertificate;

// ---- Files

// A fresh folder under the temporary directory, removed with its contents.
class TempDir {
 public:
  std::wstring File(const std::wstring& name) const { return m_Dir.Path() + name; }

 private:
  quillon_test::TempDir m_Dir;
};

// True for files and folders.
inline bool Exists(const std::wstring& path) {
  return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// -1 when there is no such file.
inline long long FileSizeW(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Lower-case hex digest of the file's content.
inline std::string FileMd5(const std::wstring& path) { return Utils::GetFileMd5(path); }

using quillon_test::ReadFileBytes;
using quillon_test::WriteFileBytes;

// ---- Events

struct Event {
  int code = 0;
  double value = 0.0;
  std::wstring text;
  Clock::time_point at{};
  long long wallSecond = 0;  // whole seconds of the system clock when the event arrived
};

// Collects a downloader's events, which come from its own threads. On
// DL_CODE_RETRY it does what the installer does: runs onRetry, then (with
// restartOnRetry) calls Start from inside the callback, that is, on the
// downloader's worker. Set the public fields before the downloader starts.
class EventRecorder {
 public:
  CDownloader* downloader = nullptr;
  bool restartOnRetry = true;
  std::function<void()> onRetry;  // runs on the downloader's worker

  InstallerEvent Callback() {
    return [this](int code, double value, const wchar_t* text) {
      FILETIME now;
      ::GetSystemTimeAsFileTime(&now);
      const long long ticks =
          (static_cast<long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
      m_Log.Add({code, value, text ? text : L"<null>", Clock::now(), ticks / 10000000});
      if (code == DL_CODE_RETRY) {
        if (onRetry) onRetry();
        if (restartOnRetry && downloader) downloader->Start();
      }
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
    return m_Log.WaitFor(timeout, match);
  }

  std::vector<Event> Events() { return m_Log.Events(); }

  // The codes in order, progress events left out.
  std::vector<int> Codes() {
    std::vector<int> codes;
    for (const Event& e : Events()) {
      if (e.code != DL_CODE_PROGRESS) codes.push_back(e.code);
    }
    return codes;
  }

  // The first event with the code, or one with code 0 when none came.
  Event Find(int code) { return m_Log.Find(code); }

 private:
  quillon_test::EventLog<Event> m_Log;
};

}  // namespace dltest
