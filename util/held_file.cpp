#include "util/held_file.h"

#include <windows.h>

namespace Utils {

HeldFile HeldFile::Open(const std::wstring& path) {
  HeldFile held;
  if (path.empty()) {
    ::SetLastError(ERROR_FILE_NOT_FOUND);
    return held;
  }
  // No FILE_SHARE_WRITE, no FILE_SHARE_DELETE: a writer, a rename or a
  // delete of the file fails with a sharing violation while this is open.
  // FILE_FLAG_OPEN_REPARSE_POINT: a link put in the file's place is not
  // followed to a file somewhere else.
  HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return held;
  held.m_Handle = handle;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
    ::SetLastError(ERROR_ACCESS_DENIED);
    return HeldFile();
  }
  held.m_Path = path;
  return held;
}

bool HeldFile::Rewind() const {
  LARGE_INTEGER zero{};
  return m_Handle && ::SetFilePointerEx(m_Handle, zero, nullptr, FILE_BEGIN);
}

void HeldFile::Release() {
  if (m_Handle) ::CloseHandle(m_Handle);
  m_Handle = nullptr;
  m_Path.clear();
}

}  // namespace Utils
