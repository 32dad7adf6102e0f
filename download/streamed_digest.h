#pragma once
// The MD5 of a package computed while its bytes are written, so that after
// the last byte only the signature check has to read the file.
//
// Soundness rests on who can change the file between the hashed write and
// the verifier's held open (util/held_file.h): the writer opens the file
// denying write and delete sharing (OpenWriterFile), so nobody else can
// change, rename or delete it while the bytes go in; the identity taken just
// before the writer closes (volume, file index, size) must still be the
// file's when the verifier holds it, or the digest is not trusted. What is
// left is the moment between the writer's close and the held open, in the
// installer's own staging folder.

#include <cstdio>
#include <string>

#include "util/md5.h"
#include "util/scoped_resource.h"

namespace download {

struct FileIdentity {
  unsigned long volume = 0;
  unsigned long indexHigh = 0;
  unsigned long indexLow = 0;
  long long size = -1;  // -1: no identity

  bool operator==(const FileIdentity& other) const {
    return size >= 0 && volume == other.volume && indexHigh == other.indexHigh &&
           indexLow == other.indexLow && size == other.size;
  }
  bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};

// What a downloader hands the verifier with the file it wrote.
struct StreamedDigest {
  std::string md5;        // 32 lower-case hex digits; "": could not be computed
  FileIdentity identity;  // of the file the bytes went into, before it was closed
};

// _wfopen with a large stdio buffer whose handle lets others only read: no
// writer, rename or delete gets in while it is open. Null on failure.
Utils::ScopedFile OpenWriterFile(const std::wstring& path, const wchar_t* mode);

// Hashes the bytes already in an open file (opened for reading too, "ab+")
// into md5 and leaves the position at the end. False when they cannot be
// read.
bool HashKeptBytes(FILE* file, Utils::Md5& md5);

// Flushes the file and reads its identity; size -1 when either fails.
FileIdentity IdentityOf(FILE* file);
// The identity of an open file handle (a HANDLE as void*).
FileIdentity IdentityOf(void* handle);

}  // namespace download
