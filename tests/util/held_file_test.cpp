// A held file: while it is held, nobody can write, replace, rename or delete
// it, and everybody can still read it; released, all of that works again.

#include "util/held_file.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"
#include "util/scoped_resource.h"

namespace {

DWORD OpenError(const std::wstring& path, DWORD access, DWORD share) {
  Utils::ScopedHandle file(
      ::CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr));
  return file ? ERROR_SUCCESS : ::GetLastError();
}

TEST(HeldFile, DeniesWritingReplacingRenamingAndDeletingUntilReleased) {
  quillon_test::TempDir temp;
  const std::wstring path = temp.Path() + L"包 Zoë.exe";
  const std::wstring other = temp.Path() + L"other.exe";
  ASSERT_TRUE(quillon_test::WriteFileBytes(path, "verified"));
  ASSERT_TRUE(quillon_test::WriteFileBytes(other, "planted"));

  Utils::HeldFile held = Utils::HeldFile::Open(path);
  ASSERT_TRUE(held);
  EXPECT_EQ(path, held.Path());
  const DWORD all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), OpenError(path, GENERIC_WRITE, all));
  EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), OpenError(path, DELETE, all));
  EXPECT_FALSE(::DeleteFileW(path.c_str()));
  EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), ::GetLastError());
  EXPECT_FALSE(::MoveFileExW(path.c_str(), (path + L".moved").c_str(), 0));
  EXPECT_FALSE(::MoveFileExW(other.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), OpenError(path, GENERIC_READ, FILE_SHARE_READ));
  EXPECT_EQ("verified", quillon_test::ReadFileBytes(path));

  // Moved, it stays held.
  Utils::HeldFile moved = std::move(held);
  EXPECT_FALSE(held);
  EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), OpenError(path, GENERIC_WRITE, all));
  moved.Release();
  EXPECT_FALSE(moved);
  EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), OpenError(path, GENERIC_WRITE, all));
  EXPECT_TRUE(::DeleteFileW(path.c_str()));
}

TEST(HeldFile, RefusesWhatCannotBeHeld) {
  quillon_test::TempDir temp;
  const std::wstring path = temp.Path() + L"package.exe";
  ASSERT_TRUE(quillon_test::WriteFileBytes(path, "bytes"));
  // Someone writes it: it cannot be held, so it is not what gets checked.
  {
    Utils::ScopedHandle writer(::CreateFileW(path.c_str(), GENERIC_WRITE,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                             OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(writer);
    EXPECT_FALSE(Utils::HeldFile::Open(path));
  }
  EXPECT_TRUE(Utils::HeldFile::Open(path));
  EXPECT_FALSE(Utils::HeldFile::Open(temp.Path() + L"missing.exe"));
  EXPECT_FALSE(Utils::HeldFile::Open(temp.Path()));  // a folder
  EXPECT_FALSE(Utils::HeldFile::Open(L""));
}

}  // namespace
