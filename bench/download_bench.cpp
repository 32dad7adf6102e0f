// Download figures against the loopback test server. A benchmark, not a
// test: it prints medians and ratios and fails only when it cannot produce
// them (a download or a peer fails), never on speed.
//
//   download_bench.exe --packages DIR [--runs N] [--smoke] [--curl-exe PATH]
//                      [--only downloads|anatomy|memory|proxy|md5]
//
// DIR (a Unix path) holds the signed stand-in packages signed-<N>MiB.exe that
// bench/download_bench.sh makes with the build's test certificate: 16, 32, 64
// and 256 MiB, or 2, 4 and 6 MiB with --smoke (one run at those sizes, which
// only shows that every figure can still be produced). Every download is
// of such a package under its MD5, so the downloaders check the MD5 and the
// publisher's signature as the installer does; the time from Start to the
// package in place (the transfer) is reported apart from the time from there
// to the success event (the verification).
//
// downloads: one connection (type 1) against curl.exe of the same libcurl on
// 64 MiB; the marginal throughput of type 1 over 240 MiB (256 MiB minus
// 16 MiB) against native curl (a Linux program, which the script runs when
// this one asks, see TimeNativeCurl) on the same server; two ranges (type 3)
// against one connection on a link of 8 MiB/s per connection; the system URL
// download (type 2). anatomy: the same marginal throughput of libcurl alone
// in this process, the downloader's ingredients added one at a time (receive
// buffer, file, progress callback, hashing while receiving), to show where
// the time of one connection goes. memory: the peak resident memory of a
// process of this program that downloads 256 MiB, beside that of one that
// downloads nothing (Wine's floor). proxy: one connection through the test
// server's forward proxy against a direct one. md5: the package digest
// through the system's hash provider against the hand-written code it
// replaced, on 256 MiB.
//
// Needs the test bed (QUILLON_TEST_SERVER_PORTFILE); bench/download_bench.sh
// starts it. Every time is taken inside a process (this one, or curl's own
// time_total), so that Wine's process start-up stays out of the figures.
//
// Child modes (started by this program for the memory figures):
//   download_bench.exe --fetch URL    one type 1 download, then its peaks
//   download_bench.exe --floor        the peaks of a process that did nothing

#include <winsock2.h>
#include <windows.h>
#include <psapi.h>

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/legacy_md5.h"
#include "download/downloader.h"
#include "download/downloader_factory.h"
#include "download/streamed_digest.h"
#include "net/curl_common.h"
#include "net/system_proxy.h"
#include "tests/server/test_server_client.h"
#include "tests/support/child_process.h"
#include "util/held_file.h"
#include "util/md5.h"
#include "util/package_signature.h"
#include "util/system_probes.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int64_t kMiB = 1048576;
constexpr long kThrottleRate = 8 * 1048576;  // bytes per second and connection
constexpr int kDownloadTypeCurl = 1, kDownloadTypeWin = 2, kDownloadTypeMultiPart = 3;
// Never resolves: only the proxy reaches the test server under this name.
constexpr const char* kProxiedHost = "download.quillon.invalid";

// Body sizes in MiB (the script makes the packages; a package is a few KiB
// larger, its signature).
struct Sizes {
  int plain;      // type 1 against curl.exe; types 2 and 3 unthrottled; proxy
  int small;      // marginal throughput: the fixed costs ...
  int big;        // ... and the same plus the marginal bytes; peak memory
  // The link of kThrottleRate per connection. The second part starts 100 ms
  // after the first, which alone costs two ranges 0.2 s / (size / rate) of
  // the ideal 2x: 128 MiB keeps that near 1 %.
  int throttled;
  int md5;        // generated file for the digest comparison
};
constexpr Sizes kFullSizes{64, 16, 256, 128, 256};
constexpr Sizes kSmokeSizes{4, 2, 6, 4, 4};

// Every request goes through one proxy (the test server's forward-proxy port).
class FixedProxy : public net::ProxySource {
 public:
  explicit FixedProxy(std::string proxy) : m_Proxy(std::move(proxy)) {}
  net::ProxySettings ReadSettings() override {
    return net::ProxySettings{false, "", m_Proxy, ""};
  }
  net::AutoProxyAnswer ResolveAutoProxy(const std::string&,
                                             const net::ProxySettings&) override {
    return {};
  }

 private:
  std::string m_Proxy;
};

std::wstring Wide(const std::string& text) { return Utils::MultiByteToWide(text, CP_UTF8); }

// "/a/b" -> "Z:\a\b": a Unix path as Wine's drive Z: shows it.
std::wstring UnixToWine(const std::string& unixPath) {
  std::wstring path = L"Z:" + Wide(unixPath);
  std::replace(path.begin(), path.end(), L'/', L'\\');
  return path;
}

// Peak resident memory of this process in bytes: its peak working set, which
// Wine fills from the Wine process's own VmHWM (the max RSS). Not a read of
// Z:\proc\self\status: Wine opens files in its server, so that file would be
// the server's. 0 when it cannot be read.
uint64_t PeakResidentBytes() {
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof(counters);
  if (::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof(counters)))
    return counters.PeakWorkingSetSize;
  return 0;
}

