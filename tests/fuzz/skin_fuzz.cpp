// Fuzz driver for the skin loaders: the markup parser, the value syntaxes,
// the image description parser, the image decoder and the 7z reader get
// mutated copies of the test skin's files. Built natively with
// AddressSanitizer (run_native_fuzz.sh) and for Windows, where it also builds
// and paints each mutated markup offscreen (--render).
//
// usage: skin_fuzz SEED_PATH... [--iterations N] [--seconds S] [--seed X] [--render]
// A seed path is a file or a folder (read recursively); the first one is also
// the resource folder for --render.
// Exit 0 when every input ran; a crash ends the process; a hang (one input
// over 5 seconds; the largest image the limits allow decodes in about one
// under AddressSanitizer) exits 1.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ui/framework/archive_7z.h"
#include "ui/framework/image_decode.h"
#include "ui/framework/markup.h"
#include "ui/framework/value_syntax.h"

#ifdef _WIN32
#include "ui/framework/offscreen.h"
#include "ui/framework/window_manager.h"
#endif

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// A xorshift64 generator. A zero state stays zero forever, which is why `main` sets the low bit of
// the seed.
struct Rng {
  uint64_t s;
  uint64_t Next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  // Returns 0 for `n == 0`, so callers can pass the size of an empty buffer without a division by
  // zero.
  size_t Below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(Next() % n); }
};

// Fragments of the markup syntax, the format and language tokens, and the image description
// attributes. Inserting these reaches deeper parser paths than random bytes alone.
const char* const kTokens[] = {"<",
                               ">",
                               "/>",
                               "</",
                               "=\"",
                               "\"",
                               "&amp;",
                               "&",
                               "<!--",
                               "-->",
                               "<?",
                               "?>",
                               "'",
                               " ",
                               "\t",
                               "%{1}",
                               "%{",
                               "%d",
                               "%s",
                               "%.3d",
                               "%%",
                               "file='",
                               "' ",
                               "corner='",
                               "xtiled='true' ",
                               "ytiled='true' ",
                               "source='",
                               "dest='",
                               ",",
                               "-",
                               "9999999999",
                               "#",
                               "0x",
                               "<Window>",
                               "<Label text=\"",
                               "&lt;"};

// Applies one to four random edits in place: bit flip, byte overwrite, token insert, deletion,
// self-duplication, truncation, a splice from another seed of the same kind, or a single byte
// insert. `pos` ranges over `0..size`, so inserts can append.
void Mutate(Bytes& b, Rng& rng, const std::vector<const Bytes*>& pool) {
  int ops = 1 + static_cast<int>(rng.Below(4));
  for (int i = 0; i < ops; ++i) {
    size_t pos = rng.Below(b.size() + 1);
    switch (rng.Below(8)) {
      case 0:
        // Flips one random bit of one random byte.
        if (!b.empty()) b[rng.Below(b.size())] ^= static_cast<uint8_t>(1u << rng.Below(8));
        break;
      case 1:
        if (!b.empty()) b[rng.Below(b.size())] = static_cast<uint8_t>(rng.Next());
        break;
      case 2: {
        const char* t = kTokens[rng.Below(sizeof kTokens / sizeof kTokens[0])];
        b.insert(b.begin() + pos, t, t + std::strlen(t));
        break;
      }
      case 3:
        if (!b.empty()) {
          // Deletes 1 to 64 bytes starting at `pos`, clamped to the last byte. For example, size
          // 10 with `pos` 10 gives `pos` 9 and `n` 1.
          size_t n = 1 + rng.Below(std::min<size_t>(64, b.size() - std::min(pos, b.size() - 1)));
          pos = std::min(pos, b.size() - 1);
          b.erase(b.begin() + pos, b.begin() + std::min(b.size(), pos + n));
        }
        break;
      case 4:
        // Duplication stops once the buffer reaches 1 MiB, bounding growth. The slice is first
        // copied out, because inserting a range of `b` into `b` itself would invalidate its
        // iterators.
        if (!b.empty() && b.size() < (1u << 20)) {
          size_t from = rng.Below(b.size());
          size_t n = 1 + rng.Below(std::min<size_t>(256, b.size() - from));
          Bytes copy(b.begin() + from, b.begin() + from + n);
          b.insert(b.begin() + pos, copy.begin(), copy.end());
        }
        break;
      case 5:
        // Truncates to a random length, possibly to empty.
        b.resize(rng.Below(b.size() + 1));
        break;
      case 6:
        // Splices up to 512 bytes from a random seed of the same kind, which mixes structure from
        // other real files.
        if (!pool.empty()) {
          const Bytes& other = *pool[rng.Below(pool.size())];
          if (!other.empty()) {
            size_t from = rng.Below(other.size());
            size_t n = 1 + rng.Below(std::min<size_t>(512, other.size() - from));
            b.insert(b.begin() + pos, other.begin() + from, other.begin() + from + n);
          }
        }
        break;
      default:
        // Inserts a zero byte half of the time, otherwise a random byte.
        b.insert(b.begin() + pos, static_cast<uint8_t>(rng.Below(2) ? 0 : rng.Next()));
        break;
    }
  }
}

