#pragma once
// A file held open from its check to its use: read access, and a sharing mode
// that lets others only read. While it is held nobody can write, replace,
// rename or delete the file, so what was checked is what is used. Move-only;
// closing the handle releases the file.

#include <string>
#include <utility>

namespace Utils {

class HeldFile {
 public:
  HeldFile() = default;
  ~HeldFile() { Release(); }
  HeldFile(HeldFile&& other) noexcept
      : m_Handle(std::exchange(other.m_Handle, nullptr)), m_Path(std::move(other.m_Path)) {}
  HeldFile& operator=(HeldFile&& other) noexcept {
    if (this != &other) {
      Release();
      m_Handle = std::exchange(other.m_Handle, nullptr);
      m_Path = std::move(other.m_Path);
    }
    return *this;
  }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  // Opens path with GENERIC_READ and FILE_SHARE_READ only. Fails (an empty
  // object, GetLastError set) when the file is missing, a directory, or
  // already open for writing or deleting by anyone.
  static HeldFile Open(const std::wstring& path);

  explicit operator bool() const { return m_Handle != nullptr; }
  // The file's HANDLE (kept as void* so that this header needs no windows.h).
  void* Handle() const { return m_Handle; }
  const std::wstring& Path() const { return m_Path; }
  // Moves the file position back to its start (a digest read it to its end).
  bool Rewind() const;
  // Lets the file go: others may write, rename and delete it again.
  void Release();

 private:
  void* m_Handle = nullptr;  // never INVALID_HANDLE_VALUE
  std::wstring m_Path;
};

}  // namespace Utils