// Notes when the downloaded file first exists under its final name (the
// downloaders of types 1 and 3 write elsewhere and move it there once every
// byte is on disk), polling every millisecond, and optionally the peak
// resident memory at that moment. Joined on destruction.
class TargetWatch {
 public:
  TargetWatch(std::wstring target, bool samplePeak)
      : m_Target(std::move(target)), m_SamplePeak(samplePeak), m_Thread([this] { Run(); }) {}
  ~TargetWatch() { Finish(); }
  TargetWatch(const TargetWatch&) = delete;
  TargetWatch& operator=(const TargetWatch&) = delete;

  // Stops watching; then Placed/PlacedAt/PeakAtPlacement may be read.
  void Finish() {
    m_Stop = true;
    if (m_Thread.joinable()) m_Thread.join();
  }
  bool Placed() const { return m_Placed; }
  Clock::time_point PlacedAt() const { return m_PlacedAt; }
  uint64_t PeakAtPlacement() const { return m_Peak; }

 private:
  void Run() {
    while (!m_Stop) {
      if (::GetFileAttributesW(m_Target.c_str()) != INVALID_FILE_ATTRIBUTES) {
        m_PlacedAt = Clock::now();
        if (m_SamplePeak) m_Peak = PeakResidentBytes();
        m_Placed = true;
        return;
      }
      ::Sleep(1);
    }
  }

  const std::wstring m_Target;
  const bool m_SamplePeak;
  std::atomic<bool> m_Stop{false};
  bool m_Placed = false;
  Clock::time_point m_PlacedAt{};
  uint64_t m_Peak = 0;
  std::thread m_Thread;
};

// One download: seconds from Start to the package in place (transfer) and to
// the success event (total); negative on failure. The target is kept for the
// caller (deleted on failure). A negative expectedSize accepts any size.
struct Timed {
  double transfer = -1.0;
  double total = -1.0;
  uint64_t peakAtPlacement = 0;
  bool Ok() const { return total >= 0; }
};

Timed RunDownloader(int downloadType, const std::string& url, const std::wstring& target,
                    int64_t expectedSize, bool samplePeak = false) {
  std::mutex mutex;
  std::condition_variable ended;
  int finalCode = 0;
  double finalValue = 0.0;
  std::wstring lastText;
  Clock::time_point endTime;
  InstallerEvent callback = [&](int code, double value, const wchar_t* text) {
    std::lock_guard<std::mutex> guard(mutex);
    if (code == DL_CODE_MD5) lastText = text;
    if (code != DL_CODE_SUCCESS && code != DL_CODE_FAIL && code != DL_CODE_RETRY) return;
    endTime = Clock::now();
    finalCode = code;
    finalValue = value;
    ended.notify_all();
  };
  ::DeleteFileW(target.c_str());
  Timed timed;
  bool finished;
  Clock::time_point start;
  {
    TargetWatch watch(target, samplePeak);
    std::unique_ptr<CDownloader> downloader(
        CreateDownloader(downloadType, DownloadSettings(), callback, Wide(url), target));
    start = Clock::now();
    downloader->Start();
    {
      std::unique_lock<std::mutex> lock(mutex);
      finished = ended.wait_for(lock, std::chrono::minutes(5), [&] { return finalCode != 0; });
    }
    downloader.reset();
    watch.Finish();
    if (watch.Placed()) {
      timed.transfer = std::chrono::duration<double>(watch.PlacedAt() - start).count();
      timed.peakAtPlacement = watch.PeakAtPlacement();
    }
  }
  const long long size = net::FileSize64(target);
  if (!finished || finalCode != DL_CODE_SUCCESS || (expectedSize >= 0 && size != expectedSize)) {
    std::fprintf(stderr, "download type %d failed: code %d value %.0f size %lld (expected %lld)%s%ls\n",
                 downloadType, finalCode, finalValue, size, static_cast<long long>(expectedSize),
                 lastText.empty() ? "" : ", last check: ", lastText.c_str());
    ::DeleteFileW(target.c_str());
    return Timed{};
  }
  timed.total = std::chrono::duration<double>(endTime - start).count();
  // Type 2 writes the target as it goes: no transfer time of its own.
  if (downloadType == kDownloadTypeWin) timed.transfer = -1.0;
  return timed;
}

// curl.exe's own time for the transfer (its "-w %{time_total}"), or a
// negative value on failure.
double TimeCurlExe(const std::wstring& curlExe, const std::string& url, const std::wstring& target,
                   int64_t expectedSize) {
  ::DeleteFileW(target.c_str());
  const quillon_test::ChildResult run = quillon_test::RunChild(
      curlExe, {L"-s", L"-S", L"-o", target, L"-w", L"%{time_total}", Wide(url)}, 300000);
  if (!run.started) {
    std::fprintf(stderr, "curl.exe could not be started\n");
    return -1.0;
  }
  const unsigned long exitCode = run.timedOut ? 1 : run.exitCode;
  const long long size = net::FileSize64(target);
  ::DeleteFileW(target.c_str());
  if (exitCode != 0 || size != expectedSize) {
    std::fprintf(stderr, "curl.exe failed: exit %lu size %lld output %s %s\n", exitCode, size,
                 run.out.c_str(), run.err.c_str());
    return -1.0;
  }
  return std::strtod(run.out.c_str(), nullptr);
}