// Results are added to a volatile sink so the compiler cannot drop the parser calls as unused.
volatile size_t g_sink;

// Feeds one string to every value parser in turn, so each input exercises all the value syntaxes.
void RunValues(const std::wstring& v) {
  using namespace SkinUI;
  g_sink += static_cast<size_t>(ParseInt(v.c_str())) + ParseColor(v.c_str()) +
            static_cast<size_t>(ParseBool(v.c_str()));
  Rect r = ParseRect(v.c_str());
  Size s = ParseSize(v.c_str());
  g_sink += static_cast<size_t>(r.left) + static_cast<size_t>(r.bottom) + static_cast<size_t>(s.cx);
  ImageDescription d = ParseImageDescription(v);
  g_sink += d.file.size() + d.fade + static_cast<size_t>(d.corner.right);
  g_sink += ParseAttributeList(v).size();
  // The replacement callback sets a text of `id & 7` x's and reports success only for odd ids, so
  // both outcomes are exercised.
  g_sink += ReplaceLanguageTokens(v, [](int id, std::wstring& t) {
              t.assign(static_cast<size_t>(id & 7), L'x');
              return (id & 1) != 0;
            }).size();
  g_sink += FormatSingleInteger(v, 42).size();
}

void RunMarkup(const Bytes& b, int encoding) {
  SkinUI::CXmlMarkup xml;
  if (!xml.LoadFromMem(b.data(), b.size(), encoding)) {
    // On a failed load the error getters still run. The location getter is given 7 as its length,
    // below the 50-character array.
    wchar_t m[100], l[50];
    xml.GetLastErrorMessage(m, 100);
    xml.GetLastErrorLocation(l, 7);
    return;
  }
  // Depth-first over the tree without recursion.
  std::vector<SkinUI::CXmlMarkupNode> stack;
  // The root is pushed only if valid, so an empty document visits nothing.
  if (xml.GetRoot().IsValid()) stack.push_back(xml.GetRoot());
  size_t visited = 0;
  // The 20000-node cap bounds the time spent on huge trees. The sibling is pushed before the
  // child, so the child is popped first.
  while (!stack.empty() && visited < 20000) {
    SkinUI::CXmlMarkupNode n = stack.back();
    stack.pop_back();
    ++visited;
    g_sink += std::wcslen(n.GetName()) + std::wcslen(n.GetValue());
    int count = n.GetAttributeCount();
    for (int i = 0; i < count; ++i) {
      RunValues(n.GetAttributeValue(i));
      wchar_t small[4];
      // A 4-character buffer makes the by-name lookup write into a space shorter than most values.
      n.GetAttributeValue(n.GetAttributeName(i), small, 4);
    }
    if (n.GetSibling().IsValid()) stack.push_back(n.GetSibling());
    if (n.GetChild().IsValid()) stack.push_back(n.GetChild());
  }
}

void RunImage(const Bytes& b, Rng& rng) {
  SkinUI::DecodedImage img;
  // The second flag is chosen at random per input, so both modes of the decoder are fed.
  if (SkinUI::DecodeImage(b.data(), b.size(), rng.Below(2) != 0, 0xFF000000u, img))
    g_sink += img.pixels.size();
}

void RunArchive(const Bytes& b) {
  auto a = SkinUI::C7zArchive::OpenFromMemory(b.data(), b.size());
  if (!a) return;
  // Each listed entry is looked up again by its own name and read into a buffer of its recorded
  // size.
  for (const auto& e : a->Entries()) {
    const auto* found = a->FindEntry(e.name);
    if (found != nullptr) {
      Bytes out(static_cast<size_t>(found->size));
      a->ReadEntry(*found, out.data(), out.size());
    }
  }
  // A lookup of a fixed name also runs, whether or not the archive holds it.
  g_sink += a->FindEntry(L"res/mainWnd/x.png") != nullptr;
}

#ifdef _WIN32
void RunRender(const Bytes& b) {
  std::wstring text = SkinUI::Utf8BytesToUtf16(b.data(), b.size());
  if (text.empty() || text[0] != L'<') return;  // a file name would be looked up
  SkinUI::CWindowManagerUI manager;
  // Only markup that builds is painted, into a 64×48 offscreen image.
  if (!SkinUI::BuildSkin(manager, text, nullptr, nullptr)) return;
  SkinUI::OffscreenImage img;
  SkinUI::RenderOffscreen(manager, 64, 48, img);
}
#endif

enum Kind { kMarkup, kImage, kArchive };

// Sorts by the first four bytes: the PNG signature means an image, the 7z signature an archive,
// anything else markup.
Kind Classify(const Bytes& b) {
  static const uint8_t png[] = {0x89, 'P', 'N', 'G'};
  static const uint8_t sevenZ[] = {'7', 'z', 0xBC, 0xAF};
  if (b.size() >= 4 && std::memcmp(b.data(), png, 4) == 0) return kImage;
  if (b.size() >= 4 && std::memcmp(b.data(), sevenZ, 4) == 0) return kArchive;
  return kMarkup;
}

}  // namespace

