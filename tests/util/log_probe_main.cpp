// util_log_probe.exe MODE [ARGS...]: writes known log lines for the tests that
// run it under DbgCapture.
//   lines EXITCODE          log lines of every form, two worker threads; exits
//                           with EXITCODE
//   network CREATED CONNECTIVITY INTERNET
//                           CheckNetwork over those facts; prints "verdict=N"
//   freespace ERROR         a failing CheckFreeSpace; prints the result
//   args ...                prints each argument as "arg=<text>" (UTF-8)
//   handled                 raises an exception that its own handler takes;
//                           prints "handled=1"
//   crash                   dies of an access violation
//   logcrash PATH           starts the support log at PATH (the default file
//                           when PATH is ""), logs two lines, prints
//                           "log=<file>" and dies of an access violation

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "tests/support/fake_system_facts.h"
#include "util/log.h"
#include "util/log_file.h"
#include "util/system_probes.h"
#include "util/thread.h"

namespace quillon_probe {

void Print(const std::string& utf8) {
  std::fwrite(utf8.data(), 1, utf8.size(), stdout);
  std::fflush(stdout);
}

struct LineWriter {
  static void WriteLines() {
    Print("pid=" + std::to_string(::GetCurrentProcessId()) +
          " tid=" + std::to_string(::GetCurrentThreadId()) + "\n");
    DEBUG_LOG_LINE(L"plain line %d", 42);
    DEBUG_LOG(L"no terminator %s", L"wide text");
    DEBUG_LOG(L"percent 100%% %lld\r\n", 1234567890123LL);
    auto lambda = [](int value) { DEBUG_LOG_LINE(L"from lambda %d", value); };
    lambda(7);
  }
};

int Lines(int exitCode) {
  LineWriter::WriteLines();
  int calls = 0;
  Utils::Thread named(&calls, L"ABDEF", [](void* argument) {
    ++*static_cast<int*>(argument);
    DebugLogLine(L"quillon_probe::Worker", 1, L"inside worker");
  });
  named.Resume();
  named.Join();
  Utils::Thread unnamed(&calls, L"", [](void* argument) { ++*static_cast<int*>(argument); });
  Print("unnamed=" + std::to_string(unnamed.Id()) + "\n");
  unnamed.Resume();
  unnamed.Join();
  Print("calls=" + std::to_string(calls) + "\n");
  return exitCode;
}

int Network(bool created, int connectivity, bool internet) {
  quillon_test::FakeSystemFacts facts;
  facts.network.managerCreated = created;
  facts.network.connectivity = connectivity;
  facts.network.internet = internet;
  Utils::ScopedSystemFacts scoped(facts);
  Print("verdict=" + std::to_string(Utils::CheckNetwork()) + "\n");
  return 0;
}

int FreeSpace(uint32_t error) {
  quillon_test::FakeSystemFacts facts;
  facts.disk.ok = false;
  facts.disk.error = error;
  Utils::ScopedSystemFacts scoped(facts);
  Utils::HardDiskManager disk;
  const bool ok = disk.CheckFreeSpace(L"C:");
  Print("ok=" + std::to_string(ok) + " available=" + std::to_string(disk.m_FreeBytesAvailable) +
        "\n");
  return 0;
}

constexpr DWORD kOwnException = 0xE0517001;

LONG CALLBACK TakeOwnException(EXCEPTION_POINTERS* info) {
  return info->ExceptionRecord->ExceptionCode == kOwnException ? EXCEPTION_CONTINUE_EXECUTION
                                                               : EXCEPTION_CONTINUE_SEARCH;
}

int Handled() {
  PVOID handler = ::AddVectoredExceptionHandler(1, TakeOwnException);
  ::RaiseException(kOwnException, 0, 0, nullptr);
  ::RemoveVectoredExceptionHandler(handler);
  Print("handled=1\n");
  return 0;
}

int Crash() {
  Print("crashing\n");
  *static_cast<volatile int*>(nullptr) = 1;
  return 0;
}

int LogCrash(const std::wstring& path) {
  const std::wstring file = Utils::StartLogFile(path);
  Print("log=" + Utils::WideToMultiByte(file, CP_UTF8) + "\n");
  DEBUG_LOG_LINE(L"before the crash: 安装 Zoë, proxy http://admin:s3cret@127.0.0.1:3128/");
  DEBUG_LOG(L"last line, no terminator");
  *static_cast<volatile int*>(nullptr) = 1;
  return 0;
}

}  // namespace quillon_probe

int wmain(int argc, wchar_t** argv) {
  // Line feeds stay line feeds, so that the tests see the exact bytes.
  _setmode(_fileno(stdout), _O_BINARY);
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"lines" && argc > 2) return quillon_probe::Lines(_wtoi(argv[2]));
  if (mode == L"network" && argc > 4) {
    return quillon_probe::Network(_wtoi(argv[2]) != 0, _wtoi(argv[3]), _wtoi(argv[4]) != 0);
  }
  if (mode == L"freespace" && argc > 2) {
    return quillon_probe::FreeSpace(static_cast<uint32_t>(_wtoi(argv[2])));
  }
  if (mode == L"handled") return quillon_probe::Handled();
  if (mode == L"crash") return quillon_probe::Crash();
  if (mode == L"logcrash" && argc > 2) return quillon_probe::LogCrash(argv[2]);
  if (mode == L"args") {
    for (int i = 2; i < argc; ++i) {
      quillon_probe::Print("arg=" + Utils::WideToMultiByte(argv[i], CP_UTF8) + "\n");
    }
    return 0;
  }
  std::fputs("usage: util_log_probe lines|network|freespace|args|handled|crash|logcrash ...\n",
             stderr);
  return 2;
}