// Native curl's own time for the transfer, or a negative value on failure.
// Native curl is a Linux program: the script that started this one runs it
// on request (a line "native-curl URL SIZE" on standard output) and answers
// with one line on standard input: the seconds, or a negative number and the
// reason.
double TimeNativeCurl(const std::string& url, int64_t expectedSize) {
  std::printf("native-curl %s %lld\n", url.c_str(), static_cast<long long>(expectedSize));
  std::fflush(stdout);
  char answer[512];
  if (!std::fgets(answer, sizeof answer, stdin)) {
    std::fprintf(stderr, "native curl: no answer (run through bench/download_bench.sh)\n");
    return -1.0;
  }
  char* end = nullptr;
  const double seconds = std::strtod(answer, &end);
  if (end == answer || seconds < 0) {
    std::fprintf(stderr, "native curl failed: %s", answer);
    return -1.0;
  }
  return seconds;
}

// Where the time of a type 1 transfer goes: the same libcurl in this process,
// without the downloader, one ingredient of its receive path added at a time.
struct RawVariant {
  const char* name;
  long receiveBuffer;  // CURLOPT_BUFFERSIZE; 0: libcurl's default (16 KiB)
  bool toFile;         // write to a file with the downloader's stdio buffer
  bool progress;       // a transfer-info callback that reports once a second
  bool hash;           // MD5 of every block as it arrives
};
const RawVariant kRawVariants[] = {
    {"body dropped, 16 KiB reads", 0, false, false, false},
    {"body dropped, 512 KiB reads", net::kReceiveBufferBytes, false, false, false},
    {"+ file, 1 MiB stdio buffer", net::kReceiveBufferBytes, true, false, false},
    {"+ progress callback", net::kReceiveBufferBytes, true, true, false},
    {"+ MD5 while receiving", net::kReceiveBufferBytes, true, true, true},
};

struct RawSink {
  FILE* file = nullptr;
  Utils::Md5* md5 = nullptr;
  int64_t received = 0;
  time_t lastSecond = 0;
  int reports = 0;
};

size_t RawWrite(char* data, size_t size, size_t count, void* userdata) {
  RawSink* sink = static_cast<RawSink*>(userdata);
  const size_t bytes = size * count;
  if (sink->md5) sink->md5->Update(data, bytes);
  if (sink->file && std::fwrite(data, 1, bytes, sink->file) != bytes) return 0;
  sink->received += static_cast<int64_t>(bytes);
  return bytes;
}

int RawProgress(void* userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  RawSink* sink = static_cast<RawSink*>(userdata);
  const time_t now = std::time(nullptr);
  if (now != sink->lastSecond) {
    sink->lastSecond = now;
    ++sink->reports;
  }
  return 0;
}

// Seconds from the request to the closed file, or a negative value on failure.
double TimeRaw(const RawVariant& variant, const std::string& url, const std::wstring& target,
               int64_t expectedSize) {
  ::DeleteFileW(target.c_str());
  net::ScopedCurl handle(curl_easy_init());
  if (!handle) return -1.0;
  CURL* h = handle.get();
  RawSink sink;
  Utils::Md5 md5;
  if (variant.hash) sink.md5 = &md5;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &RawWrite);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
  if (variant.receiveBuffer > 0) curl_easy_setopt(h, CURLOPT_BUFFERSIZE, variant.receiveBuffer);
  if (variant.progress) {
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &RawProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &sink);
  }
  const Clock::time_point start = Clock::now();
  Utils::ScopedFile file;
  if (variant.toFile) {
    file = download::OpenWriterFile(target, L"wb");
    if (!file) return -1.0;
    sink.file = file.Get();
  }
  const CURLcode code = curl_easy_perform(h);
  const bool closed = !variant.toFile || std::fclose(file.Release()) == 0;
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  ::DeleteFileW(target.c_str());
  if (code != CURLE_OK || !closed || sink.received != expectedSize ||
      (variant.hash && md5.FinishHex().size() != 32)) {
    std::fprintf(stderr, "libcurl (%s) failed: code %d, %lld bytes\n", variant.name,
                 static_cast<int>(code), static_cast<long long>(sink.received));
    return -1.0;
  }
  return seconds;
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

