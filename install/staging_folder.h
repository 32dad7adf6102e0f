#pragma once
// Where the installer keeps what it runs elevated: the downloaded package
// (with its side files and resume record) and the copy of the old
// installation's uninstaller. Not the install folder, which a user may be
// able to write (a folder on a second drive, a folder read from HKCU), and
// not %TEMP%, which every process of the user can write: a folder that the
// installer creates itself and that only administrators can write (see
// util/secure_folder.h).
//
// With administrator rights: %ProgramData%\KorvelStaging\<id>. Without them
// (a build whose manifest does not ask for them): the same below
// %LOCALAPPDATA%, writable by the user and administrators only; the package
// then runs with the user's rights anyway. <id> is derived from the
// install folder: a later run for the same folder finds what an earlier one
// kept to resume, and two installations into different folders never share a
// file.

#include <string>

#include "util/secure_folder.h"

namespace install {

// The folder for an installation into installFolder as it is expected to be
// (no check, nothing created); "" when the root folder is unknown.
std::wstring ExpectedStagingFolder(const std::wstring& installFolder);

// Creates or checks the folder and returns its path, which may differ from
// ExpectedStagingFolder (a fresh name, when something untrusted stands in the
// way); "" when no protected folder can be had. Logs where, and why when a
// folder was refused. Any thread.
std::wstring PrepareStagingFolder(const std::wstring& installFolder);

// Removes the folder when nothing is left in it (a kept download stays).
void RemoveStagingFolderIfEmpty(const std::wstring& folder);

// The access rule of this process's staging folder.
Utils::FolderAccess StagingAccess();

}  // namespace install
