// Download throughput figures against the loopback test server. A benchmark,
// not a test: it prints medians and ratios and fails only when a download
// itself fails, never on speed.
//
//   download_bench.exe [--runs N] [--curl-exe PATH] [--only downloads|proxy|md5]
//
// downloads: the downloaders against curl.exe and each other; proxy: one
// connection through the test server's forward proxy against a direct one;
// md5: the package digest through the system's hash provider against the
// hand-written code it replaced, on a 256 MiB file.
//
// Needs the test bed (QUILLON_TEST_SERVER_PORTFILE); bench/download_bench.sh
// starts it. Every time is taken inside this process (from Start to the
// success event), or by curl.exe itself (-w %{time_total}), so that Wine's
// process start-up stays out of the figures.

#include <winsock2.h>
#include <windows.h>

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/curl_common.h"
#include "download/downloader.h"
#include "download/downloader_factory.h"
#include "net/system_proxy.h"
#include "bench/legacy_md5.h"
#include "util/md5.h"
#include "tests/server/test_server_client.h"
#include "tests/support/child_process.h"
#include "util/system_probes.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int64_t kMiB = 1048576;
constexpr int64_t kPlainSize = 64 * kMiB;
constexpr int64_t kThrottledSize = 32 * kMiB;
constexpr const char* kThrottleStep = "rate=8388608";  // bytes per second and connection
constexpr int kDownloadTypeCurl = 1, kDownloadTypeWin = 2, kDownloadTypeMultiPart = 3;
constexpr int64_t kMd5Size = 256 * kMiB;
// Never resolves: only the proxy reaches the test server under this name.
constexpr const char* kProxiedHost = "download.quillon.invalid";

// Every request goes through one proxy (the test server's forward-proxy port).
class FixedProxy : public download::ProxySource {
 public:
  explicit FixedProxy(std::string proxy) : m_Proxy(std::move(proxy)) {}
  download::ProxySettings ReadSettings() override {
    return download::ProxySettings{false, "", m_Proxy, ""};
  }
  download::AutoProxyAnswer ResolveAutoProxy(const std::string&,
                                             const download::ProxySettings&) override {
    return {};
  }

 private:
  std::string m_Proxy;
};

std::wstring Wide(const std::string& text) { return Utils::MultiByteToWide(text, CP_UTF8); }

// Seconds from Start to DL_CODE_SUCCESS, or a negative value on failure.
double TimeDownloader(int downloadType, const std::string& url, const std::wstring& target,
                      int64_t expectedSize) {
  std::mutex mutex;
  std::condition_variable ended;
  int finalCode = 0;
  double finalValue = 0.0;
  Clock::time_point endTime;
  InstallerEvent callback = [&](int code, double value, const wchar_t*) {
    if (code != DL_CODE_SUCCESS && code != DL_CODE_FAIL && code != DL_CODE_RETRY) return;
    std::lock_guard<std::mutex> guard(mutex);
    endTime = Clock::now();
    finalCode = code;
    finalValue = value;
    ended.notify_all();
  };
  ::DeleteFileW(target.c_str());
  std::unique_ptr<CDownloader> downloader(
      CreateDownloader(downloadType, DownloadSettings(), callback, Wide(url), target));
  const Clock::time_point start = Clock::now();
  downloader->Start();
  bool finished;
  {
    std::unique_lock<std::mutex> lock(mutex);
    finished = ended.wait_for(lock, std::chrono::minutes(3), [&] { return finalCode != 0; });
  }
  downloader.reset();
  const long long size = download::FileSize64(target);
  ::DeleteFileW(target.c_str());
  if (!finished || finalCode != DL_CODE_SUCCESS || size != expectedSize) {
    std::fprintf(stderr, "download type %d failed: code %d value %.0f size %lld\n", downloadType,
                 finalCode, finalValue, size);
    return -1.0;
  }
  return std::chrono::duration<double>(endTime - start).count();
}

