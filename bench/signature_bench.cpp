// signature_bench.exe PACKAGE [--runs N]: the time of the package signature
// check (Utils::VerifyPackageSignature with the build's publisher) against
// the MD5 check (Utils::GetFileMd5) of the same file, alternating, medians.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "util/md5.h"
#include "util/package_signature.h"

namespace {

double Seconds(LARGE_INTEGER from, LARGE_INTEGER to) {
  LARGE_INTEGER frequency;
  ::QueryPerformanceFrequency(&frequency);
  return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

template <typename F>
double Time(F&& work) {
  LARGE_INTEGER from, to;
  ::QueryPerformanceCounter(&from);
  work();
  ::QueryPerformanceCounter(&to);
  return Seconds(from, to);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fputs("usage: signature_bench.exe PACKAGE [--runs N]\n", stderr);
    return 2;
  }
  const std::wstring path = argv[1];
  int runs = 5;
  if (argc > 3 && std::wcscmp(argv[2], L"--runs") == 0) runs = std::max(1, _wtoi(argv[3]));

  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
    std::fputs("signature_bench: no such file\n", stderr);
    return 2;
  }
  const double mib =
      static_cast<double>((static_cast<unsigned long long>(data.nFileSizeHigh) << 32) |
                          data.nFileSizeLow) /
      1048576.0;
  const std::wstring publisher = Utils::PackagePublisher();

  // One of each first, so that both read the file from the cache.
  const std::string md5 = Utils::GetFileMd5(path);
  const Utils::SignatureCheck first = Utils::VerifyPackageSignature(path, publisher);
  std::vector<double> md5Times, signatureTimes;
  for (int i = 0; i < runs; ++i) {
    md5Times.push_back(Time([&] { Utils::GetFileMd5(path); }));
    signatureTimes.push_back(Time([&] { Utils::VerifyPackageSignature(path, publisher); }));
  }
  const double md5Time = Median(md5Times), signatureTime = Median(signatureTimes);
  std::printf("file: %.1f MiB, MD5 %s, signature: %ls (status 0x%08lX)\n", mib, md5.c_str(),
              Utils::SignatureVerdictText(first.verdict), static_cast<unsigned long>(first.status));
  std::printf("MD5 check:        %8.3f s  (%.0f MiB/s), median of %d\n", md5Time, mib / md5Time,
              runs);
  std::printf("signature check:  %8.3f s  (%.0f MiB/s), median of %d\n", signatureTime,
              mib / signatureTime, runs);
  std::printf("signature / MD5:  %8.2f  (the check adds %.3f s after the MD5)\n",
              signatureTime / md5Time, signatureTime);
  // A refused package times a different path through the check: no figure.
  return md5.size() == 32 && first.verdict == Utils::SignatureVerdict::Accepted ? 0 : 1;
}
