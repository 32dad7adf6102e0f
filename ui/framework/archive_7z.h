#pragma once
// Reader of 7z skin archives on the LZMA SDK's decoder. The whole archive is
// decompressed when it is opened; lookups are then memory copies.
// Needs no Windows call. An archive object is used by one thread at a time
// (the UI thread, once a worker that opened it has handed it over).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace SkinUI {

class C7zArchive {
 public:
  struct Entry {
    std::wstring name;  // as stored, "\" separators
    size_t nameLength;  // in 16-bit units, terminator included
    uint32_t index;     // the entry's index in the archive
    uint64_t size;      // uncompressed size
    std::vector<uint8_t> bytes;
  };

  // Null when the database cannot be read.
  static std::unique_ptr<C7zArchive> OpenFromMemory(const uint8_t* bytes, size_t size);
  // The same, for a decode on a worker: stopped is asked between reads of
  // the packed data (any thread), and once it answers true the decode ends
  // and gives null, as if nothing had been opened.
  static std::unique_ptr<C7zArchive> OpenFromMemory(const uint8_t* bytes, size_t size,
                                                    const std::function<bool()>& stopped);
  // Null only when the file cannot be read; a file that is not an archive
  // gives an archive without entries.
  static std::unique_ptr<C7zArchive> OpenFromFile(const std::wstring& path);

  // "/" and "\" are the same separator; letters compare ignoring case.
  const Entry* FindEntry(const std::wstring& name) const;
  bool ReadEntry(const Entry& entry, uint8_t* buffer, size_t size) const;
  const std::vector<Entry>& Entries() const { return m_Entries; }

 private:
  bool Decode(const uint8_t* bytes, size_t size, const std::function<bool()>* stopped);
  std::vector<Entry> m_Entries;
};

// Case folding used by the lookup (simple per-unit upper case).
bool EqualNoCase(const std::wstring& a, const std::wstring& b);

}  // namespace SkinUI
