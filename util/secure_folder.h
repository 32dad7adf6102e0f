#pragma once
// Folders that only administrators (or, for a process without administrator
// rights, the user and administrators) can write: where the installer keeps
// files it will run elevated. Such a folder carries an explicit, protected
// DACL (nothing inherited from its parent) and a trusted owner; a folder found
// in its place with any other owner or DACL, or with a reparse point on its
// path, is never used.

#include <string>
#include <vector>

namespace Utils {

enum class FolderAccess {
  // Owner Administrators. Full control: SYSTEM, Administrators; read and
  // execute: Users.
  Administrators,
  // Owner the process's user. Full control: SYSTEM, Administrators and the
  // process's user; nobody else.
  UserAndAdministrators,
};

enum class FolderVerdict {
  Trusted,       // the owner and the DACL are exactly the expected ones
  Missing,       // nothing of that name
  ReparsePoint,  // the folder or a folder above it is a reparse point
  ForeignOwner,
  ForeignDacl,  // other entries, inherited entries, or not protected
  NotAFolder,
  Unreadable,  // its security cannot be read
};

// "trusted", "reparse point", ... for the log.
const wchar_t* FolderVerdictText(FolderVerdict verdict);

// Whether the process runs with administrator rights (an elevated token).
bool IsProcessElevated();

// Whether path or any folder above it (the drive's root left out) is a
// reparse point (a junction, a symbolic link, a mount point). A component that
// does not exist ends the check there.
bool HasReparsePointOnPath(const std::wstring& path);

// Reads the folder's owner and DACL through a handle that does not follow a
// reparse point, and compares them with access (CheckFolderSecurity). Where
// the system keeps no folder security (SystemKeepsFolderSecurity false), only
// the reparse points and the folder itself are checked.
FolderVerdict CheckProtectedFolder(const std::wstring& path, FolderAccess access);

// The comparison itself, on a security descriptor holding at least the owner
// and the DACL: the owner one of the trusted ones, the DACL present and
// protected, and exactly the entries of access (any order), none inherited.
FolderVerdict CheckFolderSecurity(const void* securityDescriptor, FolderAccess access);

// False under Wine, which neither keeps a folder's owner and protected flag
// nor enforces any of it: there a folder's security cannot be read back.
bool SystemKeepsFolderSecurity();

// Creates root\names[0]\names[1]... one level at a time, each with the
// protected DACL of access, and returns the full path of the last level.
// An existing level is used only when CheckProtectedFolder trusts it; else it
// is removed when that is possible (an empty folder, a junction) and created
// anew, or a fresh name "name.N" is used in its place. root itself must exist
// and have no reparse point on its path. "" when no level can be had (error
// names why, for the log).
std::wstring CreateProtectedFolder(const std::wstring& root, const std::vector<std::wstring>& names,
                                   FolderAccess access, std::wstring* error = nullptr);

// The security descriptor CreateProtectedFolder gives a new folder, in
// self-relative form (for tests that build a folder the same way).
std::vector<unsigned char> ProtectedFolderSecurity(FolderAccess access);

}  // namespace Utils
