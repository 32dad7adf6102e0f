/*
 * Opens the package file for writing while denying write and delete sharing, hashes the bytes a
 * resumed file already holds, and reads a file's identity (volume serial, file index, size) from
 * its OS handle. A downloader opens with OpenWriterFile, feeds any kept bytes to HashKeptBytes
 * before appending, and takes IdentityOf on the FILE just before closing it.
 */
#include "download/streamed_digest.h"

#include <windows.h>

#include <io.h>
#include <share.h>

#include <vector>

#include "net/curl_common.h"

namespace download {

Utils::ScopedFile OpenWriterFile(const std::wstring& path, const wchar_t* mode) {
  // An empty path gives a null ScopedFile without touching the file system.
  if (path.empty()) return Utils::ScopedFile();
  // _SH_DENYWR: FILE_SHARE_READ only, so neither writes nor deletes nor
  // renames by anyone else.
  Utils::ScopedFile file(::_wfsopen(path.c_str(), mode, _SH_DENYWR));
  if (file) std::setvbuf(file.Get(), nullptr, _IOFBF, net::kFileBufferBytes);
  return file;
}

bool HashKeptBytes(FILE* file, Utils::Md5& md5) {
  // The flush puts buffered writes on disk, so the read from offset 0 sees every byte written so
  // far.
  if (std::fflush(file) != 0 || _fseeki64(file, 0, SEEK_SET) != 0) return false;
  std::vector<char> block(Utils::kFileMd5BlockBytes);
  size_t got;
  while ((got = std::fread(block.data(), 1, block.size(), file)) > 0) md5.Update(block.data(), got);
  const bool ok = !std::ferror(file);
  // A read followed by a write needs a positioning call in between.
  return _fseeki64(file, 0, SEEK_END) == 0 && ok;
}

FileIdentity IdentityOf(void* handle) {
  FileIdentity identity;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!handle || handle == INVALID_HANDLE_VALUE ||
      !::GetFileInformationByHandle(static_cast<HANDLE>(handle), &info)) {
    return identity;
  }
  identity.volume = info.dwVolumeSerialNumber;
  identity.indexHigh = info.nFileIndexHigh;
  identity.indexLow = info.nFileIndexLow;
  // The two 32-bit halves are joined; for example, high 1 and low 5 give 4294967301.
  identity.size = (static_cast<long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  return identity;
}

FileIdentity IdentityOf(FILE* file) {
  // Flushing first makes the size read through the handle include bytes still in the stdio buffer.
  if (!file || std::fflush(file) != 0) return FileIdentity();
  return IdentityOf(reinterpret_cast<void*>(::_get_osfhandle(_fileno(file))));
}

}  // namespace download
