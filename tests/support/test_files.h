#pragma once
// Whole-file reads and writes for tests, by wide path.

#include <string>

namespace quillon_test {

// "" when the file cannot be read.
std::string ReadFileBytes(const std::wstring& path);

// Replaces the file's content; false when it cannot be written completely.
bool WriteFileBytes(const std::wstring& path, const std::string& bytes);

// The Unix path of a file as Wine maps it (for the loopback server, which
// reads files by their Unix path); "" outside Wine.
std::string UnixPath(const std::wstring& path);

}  // namespace quillon_test
