// Package runner figures (not a test; never fails on speed):
// 1. From the package's exit to the final event (2003) reaching the callback,
//    against a plain wait on the same process handle (the floor: when the
//    system lets anyone see the exit). Times are the system's precise clock,
//    the exit time the process's own (GetProcessTimes).
// 2. The console protocol's parse rate in MB/s (lines assembled across
//    1024-byte reads, decoded, parsed), against a plain conversion of the
//    same bytes in the same reads to UTF-16 (the floor).
// Medians over --runs N (default 9); --mib N sets the protocol sample (default 16).
// Exits with 1 when a figure cannot be produced.
#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "install/console_protocol.h"
#include "install/console_runner.h"
#include "install/installer.h"
#include "util/system_probes.h"

namespace {

long long PreciseNow() {
  FILETIME now;
  ::GetSystemTimePreciseAsFileTime(&now);
  return (static_cast<long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

long long ToTicks(const FILETIME& time) {
  return (static_cast<long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}

std::wstring ProgramDir() {
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring dir = path;
  return dir.substr(0, dir.rfind(L'\\') + 1);
}

struct ExitRun {
  double runnerMs = -1;  // exit -> final event
  double waitMs = -1;    // exit -> plain wait returns
};

// One package run: the stand-in reports its id, pauses so that the process
// can be opened, then writes State=Success and exits.
ExitRun MeasureExitToFinal(const std::wstring& standin) {
  ExitRun run;
  std::mutex lock;
  std::condition_variable changed;
  DWORD pid = 0;
  long long finalAt = 0;
  CInstaller installer(
      [&](int code, double, const wchar_t* text) {
        std::lock_guard<std::mutex> guard(lock);
        if (code == IST_INFO_MESSAGE) pid = static_cast<DWORD>(std::wcstoul(text, nullptr, 10));
        if (code == IST_CODE_SUCCESS || code == IST_CODE_FAIL) finalAt = PreciseNow();
        changed.notify_all();
      },
      L"\"" + standin + L"\"", L"", true, true, true);
  installer.Run();
  HANDLE process = nullptr;
  {
    std::unique_lock<std::mutex> guard(lock);
    if (!changed.wait_for(guard, std::chrono::seconds(30), [&] { return pid != 0; })) return run;
    process = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  }
  if (!process) return run;
  ::WaitForSingleObject(process, INFINITE);
  const long long waitedAt = PreciseNow();
  {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait_for(guard, std::chrono::seconds(30), [&] { return finalAt != 0; });
  }
  FILETIME created, exited, kernel, user;
  if (::GetProcessTimes(process, &created, &exited, &kernel, &user) && finalAt != 0) {
    run.runnerMs = static_cast<double>(finalAt - ToTicks(exited)) / 10000.0;
    run.waitMs = static_cast<double>(waitedAt - ToTicks(exited)) / 10000.0;
  }
  ::CloseHandle(process);
  return run;
}

// About mib MiB of realistic output: progress, paths with UTF-8 text,
// messages, lines that are no key.
std::string ProtocolBytes(size_t mib) {
  const std::string block =
      "Progress=0.4217\r\n"
      "InstPath=C:\\Users\\\xE7\x94\xA8\xE6\x88\xB7 "
      "Zo\xC3\xAB\\AppData\\Roaming\\brenmoor\\Quillon\r\n"
      "Message=Extracting resources\\images\\toolbar_large_2x.png\r\n"
      "Output folder: C:\\Program Files\\Quillon\\plugins\\spellcheck\r\n"
      "StartupStyle=UserStartup\r\n";
  std::string bytes = "Encode=UTF8\r\n";
  while (bytes.size() < mib * 1024 * 1024) bytes += block;
  return bytes;
}

double SecondsOf(void (*body)(const std::string&, size_t&), const std::string& bytes,
                 size_t& sink) {
  LARGE_INTEGER frequency, start, end;
  ::QueryPerformanceFrequency(&frequency);
  ::QueryPerformanceCounter(&start);
  body(bytes, sink);
  ::QueryPerformanceCounter(&end);
  return static_cast<double>(end.QuadPart - start.QuadPart) /
         static_cast<double>(frequency.QuadPart);
}

void ParseAll(const std::string& bytes, size_t& sink) {
  install::ConsoleProtocol protocol(
      install::ConsoleProtocol::Speaker::Package,
      [&sink](int, double, const std::wstring& text) { sink += text.size(); },
      &install::DecodeConsoleBytes);
  for (size_t at = 0; at < bytes.size(); at += 1024) {
    protocol.Feed(bytes.data() + at, std::min<size_t>(1024, bytes.size() - at));
  }
  protocol.Finish();
}

void ConvertAll(const std::string& bytes, size_t& sink) {
  std::wstring wide(1024, L'\0');
  for (size_t at = 0; at < bytes.size(); at += 1024) {
    const int n = static_cast<int>(std::min<size_t>(1024, bytes.size() - at));
    sink += static_cast<size_t>(
        ::MultiByteToWideChar(CP_UTF8, 0, bytes.data() + at, n, &wide[0], 1024));
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  int runs = 9;
  size_t mib = 16;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::wcscmp(argv[i], L"--runs") == 0) runs = std::max(1, _wtoi(argv[i + 1]));
    if (std::wcscmp(argv[i], L"--mib") == 0) mib = static_cast<size_t>(std::max(1, _wtoi(argv[i + 1])));
  }
  const std::wstring standin = ProgramDir() + L"..\\tests\\QuillonStandin.exe";
  ::SetEnvironmentVariableW(L"QUILLON_STANDIN_PACKAGE",
                            L"out:Message={pid}\\r\\n|sleep:300|out:State=Success\\r\\n");

  std::vector<double> runner, wait;
  for (int i = 0; i < runs; ++i) {
    const ExitRun run = MeasureExitToFinal(standin);
    if (run.runnerMs < 0) {
      std::fprintf(stderr, "run %d: no measurement\n", i);
      continue;
    }
    runner.push_back(run.runnerMs);
    wait.push_back(run.waitMs);
  }
  if (runner.empty()) {
    std::fprintf(stderr, "install_bench: no run gave the exit figure\n");
    return 1;
  }
  const double runnerMedian = Median(runner), waitMedian = Median(wait);
  std::printf("exit -> final event: CInstaller %.2f ms, plain wait %.2f ms (%zu runs)\n",
              runnerMedian, waitMedian, runner.size());
  if (waitMedian > 0)
    std::printf("  ratio CInstaller / plain wait: %.1f\n", runnerMedian / waitMedian);

  const std::string bytes = ProtocolBytes(mib);
  const double megabytes = static_cast<double>(bytes.size()) / (1024.0 * 1024.0);
  std::vector<double> parse, convert;
  size_t sink = 0;
  for (int i = 0; i < runs; ++i) {
    parse.push_back(megabytes / SecondsOf(&ParseAll, bytes, sink));
    convert.push_back(megabytes / SecondsOf(&ConvertAll, bytes, sink));
  }
  const double parseRate = Median(parse), convertRate = Median(convert);
  std::printf("console protocol: %.1f MB/s, plain UTF-8 to UTF-16: %.1f MB/s (%.0f MB, %d runs)\n",
              parseRate, convertRate, megabytes, runs);
  std::printf("  ratio protocol / plain conversion: %.2f (checksum %zu)\n", parseRate / convertRate,
              sink);
  return 0;
}