int main(int argc, char** argv) {
  // Without a seed path the run exits with status 2, the same code as a run without markup seeds.
  if (argc < 2) {
    std::fprintf(
        stderr, "usage: skin_fuzz SEED_DIR [--iterations N] [--seconds S] [--seed X] [--render]\n");
    return 2;
  }
  // The run ends at whichever limit comes first: 100000 inputs or 10 seconds.
  long long iterations = 100000;
  double seconds = 10;
  uint64_t seed = 0x9E3779B97F4A7C15ull;
  bool render = false;
  std::vector<std::string> paths;
  // An option given as the last argument, missing its value, falls through to `paths` and is
  // treated as a seed path.
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--iterations" && i + 1 < argc)
      iterations = std::atoll(argv[++i]);
    else if (a == "--seconds" && i + 1 < argc)
      seconds = std::atof(argv[++i]);
    else if (a == "--seed" && i + 1 < argc)
      seed = std::strtoull(argv[++i], nullptr, 0) | 1;
    else if (a == "--render")
      render = true;
    else
      paths.push_back(a);
  }
  std::vector<Bytes> seeds[3];
  // Skips anything that is not a regular file, or is over 1 MiB. With an error code, `file_size`
  // returns the all-ones value on failure, so an unreadable size is skipped too. Empty files are
  // dropped.
  auto addSeed = [&](const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec) ||
        std::filesystem::file_size(file, ec) > (1u << 20))
      return;
    std::ifstream in(file, std::ios::binary);
    Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!b.empty()) seeds[Classify(b)].push_back(std::move(b));
  };
  for (const std::string& path : paths) {
    std::error_code ec;
    if (!std::filesystem::is_directory(path, ec)) {
      addSeed(path);
      continue;
    }
    // The `error_code` overloads keep a failing directory walk from throwing; the first error ends
    // the walk of that folder.
    for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) break;
      addSeed(it->path());
    }
  }
  // Markup is the fallback kind, so at least one markup seed is required. Since this check passes
  // only if some path was read, `paths[0]` exists below.
  if (seeds[kMarkup].empty()) {
    std::fprintf(stderr, "skin_fuzz: no markup among the seeds\n");
    return 2;
  }
#ifdef _WIN32
  if (render) {
    SkinUI::CWindowManagerUI::SetArchiveFormat7z(true);
    SkinUI::CWindowManagerUI::SetResourcePath(std::filesystem::path(paths[0]).wstring());
  }
#else
  render = false;
#endif
  // Pointers into `seeds` stay valid because those vectors are not changed after this point.
  std::vector<const Bytes*> pools[3];
  for (int k = 0; k < 3; ++k)
    for (const Bytes& b : seeds[k]) pools[k].push_back(&b);

  Rng rng{seed};
  long long ran = 0, perKind[3] = {0, 0, 0};
  double slowest = 0;
  const auto start = Clock::now();
  while (ran < iterations &&
         std::chrono::duration<double>(Clock::now() - start).count() < seconds) {
    int kind = static_cast<int>(rng.Below(10));
    // Kinds are drawn 6 : 2 : 2 out of 10 as markup, image and archive; a kind without seeds
    // becomes markup.
    kind = kind < 6 ? kMarkup : kind < 8 ? kImage : kArchive;
    if (seeds[kind].empty()) kind = kMarkup;
    // The seed is copied, so mutations never change the pool.
    Bytes input = *pools[kind][rng.Below(pools[kind].size())];
    Mutate(input, rng, pools[kind]);
    const auto t0 = Clock::now();
    switch (kind) {
      case kMarkup: {
        int encoding = static_cast<int>(rng.Below(3));
        RunMarkup(input, encoding);
        std::wstring wide = SkinUI::Utf8BytesToUtf16(input.data(), input.size());
        // Only the first 300 UTF-16 characters go to the value parsers.
        RunValues(wide.substr(0, 300));
#ifdef _WIN32
        // One markup input in four is also built and painted.
        if (render && rng.Below(4) == 0) RunRender(input);
#endif
        break;
      }
      case kImage:
        RunImage(input, rng);
        break;
      default:
        RunArchive(input);
        break;
    }
    // The timing covers the parser calls only, not the mutation.
    double took = std::chrono::duration<double>(Clock::now() - t0).count();
    if (took > slowest) slowest = took;
    ++ran;
    ++perKind[kind];
    if (took > 5.0) {
      std::printf("skin_fuzz: input %lld (kind %d, %zu bytes) took %.2f s: hang\n", ran, kind,
                  input.size(), took);
      return 1;
    }
  }
  // Running again with the printed seed repeats the same input sequence, up to the point where the
  // time limit ends the run.
  std::printf(
      "skin_fuzz: %lld inputs (markup %lld, images %lld, archives %lld) without a crash "
      "or hang; slowest %.1f ms; seed %llu\n",
      ran, perKind[kMarkup], perKind[kImage], perKind[kArchive], slowest * 1000,
      static_cast<unsigned long long>(seed));
  return 0;
}