template <typename Function>
double SecondsOf(Function function) {
  const Clock::time_point start = Clock::now();
  function();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

struct Series {
  std::string name;
  int64_t size;
  std::vector<double> seconds;

  bool Empty() const { return seconds.empty(); }
  double MedianSeconds() const { return Median(seconds); }
  double MiBPerSecond() const { return static_cast<double>(size) / kMiB / MedianSeconds(); }
  void Print() const {
    std::printf("  %-46s median %7.3f s  %8.1f MiB/s  runs:", name.c_str(), MedianSeconds(),
                MiBPerSecond());
    for (double s : seconds) std::printf(" %.3f", s);
    std::printf("\n");
  }
  // For a time that is not a transfer of size bytes (verification).
  void PrintSeconds() const {
    std::printf("  %-46s median %7.3f s  %8s        runs:", name.c_str(), MedianSeconds(), "");
    for (double s : seconds) std::printf(" %.3f", s);
    std::printf("\n");
  }
};

void PrintRatio(const char* what, double ratio, double goal) {
  std::printf("  %-62s %.2f", what, ratio);
  if (goal > 0) std::printf("  (goal >= %.2f: %s)", goal, ratio >= goal ? "met" : "NOT met");
  std::printf("\n");
}

void PrintRatio(const char* what, const Series& numerator, const Series& denominator,
                double goal) {
  PrintRatio(what, numerator.MiBPerSecond() / denominator.MiBPerSecond(), goal);
}

// The signature check as the verifier runs it: on the file held open.
void HeldSignature(const std::wstring& path, const std::wstring& publisher) {
  Utils::HeldFile held = Utils::HeldFile::Open(path);
  Utils::VerifyPackageSignature(path, publisher, held.Handle());
}

// The downloader's time from the last byte to DL_CODE_SUCCESS against the
// signature check alone on the same file, medians (goal: at most 1.10).
void PrintVerifyRatio(const Series& verify, const Series& signature) {
  const double alone = signature.MedianSeconds();
  if (alone <= 0) return;
  const double ratio = verify.MedianSeconds() / alone;
  std::printf("  %-62s %.2f  (goal <= 1.10: %s)\n",
              ("last byte to 1003 / signature alone, " + std::to_string(verify.size / kMiB) +
               " MiB").c_str(),
              ratio, ratio <= 1.10 ? "met" : "NOT met");
}

// Marginal throughput in MiB/s between a small and a big transfer (medians),
// or 0 when the difference is not positive (possible in a smoke run).
double Marginal(const Series& small, const Series& big) {
  const double seconds = big.MedianSeconds() - small.MedianSeconds();
  if (seconds <= 0) return 0.0;
  return static_cast<double>(big.size - small.size) / kMiB / seconds;
}

// Child mode --fetch: one type 1 download of url; prints its peaks.
int FetchChild(const std::string& url) {
  curl_global_init(CURL_GLOBAL_ALL);
  const char* certs = std::getenv("QUILLON_TEST_CERTS");
  if (certs) net::SetCaBundleForTesting(std::string(certs) + "\\ca.pem");
  wchar_t temp[MAX_PATH];
  ::GetTempPathW(MAX_PATH, temp);
  const std::wstring target = std::wstring(temp) + L"quillon-bench-memory-" +
                              std::to_wstring(::GetCurrentProcessId()) + L".exe";
  // The parent checks the size it prints.
  const Timed timed = RunDownloader(kDownloadTypeCurl, url, target, -1, true);
  const long long size = timed.Ok() ? net::FileSize64(target) : -1;
  ::DeleteFileW(target.c_str());
  std::printf("size=%lld peak-at-last-byte=%llu peak-at-end=%llu\n", size,
              static_cast<unsigned long long>(timed.peakAtPlacement),
              static_cast<unsigned long long>(PeakResidentBytes()));
  return 0;
}

int FloorChild() {
  curl_global_init(CURL_GLOBAL_ALL);
  std::printf("peak-at-end=%llu\n", static_cast<unsigned long long>(PeakResidentBytes()));
  return 0;
}

// "key=NUMBER" out of a child's output; -1 when absent.
long long OutputValue(const std::string& output, const std::string& key) {
  const size_t at = output.find(key + "=");
  if (at == std::string::npos) return -1;
  return std::strtoll(output.c_str() + at + key.size() + 1, nullptr, 10);
}

struct Package {
  int mib = 0;
  std::string unixPath;
  int64_t size = 0;
  std::string md5;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 3 && std::wcscmp(argv[1], L"--fetch") == 0)
    return FetchChild(Utils::WideToMultiByte(argv[2], CP_UTF8));
  if (argc >= 2 && std::wcscmp(argv[1], L"--floor") == 0) return FloorChild();

  int runs = 5;
  bool smoke = false;
  std::wstring only;
  std::wstring curlExe;
  std::string packages;
#ifdef QUILLON_CURL_EXE_PATH
  curlExe = QUILLON_CURL_EXE_PATH;
  std::replace(curlExe.begin(), curlExe.end(), L'/', L'\\');
#endif
  bool usage = false;
  for (int i = 1; i < argc && !usage; ++i) {
    const std::wstring arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == L"--runs" && hasValue) {
      runs = std::max(1, _wtoi(argv[++i]));
    } else if (arg == L"--smoke") {
      smoke = true;
    } else if (arg == L"--curl-exe" && hasValue) {
      curlExe = argv[++i];
    } else if (arg == L"--packages" && hasValue) {
      packages = Utils::WideToMultiByte(argv[++i], CP_UTF8);
    } else if (arg == L"--only" && hasValue &&
               (std::wcscmp(argv[i + 1], L"downloads") == 0 ||
                std::wcscmp(argv[i + 1], L"anatomy") == 0 ||
                std::wcscmp(argv[i + 1], L"memory") == 0 ||
                std::wcscmp(argv[i + 1], L"proxy") == 0 || std::wcscmp(argv[i + 1], L"md5") == 0)) {
      only = argv[++i];
    } else {
      usage = true;
    }
  }
  if (usage || packages.empty()) {
    std::fprintf(stderr,
                 "usage: download_bench.exe --packages DIR [--runs N] [--smoke] [--curl-exe PATH] "
                 "[--only downloads|anatomy|memory|proxy|md5]\n");
    return 2;
  }
  if (smoke) runs = 1;
  const Sizes sizes = smoke ? kSmokeSizes : kFullSizes;
  const bool doDownloads = only.empty() || only == L"downloads";
  const bool doAnatomy = only.empty() || only == L"anatomy";
  const bool doMemory = only.empty() || only == L"memory";
  const bool doProxy = only.empty() || only == L"proxy";
  const bool doMd5 = only.empty() || only == L"md5";
  if (doDownloads && curlExe.empty()) {
    std::fprintf(stderr, "download_bench: no curl.exe (the build makes it beside libcurl)\n");
    return 1;
  }
  curl_global_init(CURL_GLOBAL_ALL);
  const char* certs = std::getenv("QUILLON_TEST_CERTS");
  if (certs) net::SetCaBundleForTesting(std::string(certs) + "\\ca.pem");
  const std::wstring publisher = Utils::PackagePublisher();

  TestServer& server = TestServer::Get();
  const std::string prefix = "/bench/" + std::to_string(::GetCurrentProcessId()) + "-" +
                             std::to_string(::GetTickCount()) + "/";
  // Each package under its MD5, as the download server publishes them.
  auto addPackage = [&](int mib, const std::string& folder, Package& package) {
    package.mib = mib;
    package.unixPath = packages + "/signed-" + std::to_string(mib) + "MiB.exe";
    package.size = net::FileSize64(UnixToWine(package.unixPath));
    if (package.size <= 0) {
      std::fprintf(stderr, "download_bench: no package %s\n", package.unixPath.c_str());
      return false;
    }
    package.md5 = server.AddFile(prefix + folder + "/{md5}/signed.exe", package.unixPath);
    return package.md5.size() == 32;
  };
  auto urlOf = [&](const std::string& base, const std::string& folder, const Package& package) {
    return base + prefix + folder + "/" + package.md5 + "/signed.exe";
  };
  Package plain, small, big, throttled;
  bool ready = true;
  if (doDownloads || doProxy) ready = ready && addPackage(sizes.plain, "plain", plain);
  if (doDownloads || doAnatomy || doMemory) ready = ready && addPackage(sizes.big, "big", big);
  if (doDownloads || doAnatomy) ready = ready && addPackage(sizes.small, "small", small);
  if (doDownloads) {
    ready = ready && addPackage(sizes.throttled, "throttled", throttled);
    if (ready)
      server.Default(prefix + "throttled/" + throttled.md5 + "/signed.exe",
                     "rate=" + std::to_string(kThrottleRate));
  }
  if (!ready) return 1;
  const std::string plainUrl = urlOf(server.HttpBase(), "plain", plain);
  const std::string smallUrl = urlOf(server.HttpBase(), "small", small);
  const std::string bigUrl = urlOf(server.HttpBase(), "big", big);
  const std::string throttledUrl = urlOf(server.HttpBase(), "throttled", throttled);
  const std::string proxiedHttpUrl = urlOf(
      "http://" + std::string(kProxiedHost) + ":" + std::to_string(server.HttpPort()), "plain",
      plain);
  const std::string directHttpsUrl = urlOf(server.HttpsBase(), "plain", plain);
  const std::string proxiedHttpsUrl = urlOf(
      "https://" + std::string(kProxiedHost) + ":" + std::to_string(server.HttpsPort()), "plain",
      plain);
  const std::string proxy = "127.0.0.1:" + std::to_string(server.HttpPort());

  wchar_t temp[MAX_PATH];
  ::GetTempPathW(MAX_PATH, temp);
  const std::wstring dir = std::wstring(temp) + L"quillon-bench";
  ::CreateDirectoryW(dir.c_str(), nullptr);
  const std::wstring target = dir + L"\\pkg.exe";
  const std::wstring md5File = dir + L"\\md5.bin";
  const int64_t md5Size = sizes.md5 * kMiB;
  if (doMd5 && !WriteBenchFile(md5File, md5Size)) {
    std::fprintf(stderr, "download_bench: cannot write the MD5 file\n");
    return 1;
  }

  auto mib = [](const Package& p) { return std::to_string(p.mib) + " MiB"; };
  Series curlTransfer{"CCurlDownloader transfer, " + mib(plain), plain.size, {}};
  Series curlVerify{"CCurlDownloader verification, " + mib(plain), plain.size, {}};
  Series curlExeRuns{"curl.exe, " + mib(plain), plain.size, {}};
  Series plainSignature{"  signature alone (timed again on the file)", plain.size, {}};
  Series plainHeldSignature{"  signature through a held handle, as verified", plain.size, {}};
  Series bigHeldSignature{"  signature through a held handle, as verified", 0, {}};
  Series smallTransfer{"CCurlDownloader transfer, " + mib(small), small.size, {}};
  Series bigTransfer{"CCurlDownloader transfer, " + mib(big), big.size, {}};
  Series bigVerify{"CCurlDownloader verification, " + mib(big), big.size, {}};
  Series bigMd5{"  of which MD5 (timed again on the file)", big.size, {}};
  Series bigSignature{"  of which signature (timed again on the file)", big.size, {}};
  Series nativeSmall{"native curl, " + mib(small), small.size, {}};
  Series nativeBig{"native curl, " + mib(big), big.size, {}};
  Series mtThrottled{"CMTCurlDownloader transfer, " + mib(throttled) + ", 8 MiB/s",
                     throttled.size, {}};
  Series mtThrottledVerify{"CMTCurlDownloader verification", throttled.size, {}};
  Series curlThrottled{"CCurlDownloader transfer, " + mib(throttled) + ", 8 MiB/s",
                       throttled.size, {}};
  Series curlThrottledVerify{"CCurlDownloader verification", throttled.size, {}};
  Series mtThrottledTotal{"CMTCurlDownloader total", throttled.size, {}};
  Series curlThrottledTotal{"CCurlDownloader total", throttled.size, {}};
  Series winDl{"CWinDownloader total, " + mib(plain), plain.size, {}};
  Series mtDl{"CMTCurlDownloader transfer, " + mib(plain), plain.size, {}};
  Series httpDirect{"CCurlDownloader transfer, HTTP, direct", plain.size, {}};
  Series httpProxied{"CCurlDownloader transfer, HTTP, proxy", plain.size, {}};
  Series httpsDirect{"CCurlDownloader transfer, HTTPS, direct", plain.size, {}};
  Series httpsProxied{"CCurlDownloader transfer, HTTPS, CONNECT tunnel", plain.size, {}};
  Series md5System{"MD5 BCrypt, 1 MiB reads, " + std::to_string(sizes.md5) + " MiB", md5Size, {}};
  Series md5Legacy{"MD5 hand-written, 1 KiB reads, " + std::to_string(sizes.md5) + " MiB",
                   md5Size, {}};
  std::vector<Series> rawSmall, rawBig;
  for (const RawVariant& variant : kRawVariants) {
    rawSmall.push_back(Series{std::string("libcurl, ") + variant.name, small.size, {}});
    rawBig.push_back(Series{std::string("libcurl, ") + variant.name, big.size, {}});
  }
  std::vector<double> peakTransfer, peakEnd, peakFloor;
  bool digestsDiffer = false;

  bool failed = false;
  // Adds the transfer and the verification of one download.
  auto addDownload = [&](const Timed& timed, Series* transfer, Series* verify, Series* total) {
    if (!timed.Ok() || (transfer && timed.transfer < 0)) {
      failed = true;
      return;
    }
    if (transfer) transfer->seconds.push_back(timed.transfer);
    if (verify) verify->seconds.push_back(timed.total - timed.transfer);
    if (total) total->seconds.push_back(timed.total);
  };
  auto addSeconds = [&](Series& series, double seconds) {
    if (seconds < 0) {
      failed = true;
    } else {
      series.seconds.push_back(seconds);
    }
  };
  wchar_t self[MAX_PATH];
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);

  std::printf("download_bench: %d run%s per figure%s (%s); signed packages, publisher \"%ls\"\n",
              runs, runs == 1 ? "" : "s", smoke ? ", smoke sizes" : "", server.HttpBase().c_str(),
              publisher.c_str());
  if (publisher.empty()) std::printf("  the signature check is OFF in this build\n");
  std::fflush(stdout);
  // Runs interleaved, so that a slow phase of the machine hits every series.
  for (int run = 0; run < runs && !failed; ++run) {
    if (doDownloads) {
      addDownload(RunDownloader(kDownloadTypeCurl, plainUrl, target, plain.size), &curlTransfer,
                  &curlVerify, nullptr);
      if (!failed) {
        addSeconds(plainSignature,
                   SecondsOf([&] { Utils::VerifyPackageSignature(target, publisher); }));
        addSeconds(plainHeldSignature, SecondsOf([&] { HeldSignature(target, publisher); }));
      }
      addSeconds(curlExeRuns, TimeCurlExe(curlExe, plainUrl, target, plain.size));
    }
    if (doDownloads || doAnatomy) {
      addDownload(RunDownloader(kDownloadTypeCurl, smallUrl, target, small.size), &smallTransfer,
                  nullptr, nullptr);
      addSeconds(nativeSmall, TimeNativeCurl(smallUrl, small.size));
      addDownload(RunDownloader(kDownloadTypeCurl, bigUrl, target, big.size), &bigTransfer,
                  &bigVerify, nullptr);
      if (!failed) {
        // The same two checks again on the file just verified (in the cache
        // as it was for the downloader): which of them costs what.
        addSeconds(bigMd5, SecondsOf([&] { Utils::GetFileMd5(target); }));
        addSeconds(bigSignature,
                   SecondsOf([&] { Utils::VerifyPackageSignature(target, publisher); }));
        addSeconds(bigHeldSignature, SecondsOf([&] { HeldSignature(target, publisher); }));
      }
      addSeconds(nativeBig, TimeNativeCurl(bigUrl, big.size));
    }
    if (doAnatomy && !failed) {
      for (size_t v = 0; v < rawSmall.size(); ++v) {
        addSeconds(rawSmall[v], TimeRaw(kRawVariants[v], smallUrl, target, small.size));
        addSeconds(rawBig[v], TimeRaw(kRawVariants[v], bigUrl, target, big.size));
      }
    }
    if (doDownloads) {
      const Timed mt = RunDownloader(kDownloadTypeMultiPart, throttledUrl, target, throttled.size);
      addDownload(mt, &mtThrottled, &mtThrottledVerify, &mtThrottledTotal);
      const Timed one = RunDownloader(kDownloadTypeCurl, throttledUrl, target, throttled.size);
      addDownload(one, &curlThrottled, &curlThrottledVerify, &curlThrottledTotal);

      addDownload(RunDownloader(kDownloadTypeWin, plainUrl, target, plain.size), nullptr, nullptr,
                  &winDl);
      addDownload(RunDownloader(kDownloadTypeMultiPart, plainUrl, target, plain.size), &mtDl,
                  nullptr, nullptr);
    }
    if (doMemory && !failed) {
      const quillon_test::ChildResult fetch =
          quillon_test::RunChild(self, {L"--fetch", Wide(bigUrl)}, 300000);
      const quillon_test::ChildResult floor = quillon_test::RunChild(self, {L"--floor"}, 60000);
      const long long size = OutputValue(fetch.out, "size");
      const long long atLastByte = OutputValue(fetch.out, "peak-at-last-byte");
      const long long atEnd = OutputValue(fetch.out, "peak-at-end");
      const long long atFloor = OutputValue(floor.out, "peak-at-end");
      if (size != big.size || atLastByte <= 0 || atEnd <= 0 || atFloor <= 0) {
        std::fprintf(stderr, "memory figures missing: %s %s %s\n", fetch.out.c_str(),
                     fetch.err.c_str(), floor.out.c_str());
        failed = true;
      } else {
        peakTransfer.push_back(static_cast<double>(atLastByte) / kMiB);
        peakEnd.push_back(static_cast<double>(atEnd) / kMiB);
        peakFloor.push_back(static_cast<double>(atFloor) / kMiB);
      }
    }
    if (doProxy && !failed) {
      addDownload(RunDownloader(kDownloadTypeCurl, plainUrl, target, plain.size), &httpDirect,
                  nullptr, nullptr);
      addDownload(RunDownloader(kDownloadTypeCurl, directHttpsUrl, target, plain.size),
                  &httpsDirect, nullptr, nullptr);
      net::SetProxySourceForTesting(std::make_shared<FixedProxy>(proxy));
      addDownload(RunDownloader(kDownloadTypeCurl, proxiedHttpUrl, target, plain.size),
                  &httpProxied, nullptr, nullptr);
      addDownload(RunDownloader(kDownloadTypeCurl, proxiedHttpsUrl, target, plain.size),
                  &httpsProxied, nullptr, nullptr);
      net::SetProxySourceForTesting(nullptr);
    }
    if (doMd5 && !failed) {
      std::string system, legacy;
      md5System.seconds.push_back(SecondsOf([&] { system = Utils::GetFileMd5(md5File); }));
      md5Legacy.seconds.push_back(SecondsOf([&] { legacy = bench::LegacyFileMd5(md5File); }));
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
  ::DeleteFileW(target.c_str());
  ::DeleteFileW(md5File.c_str());
  ::RemoveDirectoryW(dir.c_str());
  // The server keeps a file's bytes in memory: each path gets a 1-byte
  // generated body instead, which frees them for the next run.
  const std::pair<const char*, const Package*> registered[] = {
      {"plain", &plain}, {"big", &big}, {"small", &small}, {"throttled", &throttled}};
  for (const auto& entry : registered) {
    if (!entry.second->md5.empty())
      server.Add(prefix + entry.first + "/" + entry.second->md5 + "/signed.exe", 1);
  }
  if (failed) {
    std::fprintf(stderr, "download_bench: a download or a peer failed; no figures\n");
    return 1;
  }

  if (doDownloads || doAnatomy) {
    std::printf(
        "\nTransfer: Start to the package in place; verification: from there to the success\n"
        "event (MD5 and signature). curl.exe and native curl: their time_total. Medians.\n");
  }
  if (doDownloads) {
    std::printf("\nOne connection against curl.exe (the same libcurl)\n");
    curlTransfer.Print();
    curlVerify.PrintSeconds();
    plainSignature.PrintSeconds();
    plainHeldSignature.PrintSeconds();
    PrintVerifyRatio(curlVerify, plainSignature);
    curlExeRuns.Print();
    PrintRatio("CCurlDownloader transfer / curl.exe", curlTransfer, curlExeRuns, 0.0);
  }
  if (doDownloads || doAnatomy) {
    std::printf("\nMarginal throughput over %d MiB (%s minus %s) against native curl\n",
                big.mib - small.mib, mib(big).c_str(), mib(small).c_str());
    smallTransfer.Print();
    bigTransfer.Print();
    nativeSmall.Print();
    nativeBig.Print();
    const double marginalOwn = Marginal(smallTransfer, bigTransfer);
    const double marginalNative = Marginal(nativeSmall, nativeBig);
    std::printf("  %-62s %.1f MiB/s\n", "CCurlDownloader marginal", marginalOwn);
    std::printf("  %-62s %.1f MiB/s\n", "native curl marginal", marginalNative);
    if (marginalOwn > 0 && marginalNative > 0) {
      PrintRatio("CCurlDownloader / native curl, marginal", marginalOwn / marginalNative, 0.95);
    } else {
      std::printf("  marginal ratio: n/a (the bigger transfer was not slower)\n");
    }
    bigVerify.PrintSeconds();
    bigMd5.PrintSeconds();
    bigSignature.PrintSeconds();
    bigHeldSignature.PrintSeconds();
    PrintVerifyRatio(bigVerify, bigSignature);
  }
  if (doAnatomy) {
    std::printf(
        "\nWhere the time of one connection goes: marginal throughput over %d MiB of the\n"
        "same libcurl in this process, one ingredient of the downloader's path added at a\n"
        "time (transfer medians, request to closed file)\n",
        big.mib - small.mib);
    for (size_t v = 0; v < rawSmall.size(); ++v) {
      const double marginal = Marginal(rawSmall[v], rawBig[v]);
      std::printf("  %-46s %7.3f s / %7.3f s  marginal %7.1f MiB/s", rawSmall[v].name.c_str(),
                  rawSmall[v].MedianSeconds(), rawBig[v].MedianSeconds(), marginal);
      const double native = Marginal(nativeSmall, nativeBig);
      if (marginal > 0 && native > 0) std::printf("  (%.2f of native curl)", marginal / native);
      std::printf("\n");
    }
    const double own = Marginal(smallTransfer, bigTransfer);
    std::printf("  %-46s %7.3f s / %7.3f s  marginal %7.1f MiB/s\n", "CCurlDownloader",
                smallTransfer.MedianSeconds(), bigTransfer.MedianSeconds(), own);
  }
  if (doDownloads) {
    std::printf("\nTwo ranges against one connection, 8 MiB/s per connection\n");
    mtThrottled.Print();
    curlThrottled.Print();
    PrintRatio("CMTCurlDownloader / CCurlDownloader, transfer", mtThrottled, curlThrottled, 1.95);
    mtThrottledVerify.PrintSeconds();
    curlThrottledVerify.PrintSeconds();
    mtThrottledTotal.Print();
    curlThrottledTotal.Print();
    PrintRatio("CMTCurlDownloader / CCurlDownloader, with verification", mtThrottledTotal,
               curlThrottledTotal, 0.0);

    std::printf("\nOther downloaders, unthrottled\n");
    winDl.Print();
    mtDl.Print();
    PrintRatio("CMTCurlDownloader transfer / curl.exe", mtDl, curlExeRuns, 0.0);
  }
  if (doMemory) {
    std::printf("\nPeak resident memory (VmHWM of the Wine process), %s, medians\n",
                mib(big).c_str());
    std::printf("  %-46s %7.1f MiB\n", "type 1 download, at the last byte", Median(peakTransfer));
    std::printf("  %-46s %7.1f MiB\n", "type 1 download, after the verification", Median(peakEnd));
    std::printf("  %-46s %7.1f MiB\n", "Wine's floor (this program, no download)",
                Median(peakFloor));
  }
  if (doProxy) {
    // The test server answers absolute-form requests itself (no second hop),
    // and relays CONNECT tunnels to its own HTTPS port in Python.
    std::printf("\nProxy cost, %s over one connection (transfer medians)\n", mib(plain).c_str());
    httpDirect.Print();
    httpProxied.Print();
    httpsDirect.Print();
    httpsProxied.Print();
    PrintRatio("HTTP through the proxy / direct", httpProxied, httpDirect, 0.0);
    PrintRatio("HTTPS through a CONNECT tunnel / direct", httpsProxied, httpsDirect, 0.0);
  }
  if (doMd5) {
    std::printf("\nMD5 of a %d MiB file (medians; digests identical: %s)\n", sizes.md5,
                digestsDiffer ? "no" : "yes");
    md5System.Print();
    md5Legacy.Print();
    PrintRatio("BCrypt / hand-written", md5System, md5Legacy, 0.0);
  }
  // The script's sign that every figure was printed (Wine may still die of a
  // signal while the process exits).
  std::printf("\ndownload_bench: done\n");
  return 0;
}
