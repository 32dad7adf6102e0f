/*
 * Decodes a whole 7z archive held in memory into a list of named entries that keep their own
 * bytes, using the 7-Zip C library through a seek stream over the buffer. Decode walks the files
 * in order and extracts each one through a single output buffer, which the library reuses for
 * files in the same solid block. Each file's bytes are copied out of that buffer. Names are stored
 * with backslashes, and FindEntry matches them without regard to case. An optional stop callback
 * is polled on every stream read so a decode can be abandoned.
 */
#include "ui/framework/archive_7z.h"

#include <cstdio>
#include <cstring>
#include <cwctype>

#ifdef _WIN32
#include <windows.h>
#endif

extern "C" {
#include "7z.h"
#include "7zAlloc.h"
#include "7zCrc.h"
}

namespace SkinUI {
namespace {

// One solid block is decompressed whole; a block claiming more than this is
// refused instead of being allocated (skins are well under a megabyte).
constexpr uint64_t kMaxBlockSize = 64ull * 1024 * 1024;
// Size of the read-ahead buffer in the adaptor that sits between the library and MemRead.
constexpr size_t kLookBufferSize = 1 << 16;

// The library calls through vt, and MemRead and MemSeek recover this struct from it. The bytes are
// borrowed, so they must outlive Decode.
struct MemoryInStream {
  ISeekInStream vt;
  const uint8_t* data;
  size_t size;
  size_t pos;
  const std::function<bool()>* stopped;  // may be null
};

SRes MemRead(ISeekInStreamPtr pp, void* buf, size_t* size) {
  MemoryInStream* p = Z7_CONTAINER_FROM_VTBL(pp, MemoryInStream, vt);
  // A stop request fails the read. The library's open or extract then returns an error, which ends
  // Decode.
  if (p->stopped && (*p->stopped)()) {
    *size = 0;
    return SZ_ERROR_READ;
  }
  size_t left = p->size - p->pos;
  // Reads are clipped at the end of the buffer. A read at the very end returns SZ_OK with *size
  // set to 0.
  if (*size > left) *size = left;
  if (*size) std::memcpy(buf, p->data + p->pos, *size);
  p->pos += *size;
  return SZ_OK;
}

SRes MemSeek(ISeekInStreamPtr pp, Int64* pos, ESzSeek origin) {
  MemoryInStream* p = Z7_CONTAINER_FROM_VTBL(pp, MemoryInStream, vt);
  Int64 base = origin == SZ_SEEK_SET   ? 0
               : origin == SZ_SEEK_CUR ? static_cast<Int64>(p->pos)
                                       : static_cast<Int64>(p->size);
  Int64 target = base + *pos;
  // A seek before the start or past the end is refused. Seeking to exactly the end is allowed.
  if (target < 0 || static_cast<uint64_t>(target) > p->size) return SZ_ERROR_READ;
  p->pos = static_cast<size_t>(target);
  *pos = target;
  return SZ_OK;
}

const ISzAlloc kAlloc = {SzAlloc, SzFree};
const ISzAlloc kAllocTemp = {SzAllocTemp, SzFreeTemp};

// Once per process, whichever thread decodes first.
void EnsureCrcTable() {
  // The function-local static initialises the library's CRC table exactly once and is thread-safe.
  static const bool ready = (CrcGenerateTable(), true);
  (void)ready;
}

// CharUpperW treats a pointer-sized value whose high word is zero as one character and returns
// that character upper-cased.
wchar_t FoldCase(wchar_t c) {
#ifdef _WIN32
  // The system's locale-aware upper case of one unit.
  return static_cast<wchar_t>(reinterpret_cast<uintptr_t>(
      ::CharUpperW(reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(static_cast<uint16_t>(c))))));
#else
  return static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
#endif
}

}  // namespace