// curl.exe's own time for the transfer, or a negative value on failure.
double TimeCurlExe(const std::wstring& curlExe, const std::string& url, const std::wstring& target,
                   int64_t expectedSize) {
  ::DeleteFileW(target.c_str());
  const quillon_test::ChildResult run = quillon_test::RunChild(
      curlExe, {L"-s", L"-S", L"-o", target, L"-w", L"%{time_total}", Wide(url)}, 180000);
  if (!run.started) {
    std::fprintf(stderr, "curl.exe could not be started\n");
    return -1.0;
  }
  const unsigned long exitCode = run.timedOut ? 1 : run.exitCode;
  const std::string& output = run.out;
  const long long size = download::FileSize64(target);
  ::DeleteFileW(target.c_str());
  if (exitCode != 0 || size != expectedSize) {
    std::fprintf(stderr, "curl.exe failed: exit %lu size %lld output %s\n", exitCode, size,
                 output.c_str());
    return -1.0;
  }
  return std::strtod(output.c_str(), nullptr);
}

// Writes size bytes of a fixed pattern; false on failure.
bool WriteBenchFile(const std::wstring& path, int64_t size) {
  FILE* file = _wfopen(path.c_str(), L"wb");
  if (!file) return false;
  std::vector<unsigned char> block(kMiB);
  uint32_t x = 2463534242u;
  for (auto& b : block) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<unsigned char>(x);
  }
  bool ok = true;
  for (int64_t done = 0; ok && done < size; done += kMiB) {
    block[0] = static_cast<unsigned char>(done / kMiB);  // no two blocks alike
    ok = std::fwrite(block.data(), 1, block.size(), file) == block.size();
  }
  return std::fclose(file) == 0 && ok;
}

