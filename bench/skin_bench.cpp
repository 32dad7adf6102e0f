// Skin loading figures: open the skin archive, build "MainWnd.xml" into a
// control tree, lay it out and paint it offscreen (medians under Wine), and
// the markup parser's rate against a plain UTF-8 to UTF-16 conversion of the
// same bytes, measured in the same run. Prints figures; never fails on speed.
//
//   skin_bench.exe SKIN_ARCHIVE.7z [--runs N]
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "ui/framework/archive_7z.h"
#include "ui/framework/control.h"
#include "ui/framework/markup.h"
#include "ui/framework/offscreen.h"
#include "ui/framework/window_manager.h"
#include "util/scoped_resource.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Sorts a copy and takes the upper middle element, so four values return the third smallest; an
// empty list gives 0.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// An unopenable file and an empty file both come back empty, and the caller treats either as
// unreadable.
std::vector<uint8_t> ReadAll(const wchar_t* path) {
  std::vector<uint8_t> bytes;
  Utils::ScopedFile f(_wfopen(path, L"rb"));
  if (!f) return bytes;
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f.Get())) > 0)
    bytes.insert(bytes.end(), chunk, chunk + n);
  return bytes;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fputs("usage: skin_bench.exe SKIN_ARCHIVE.7z [--runs N]\n", stderr);
    return 2;
  }
  int runs = 21;
  // The ++i consumes the value so it is not read as a flag; a non-numeric or zero count becomes 1.
  for (int i = 2; i + 1 < argc; ++i)
    if (std::wcscmp(argv[i], L"--runs") == 0) runs = std::max(1, _wtoi(argv[++i]));
  // Static storage keeps these bytes alive until the program exits, past every use of the pointer
  // handed to SetResourceArchive below.
  static std::vector<uint8_t> archive = ReadAll(argv[1]);
  if (archive.empty()) {
    std::fputs("skin_bench: cannot read the archive\n", stderr);
    return 1;
  }

  std::vector<double> open, build, layout, paint;
  // Only the open itself is inside the timed span; a failed open still records its time before
  // returning 1.
  for (int r = 0; r < runs; ++r) {
    auto t0 = Clock::now();
    auto a = SkinUI::C7zArchive::OpenFromMemory(archive.data(), archive.size());
    open.push_back(Ms(Clock::now() - t0));
    if (!a) return 1;
  }
  // Registered once before the build loop, so every BuildSkin run and the later LoadResourceFile
  // come after it.
  SkinUI::CWindowManagerUI::SetArchiveFormat7z(true);
  SkinUI::CWindowManagerUI::SetResourceArchive(archive.data(), archive.size());
  SkinUI::Size size;
  for (int r = 0; r < runs; ++r) {
    // A fresh manager each run, so every build starts from no controls.
    SkinUI::CWindowManagerUI manager;
    std::wstring error;
    auto t0 = Clock::now();
    if (!SkinUI::BuildSkin(manager, L"MainWnd.xml", nullptr, &error)) {
      std::fwprintf(stderr, L"skin_bench: %ls\n", error.c_str());
      return 1;
    }
    auto t1 = Clock::now();
    // Kept from the last run for the summary line.
    size = manager.GetInitSize();
    manager.LayoutRoot(SkinUI::Rect{0, 0, size.cx, size.cy});
    auto t2 = Clock::now();
    SkinUI::OffscreenImage image;
    SkinUI::RenderOffscreen(manager, size.cx, size.cy, image);  // first paint decodes images
    auto t3 = Clock::now();
    // The second paint is timed as a repaint but printed only for run 0, not as a median.
    SkinUI::RenderOffscreen(manager, size.cx, size.cy, image);
    auto t4 = Clock::now();
    build.push_back(Ms(t1 - t0));
    layout.push_back(Ms(t2 - t1));
    paint.push_back(Ms(t3 - t2));
    if (r == 0) std::printf("repaint (images cached): %.3f ms\n", Ms(t4 - t3));
  }

  // Parse rate: the skin markup repeated to about 4 MB inside one root.
  std::vector<uint8_t> bytes;
  std::wstring error;
  SkinUI::CWindowManagerUI::LoadResourceFile(L"MainWnd.xml", bytes, error);
  std::string one(bytes.begin(), bytes.end());
  // The slice runs from the first "<VerticalLayout" up to the last "</Window>", leaving out the
  // original root, so the copies sit under one new root. A 9,000-byte slice is appended 445 times:
  // 8 + 445 × 9,000 = 4,005,008 bytes, then the closing tag.
  size_t body = one.find("<VerticalLayout");
  size_t end = one.rfind("</Window>");
  std::string inner = one.substr(body, end - body);
  std::string big = "<Window>";
  while (big.size() < 4000000) big += inner;
  big += "</Window>";
  std::vector<double> parse, convert;
  for (int r = 0; r < runs; ++r) {
    // The floor: the conversion into a new buffer, as the parser's own is new.
    auto t0 = Clock::now();
    // One wide character per input byte plus one is enough room, because UTF-8 never yields more
    // UTF-16 units than bytes.
    std::unique_ptr<wchar_t[]> wide(new wchar_t[big.size() + 1]);
    int n = ::MultiByteToWideChar(CP_UTF8, 0, big.data(), static_cast<int>(big.size()), wide.get(),
                                  static_cast<int>(big.size() + 1));
    auto t1 = Clock::now();
    SkinUI::CXmlMarkup xml;
    bool ok = xml.LoadFromMem(reinterpret_cast<const uint8_t*>(big.data()), big.size());
    auto t2 = Clock::now();
    // Checked only after both clocks are read, so the check stays out of both figures.
    if (n <= 0 || !ok) return 1;
    convert.push_back(Ms(t1 - t0));
    parse.push_back(Ms(t2 - t1));
  }
  // Decimal megabytes: 4,005,017 bytes give 4.005 MB.
  double mb = big.size() / 1e6;
  std::printf("skin archive: %zu bytes; MainWnd.xml %zu bytes; window %dx%d; %d runs (medians)\n",
              archive.size(), bytes.size(), size.cx, size.cy, runs);
  std::printf("open archive (decompress all):  %8.3f ms\n", Median(open));
  std::printf("build MainWnd.xml into controls: %8.3f ms\n", Median(build));
  std::printf("lay out:                         %8.3f ms\n", Median(layout));
  std::printf("first paint offscreen:           %8.3f ms\n", Median(paint));
  // Medians are in milliseconds, so they are divided by 1000 to get seconds; 4.0 MB parsed in a 20
  // ms median gives 200 MB/s.
  double parseRate = mb / (Median(parse) / 1000), floorRate = mb / (Median(convert) / 1000);
  std::printf(
      "markup parser: %.1f MB/s (decode + parse of %.1f MB); UTF-8 to UTF-16 alone "
      "(MultiByteToWideChar): %.1f MB/s; parser/floor = %.2f\n",
      parseRate, mb, floorRate, parseRate / floorRate);
  return 0;
}