bool EqualNoCase(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Units that are already equal skip the fold. The comparison goes unit by unit, which is why
    // the lengths are checked first.
    if (a[i] != b[i] && FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

bool C7zArchive::Decode(const uint8_t* bytes, size_t size, const std::function<bool()>* stopped) {
  EnsureCrcTable();
  MemoryInStream mem{{MemRead, MemSeek}, bytes, size, 0, stopped};
  CLookToRead2 look;
  LookToRead2_CreateVTable(&look, False);
  std::vector<Byte> lookBuffer(kLookBufferSize);
  look.buf = lookBuffer.data();
  look.bufSize = lookBuffer.size();
  look.realStream = &mem.vt;
  LookToRead2_INIT(&look);

  CSzArEx db;
  SzArEx_Init(&db);
  // When the open fails, nothing is listed and Decode returns false. db is freed on both paths.
  if (SzArEx_Open(&db, &look.vt, &kAlloc, &kAllocTemp) != SZ_OK) {
    SzArEx_Free(&db, &kAlloc);
    return false;
  }
  // No block has been decoded yet, so the first extract decodes one. Later files in the same block
  // reuse outBuffer.
  UInt32 blockIndex = 0xFFFFFFFF;
  Byte* outBuffer = nullptr;
  size_t outBufferSize = 0;
  std::vector<UInt16> name;
  for (UInt32 i = 0; i < db.NumFiles; ++i) {
    if (SzArEx_IsDir(&db, i)) continue;
    UInt32 folder = db.FileToFolder[i];
    // A file whose block is larger than kMaxBlockSize ends the walk. That file and every later one
    // stay unlisted, and Decode still returns true.
    if (folder != static_cast<UInt32>(-1) &&
        SzAr_GetFolderUnpackSize(&db.db, folder) > kMaxBlockSize)
      break;
    // The library's length counts the terminating zero, hence the minus one below.
    size_t nameLength = SzArEx_GetFileNameUtf16(&db, i, nullptr);
    name.assign(nameLength + 1, 0);
    SzArEx_GetFileNameUtf16(&db, i, name.data());
    size_t offset = 0, processed = 0;
    if (SzArEx_Extract(&db, &look.vt, i, &blockIndex, &outBuffer, &outBufferSize, &offset,
                       &processed, &kAlloc, &kAllocTemp) != SZ_OK)
      break;  // entries listed so far stay usable
    Entry e;
    e.name.assign(name.begin(), name.begin() + (nameLength ? nameLength - 1 : 0));
    for (wchar_t& c : e.name)
      if (c == L'/') c = L'\\';  // archivers on other systems store "/"
    // nameLength includes the terminator, and FindEntry compares against that value.
    e.nameLength = e.name.size() + 1;
    e.index = i;
    e.size = processed;
    // offset places this file inside the decoded block. Copying out its processed bytes means
    // entries do not share the block buffer.
    e.bytes.assign(outBuffer + offset, outBuffer + offset + processed);
    m_Entries.push_back(std::move(e));
  }
  // The block buffer is freed once, after the loop, including when the loop broke early.
  ISzAlloc_Free(&kAlloc, outBuffer);
  SzArEx_Free(&db, &kAlloc);
  return true;
}

std::unique_ptr<C7zArchive> C7zArchive::OpenFromMemory(const uint8_t* bytes, size_t size) {
  // A stop callback that never fires.
  return OpenFromMemory(bytes, size, [] { return false; });
}

std::unique_ptr<C7zArchive> C7zArchive::OpenFromMemory(const uint8_t* bytes, size_t size,
                                                       const std::function<bool()>& stopped) {
  std::unique_ptr<C7zArchive> archive(new C7zArchive);
  // A stop that cut decoding short is still caught by the final stopped() call, even when Decode
  // returned true with a partial list.
  if (bytes == nullptr || !archive->Decode(bytes, size, &stopped) || stopped()) return nullptr;
  return archive;
}

namespace {

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using OwnedFile = std::unique_ptr<FILE, FileCloser>;

// The file opened for reading by its wide name; null when it cannot be.
OwnedFile OpenForReading(const std::wstring& path) {
#ifdef _WIN32
  // _wfopen takes the wide path directly.
  return OwnedFile(_wfopen(path.c_str(), L"rb"));
#else
  // Native builds of the skin tools: file names are UTF-8 bytes there, and
  // wchar_t holds one code point (a cut to char would open another file).
  std::string utf8;
  for (wchar_t c : path) {
    const uint32_t u = static_cast<uint32_t>(c);
    // Each wchar_t is encoded as one code point, in 1 to 4 bytes by range. For example, U+00E9
    // becomes C3 A9.
    if (u < 0x80) {
      utf8 += static_cast<char>(u);
    } else if (u < 0x800) {
      utf8 += static_cast<char>(0xC0 | (u >> 6));
      utf8 += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
      utf8 += static_cast<char>(0xE0 | (u >> 12));
      utf8 += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      utf8 += static_cast<char>(0xF0 | (u >> 18));
      utf8 += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
      utf8 += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return OwnedFile(std::fopen(utf8.c_str(), "rb"));
#endif
}

}  // namespace

std::unique_ptr<C7zArchive> C7zArchive::OpenFromFile(const std::wstring& path) {
  const OwnedFile f = OpenForReading(path);
  if (!f) return nullptr;
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  size_t n;
  // The whole file is read into memory in 64 KiB chunks, because Decode works on one contiguous
  // buffer.
  while ((n = std::fread(chunk, 1, sizeof chunk, f.get())) > 0)
    bytes.insert(bytes.end(), chunk, chunk + n);
  // A read error gives null.
  if (std::ferror(f.get()) != 0) return nullptr;
  std::unique_ptr<C7zArchive> archive(new C7zArchive);
  // The archive is returned whatever Decode reports, so a file that cannot be opened as 7z yields
  // an archive with no entries.
  archive->Decode(bytes.data(), bytes.size(), nullptr);
  return archive;
}

const C7zArchive::Entry* C7zArchive::FindEntry(const std::wstring& request) const {
  std::wstring name = request;
  // A request may use either slash, since Decode stores names with backslashes.
  for (wchar_t& c : name)
    if (c == L'/') c = L'\\';
  for (const Entry& e : m_Entries) {
    // The length test rejects mismatches cheaply before the case-folding compare.
    if (e.nameLength == name.size() + 1 && EqualNoCase(e.name, name)) return &e;
  }
  return nullptr;
}

bool C7zArchive::ReadEntry(const Entry& entry, uint8_t* buffer, size_t size) const {
  // The buffer must hold the whole entry. A larger buffer is accepted, and its tail is left
  // untouched.
  if (buffer == nullptr || size < entry.bytes.size()) return false;
  // The copy is skipped for an empty entry, whose data() may be null.
  if (!entry.bytes.empty()) std::memcpy(buffer, entry.bytes.data(), entry.bytes.size());
  return true;
}

}  // namespace SkinUI