// Seconds for one digest of the file; digest receives it.
template <typename Function>
double TimeDigest(Function digestOf, std::string& digest) {
  const Clock::time_point start = Clock::now();
  digest = digestOf();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

struct Series {
  const char* name;
  int64_t size;
  std::vector<double> seconds;

  double MedianSeconds() const { return Median(seconds); }
  double MiBPerSecond() const { return static_cast<double>(size) / kMiB / MedianSeconds(); }
  void Print() const {
    std::printf("  %-36s median %7.3f s  %8.1f MiB/s  runs:", name, MedianSeconds(),
                MiBPerSecond());
    for (double s : seconds) std::printf(" %.3f", s);
    std::printf("\n");
  }
};

void PrintRatio(const char* what, const Series& numerator, const Series& denominator,
                double target) {
  const double ratio = numerator.MiBPerSecond() / denominator.MiBPerSecond();
  std::printf("  %-54s %.2f", what, ratio);
  if (target > 0)
    std::printf("  (target >= %.2f: %s)", target, ratio >= target ? "met" : "NOT met");
  std::printf("\n");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  int runs = 5;
  std::wstring only;
  std::wstring curlExe;
#ifdef QUILLON_CURL_EXE_PATH
  curlExe = QUILLON_CURL_EXE_PATH;
  std::replace(curlExe.begin(), curlExe.end(), L'/', L'\\');
#endif
  for (int i = 1; i < argc; ++i) {
    const std::wstring arg = argv[i];
    if (arg == L"--runs" && i + 1 < argc) {
      runs = std::max(5, _wtoi(argv[++i]));
    } else if (arg == L"--curl-exe" && i + 1 < argc) {
      curlExe = argv[++i];
    } else if (arg == L"--only" && i + 1 < argc &&
               (std::wcscmp(argv[i + 1], L"downloads") == 0 ||
                std::wcscmp(argv[i + 1], L"proxy") == 0 || std::wcscmp(argv[i + 1], L"md5") == 0)) {
      only = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: download_bench.exe [--runs N (>= 5)] [--curl-exe PATH] "
                   "[--only downloads|proxy|md5]\n");
      return 2;
    }
  }
  curl_global_init(CURL_GLOBAL_ALL);

  TestServer& server = TestServer::Get();
  // No MD5 segment in the paths: the downloaders then skip the digest, so the
  // figures compare transfers, not hashing.
  const std::string prefix = "/bench/" + std::to_string(::GetCurrentProcessId()) + "-" +
                             std::to_string(::GetTickCount()) + "/files/";
  const std::string plainUrl = server.HttpBase() + prefix + "plain.bin";
  const std::string throttledUrl = server.HttpBase() + prefix + "throttled.bin";
  server.Add(prefix + "plain.bin", kPlainSize, 7);
  server.Add(prefix + "throttled.bin", kThrottledSize, 8);
  server.Default(prefix + "throttled.bin", kThrottleStep);

  wchar_t temp[MAX_PATH];
  ::GetTempPathW(MAX_PATH, temp);
  const std::wstring dir = std::wstring(temp) + L"quillon-bench";
  ::CreateDirectoryW(dir.c_str(), nullptr);
  const std::wstring target = dir + L"\\pkg.bin";

  const bool doDownloads = only.empty() || only == L"downloads";
  const bool doProxy = only.empty() || only == L"proxy";
  const bool doMd5 = only.empty() || only == L"md5";
  const char* certs = std::getenv("QUILLON_TEST_CERTS");
  if (certs) download::SetCaBundleForTesting(std::string(certs) + "\\ca.pem");
  const std::string proxiedHttpUrl = "http://" + std::string(kProxiedHost) + ":" +
                                     std::to_string(server.HttpPort()) + prefix + "plain.bin";
  const std::string directHttpsUrl = server.HttpsBase() + prefix + "plain.bin";
  const std::string proxiedHttpsUrl = "https://" + std::string(kProxiedHost) + ":" +
                                      std::to_string(server.HttpsPort()) + prefix + "plain.bin";
  const std::string proxy = "127.0.0.1:" + std::to_string(server.HttpPort());
  const std::wstring md5File = dir + L"\\md5.bin";
  if (doMd5 && !WriteBenchFile(md5File, kMd5Size)) {
    std::fprintf(stderr, "download_bench: cannot write the MD5 file\n");
    return 1;
  }

  Series curlDl{"CCurlDownloader, 64 MiB", kPlainSize, {}};
  Series curlExeRuns{"curl.exe, 64 MiB", kPlainSize, {}};
  Series winDl{"CWinDownloader, 64 MiB", kPlainSize, {}};
  Series mtDl{"CMTCurlDownloader, 64 MiB", kPlainSize, {}};
  Series mtThrottled{"CMTCurlDownloader, 32 MiB, 8 MiB/s", kThrottledSize, {}};
  Series curlThrottled{"CCurlDownloader, 32 MiB, 8 MiB/s", kThrottledSize, {}};
  Series httpDirect{"CCurlDownloader, HTTP, direct", kPlainSize, {}};
  Series httpProxied{"CCurlDownloader, HTTP, proxy", kPlainSize, {}};
  Series httpsDirect{"CCurlDownloader, HTTPS, direct", kPlainSize, {}};
  Series httpsProxied{"CCurlDownloader, HTTPS, CONNECT tunnel", kPlainSize, {}};
  Series md5System{"MD5 BCrypt, 1 MiB reads, 256 MiB", kMd5Size, {}};
  Series md5Legacy{"MD5 hand-written, 1 KiB reads, 256 MiB", kMd5Size, {}};
  bool digestsDiffer = false;

  // Runs interleaved, so that a slow phase of the machine hits every series.
  bool failed = false;
  auto add = [&](Series& series, double seconds) {
    if (seconds < 0) {
      failed = true;
    } else {
      series.seconds.push_back(seconds);
    }
  };
  std::printf("download_bench: %d runs per figure (%s)\n", runs, server.HttpBase().c_str());
  std::fflush(stdout);
  for (int run = 0; run < runs && !failed; ++run) {
    if (doDownloads) {
      add(curlDl, TimeDownloader(kDownloadTypeCurl, plainUrl, target, kPlainSize));
      if (!curlExe.empty()) add(curlExeRuns, TimeCurlExe(curlExe, plainUrl, target, kPlainSize));
      add(winDl, TimeDownloader(kDownloadTypeWin, plainUrl, target, kPlainSize));
      add(mtDl, TimeDownloader(kDownloadTypeMultiPart, plainUrl, target, kPlainSize));
      add(mtThrottled,
          TimeDownloader(kDownloadTypeMultiPart, throttledUrl, target, kThrottledSize));
      add(curlThrottled, TimeDownloader(kDownloadTypeCurl, throttledUrl, target, kThrottledSize));
    }
    if (doProxy) {
      add(httpDirect, TimeDownloader(kDownloadTypeCurl, plainUrl, target, kPlainSize));
      add(httpsDirect, TimeDownloader(kDownloadTypeCurl, directHttpsUrl, target, kPlainSize));
      download::SetProxySourceForTesting(std::make_shared<FixedProxy>(proxy));
      add(httpProxied, TimeDownloader(kDownloadTypeCurl, proxiedHttpUrl, target, kPlainSize));
      add(httpsProxied, TimeDownloader(kDownloadTypeCurl, proxiedHttpsUrl, target, kPlainSize));
      download::SetProxySourceForTesting(nullptr);
    }
    if (doMd5) {
      std::string system, legacy;
      md5System.seconds.push_back(TimeDigest([&] { return Utils::GetFileMd5(md5File); }, system));
      md5Legacy.seconds.push_back(
          TimeDigest([&] { return bench::LegacyFileMd5(md5File); }, legacy));
      if (system.size() != 32 || system != legacy) {
        std::fprintf(stderr, "MD5 differs: %s (BCrypt) %s (hand-written)\n", system.c_str(),
                     legacy.c_str());
        digestsDiffer = true;
        failed = true;
      }
    }
    std::printf("  run %d of %d done\n", run + 1, runs);
    std::fflush(stdout);
  }
  ::DeleteFileW(md5File.c_str());
  ::RemoveDirectoryW(dir.c_str());
  if (failed) {
    std::fprintf(stderr, "download_bench: a download failed; no figures\n");
    return 1;
  }

  if (doDownloads) {
    std::printf("\nMedians (time from Start to the success event; curl.exe: its time_total)\n");
    curlDl.Print();
    if (!curlExe.empty()) curlExeRuns.Print();
    winDl.Print();
    mtDl.Print();
    mtThrottled.Print();
    curlThrottled.Print();
    std::printf("\nRatios of throughput\n");
    if (!curlExe.empty())
      PrintRatio("CCurlDownloader / curl.exe, unthrottled", curlDl, curlExeRuns, 0.95);
    PrintRatio("CMTCurlDownloader / CCurlDownloader, 8 MiB/s per link", mtThrottled, curlThrottled,
               1.8);
    PrintRatio("CWinDownloader / CCurlDownloader, unthrottled", winDl, curlDl, 0.0);
    if (!curlExe.empty())
      PrintRatio("CMTCurlDownloader / curl.exe, unthrottled", mtDl, curlExeRuns, 0.0);
  }
  if (doProxy) {
    // The test server answers absolute-form requests itself (no second hop),
    // and relays CONNECT tunnels to its own HTTPS port in Python.
    std::printf("\nProxy cost, 64 MiB over one connection (medians)\n");
    httpDirect.Print();
    httpProxied.Print();
    httpsDirect.Print();
    httpsProxied.Print();
    PrintRatio("HTTP through the proxy / direct", httpProxied, httpDirect, 0.0);
    PrintRatio("HTTPS through a CONNECT tunnel / direct", httpsProxied, httpsDirect, 0.0);
  }
  if (doMd5) {
    std::printf("\nMD5 of a 256 MiB file (medians; digests identical: %s)\n",
                digestsDiffer ? "no" : "yes");
    md5System.Print();
    md5Legacy.Print();
    PrintRatio("BCrypt / hand-written", md5System, md5Legacy, 0.0);
  }
  return 0;
}
