// Protected folders: the security descriptor they are given, the comparison
// that decides whether an existing folder is trusted, and, on the file
// system, the refusal of reparse points. Wine keeps neither a folder's owner
// nor its protected flag (nor enforces any ACL), so the comparison is tested
// on descriptors, and the file-system cases check what Wine does keep.

#include "util/secure_folder.h"

#include <windows.h>
// aclapi.h needs windows.h first.
#include <aclapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"
#include "util/scoped_resource.h"

namespace {

using Utils::FolderAccess;
using Utils::FolderVerdict;
using Sid = std::vector<unsigned char>;

// Sized for the largest SID, then trimmed to the length CreateWellKnownSid reports, so two equal
// SIDs compare equal as byte vectors.
Sid WellKnown(WELL_KNOWN_SID_TYPE type) {
  Sid sid(SECURITY_MAX_SID_SIZE);
  DWORD size = static_cast<DWORD>(sid.size());
  EXPECT_TRUE(::CreateWellKnownSid(type, nullptr, sid.data(), &size));
  sid.resize(size);
  return sid;
}

// The current user's SID from the process token. A 512-byte buffer is assumed to hold TOKEN_USER,
// and the SID is copied out because it points into that buffer.
Sid UserSid() {
  Utils::ScopedHandle token;
  EXPECT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.Put()));
  std::vector<unsigned char> buffer(512);
  DWORD size = 0;
  EXPECT_TRUE(::GetTokenInformation(token.Get(), TokenUser, buffer.data(),
                                    static_cast<DWORD>(buffer.size()), &size));
  PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
  const unsigned char* bytes = static_cast<const unsigned char*>(sid);
  return Sid(bytes, bytes + ::GetLengthSid(sid));
}

// A null SID never matches; EqualSid takes a non-const pointer, hence the cast.
bool Same(const Sid& a, PSID b) { return b && ::EqualSid(const_cast<unsigned char*>(a.data()), b); }

// One entry as built by Descriptor and as read back by ReadAces; type defaults to an allow entry,
// so only deny entries name it.
struct Ace {
  Sid sid;
  DWORD mask;
  BYTE flags;
  BYTE type = ACCESS_ALLOWED_ACE_TYPE;
};

// Entries pass down to both files and subfolders; ExpectAces requires exactly these flags, so an
// INHERITED_ACE bit fails it.
constexpr BYTE kInherit = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
constexpr DWORD kReadExecute = FILE_GENERIC_READ | FILE_GENERIC_EXECUTE;

// A self-relative descriptor with the owner and DACL given.
std::vector<unsigned char> Descriptor(const Sid& owner, const std::vector<Ace>& aces,
                                      bool protectedDacl, bool withDacl = true) {
  // A 1024-byte ACL, enough for the few entries built here. Entries are added in the order given,
  // and the checks compare them position by position.
  std::vector<unsigned char> aclBuffer(1024);
  PACL acl = reinterpret_cast<PACL>(aclBuffer.data());
  EXPECT_TRUE(::InitializeAcl(acl, static_cast<DWORD>(aclBuffer.size()), ACL_REVISION));
  for (const Ace& ace : aces) {
    PSID sid = const_cast<unsigned char*>(ace.sid.data());
    if (ace.type == ACCESS_DENIED_ACE_TYPE) {
      EXPECT_TRUE(::AddAccessDeniedAceEx(acl, ACL_REVISION, ace.flags, ace.mask, sid));
    } else {
      EXPECT_TRUE(::AddAccessAllowedAceEx(acl, ACL_REVISION, ace.flags, ace.mask, sid));
    }
  }
  // The absolute descriptor only points at the owner bytes and the ACL buffer; MakeSelfRelativeSD
  // copies both into one block, so the result outlives these locals.
  SECURITY_DESCRIPTOR absolute{};
  ::InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION);
  ::SetSecurityDescriptorOwner(&absolute, const_cast<unsigned char*>(owner.data()), FALSE);
  // Without withDacl the descriptor has no DACL at all, which is the "no DACL" case.
  if (withDacl) ::SetSecurityDescriptorDacl(&absolute, TRUE, acl, FALSE);
  // SE_DACL_PROTECTED keeps a parent's inheritable entries out; without it the "not protected"
  // case is refused.
  if (protectedDacl)
    ::SetSecurityDescriptorControl(&absolute, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
  // The first call, with no buffer, only reports the size needed; the second fills a buffer of
  // that size.
  DWORD size = 0;
  ::MakeSelfRelativeSD(&absolute, nullptr, &size);
  std::vector<unsigned char> relative(size);
  EXPECT_TRUE(::MakeSelfRelativeSD(&absolute, relative.data(), &size));
  return relative;
}

// Each entry is read through the allow-entry layout; a deny entry has the same header, mask and
// SID start, so it reads the same way. A null DACL gives an empty list.
std::vector<Ace> ReadAces(PACL dacl) {
  std::vector<Ace> aces;
  for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
    void* raw = nullptr;
    if (!::GetAce(dacl, i, &raw)) break;
    auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(raw);
    PSID sid = &ace->SidStart;
    const unsigned char* bytes = static_cast<const unsigned char*>(sid);
    aces.push_back({Sid(bytes, bytes + ::GetLengthSid(sid)), ace->Mask, ace->Header.AceFlags,
                    ace->Header.AceType});
  }
  return aces;
}

// The entries each kind of folder must carry, in the order they are written.
std::vector<Ace> ExpectedAces(FolderAccess access) {
  // SYSTEM and Administrators get full access in every kind. The third entry is read and execute
  // for Users in an administrators' folder, and full access for the current user otherwise.
  std::vector<Ace> aces = {{WellKnown(WinLocalSystemSid), FILE_ALL_ACCESS, kInherit},
                           {WellKnown(WinBuiltinAdministratorsSid), FILE_ALL_ACCESS, kInherit}};
  if (access == FolderAccess::Administrators) {
    aces.push_back({WellKnown(WinBuiltinUsersSid), kReadExecute, kInherit});
  } else {
    aces.push_back({UserSid(), FILE_ALL_ACCESS, kInherit});
  }
  return aces;
}

// Checks the count first, then each position: an allow entry with the expected SID and mask, and
// flags exactly kInherit.
void ExpectAces(const std::vector<Ace>& expected, const std::vector<Ace>& actual) {
  ASSERT_EQ(expected.size(), actual.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ACCESS_ALLOWED_ACE_TYPE, actual[i].type);
    EXPECT_EQ(expected[i].sid, actual[i].sid);
    EXPECT_EQ(expected[i].mask, actual[i].mask);
    EXPECT_EQ(kInherit, actual[i].flags);  // inherited by what is below, not inherited itself
  }
}

// ProtectedFolderSecurity must produce the owner, protected flag and entries the comparison
// expects, and CheckFolderSecurity must trust its own output for both kinds.
TEST(SecureFolder, NewFolderSecurityHasATrustedOwnerAndOnlyExplicitProtectedEntries) {
  struct Case {
    const char* name;
    FolderAccess access;
    Sid owner;
  } cases[] = {
      {"administrators", FolderAccess::Administrators, WellKnown(WinBuiltinAdministratorsSid)},
      {"user and administrators", FolderAccess::UserAndAdministrators, UserSid()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<unsigned char> security = Utils::ProtectedFolderSecurity(c.access);
    // An empty vector means the descriptor could not be built.
    ASSERT_FALSE(security.empty());
    PSECURITY_DESCRIPTOR sd = security.data();
    ASSERT_TRUE(::IsValidSecurityDescriptor(sd));
    PSID owner = nullptr;
    BOOL defaulted = TRUE;
    ASSERT_TRUE(::GetSecurityDescriptorOwner(sd, &owner, &defaulted));
    EXPECT_TRUE(Same(c.owner, owner));
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(::GetSecurityDescriptorControl(sd, &control, &revision));
    EXPECT_TRUE(control & SE_DACL_PROTECTED);
    BOOL present = FALSE;
    PACL dacl = nullptr;
    ASSERT_TRUE(::GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted));
    ASSERT_TRUE(present && dacl);
    ExpectAces(ExpectedAces(c.access), ReadAces(dacl));
    EXPECT_EQ(FolderVerdict::Trusted, Utils::CheckFolderSecurity(sd, c.access));
  }
}

// Anything but the exact owner and entries is refused: a folder someone else
// made first (with the parent's inherited entries, a writable entry of their
// own, or an owner of their choosing) is never used.
TEST(SecureFolder, ForeignOwnerOrEntriesAreRefused) {
  const Sid system = WellKnown(WinLocalSystemSid);
  const Sid admins = WellKnown(WinBuiltinAdministratorsSid);
  const Sid users = WellKnown(WinBuiltinUsersSid);
  const Sid everyone = WellKnown(WinWorldSid);
  const Sid authenticated = WellKnown(WinAuthenticatedUserSid);
  // The administrators' entries, which the lambdas copy and change; index 2 is the Users entry.
  const std::vector<Ace> ours = ExpectedAces(FolderAccess::Administrators);
  // Each helper takes its list by value, so ours itself stays unchanged for the other cases.
  auto with = [&](std::vector<Ace> aces, const Ace& extra) {
    aces.push_back(extra);
    return aces;
  };
  auto inherited = [&](std::vector<Ace> aces) {
    aces[2].flags |= INHERITED_ACE;
    return aces;
  };
  auto writableUsers = [&](std::vector<Ace> aces) {
    aces[2].mask = FILE_ALL_ACCESS;
    return aces;
  };
  // Owner SYSTEM is trusted as well as Administrators. An owner of Users or the current user makes
  // an administrators' folder ForeignOwner; any change to the entries, their flags, the protected
  // bit or the DACL's presence makes it ForeignDacl.
  struct Case {
    const char* name;
    std::vector<unsigned char> security;
    FolderAccess access;
    FolderVerdict verdict;
  } cases[] = {
      {"ours", Descriptor(admins, ours, true), FolderAccess::Administrators,
       FolderVerdict::Trusted},
      {"owner SYSTEM", Descriptor(system, ours, true), FolderAccess::Administrators,
       FolderVerdict::Trusted},
      {"owner Users", Descriptor(users, ours, true), FolderAccess::Administrators,
       FolderVerdict::ForeignOwner},
      {"owner the user, administrators' folder", Descriptor(UserSid(), ours, true),
       FolderAccess::Administrators, FolderVerdict::ForeignOwner},
      {"not protected", Descriptor(admins, ours, false), FolderAccess::Administrators,
       FolderVerdict::ForeignDacl},
      {"no DACL", Descriptor(admins, ours, true, false), FolderAccess::Administrators,
       FolderVerdict::ForeignDacl},
      {"empty DACL", Descriptor(admins, {}, true), FolderAccess::Administrators,
       FolderVerdict::ForeignDacl},
      {"an inherited entry", Descriptor(admins, inherited(ours), true),
       FolderAccess::Administrators, FolderVerdict::ForeignDacl},
      {"Users may write", Descriptor(admins, writableUsers(ours), true),
       FolderAccess::Administrators, FolderVerdict::ForeignDacl},
      {"Authenticated Users modify",
       Descriptor(admins, with(ours, {authenticated, FILE_GENERIC_WRITE, kInherit}), true),
       FolderAccess::Administrators, FolderVerdict::ForeignDacl},
      {"an extra deny entry",
       Descriptor(admins, with(ours, {everyone, FILE_WRITE_DATA, kInherit, ACCESS_DENIED_ACE_TYPE}),
                  true),
       FolderAccess::Administrators, FolderVerdict::ForeignDacl},
      {"not inherited below",
       Descriptor(
           admins,
           {{system, FILE_ALL_ACCESS, 0}, {admins, FILE_ALL_ACCESS, 0}, {users, kReadExecute, 0}},
           true),
       FolderAccess::Administrators, FolderVerdict::ForeignDacl},
      {"administrators' folder for the user", Descriptor(admins, ours, true),
       FolderAccess::UserAndAdministrators, FolderVerdict::ForeignDacl},
      {"user's folder",
       Descriptor(UserSid(), ExpectedAces(FolderAccess::UserAndAdministrators), true),
       FolderAccess::UserAndAdministrators, FolderVerdict::Trusted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Compared as texts, so a mismatch prints both verdicts by name.
    EXPECT_EQ(Utils::FolderVerdictText(c.verdict),
              std::wstring(Utils::FolderVerdictText(
                  Utils::CheckFolderSecurity(c.security.data(), c.access))));
  }
}

// CreateProtectedFolder builds each named level under an existing root with protected security,
// returns the full path and leaves why empty on success; a second call reuses the folder with its
// contents.
TEST(SecureFolder, CreatedLevelByLevelWithTheirEntriesAndReused) {
  quillon_test::TempDir temp;
  // The non-ASCII root name carries a wide path through every level.
  const std::wstring root = temp.Path() + L"Program Data Zoë";
  ASSERT_TRUE(::CreateDirectoryW(root.c_str(), nullptr));
  for (FolderAccess access : {FolderAccess::Administrators, FolderAccess::UserAndAdministrators}) {
    const std::wstring top = access == FolderAccess::Administrators ? L"Korvel" : L"Korvel User";
    std::wstring why;
    const std::wstring folder =
        Utils::CreateProtectedFolder(root, {top, L"0123ABCD"}, access, &why);
    ASSERT_EQ(root + L"\\" + top + L"\\0123ABCD", folder) << quillon_test::Utf8(why);
    EXPECT_TRUE(why.empty());
    for (const std::wstring& level : {root + L"\\" + top, folder}) {
      SCOPED_TRACE(quillon_test::Utf8(level));
      // Both the new top level and the leaf must pass the check on disk, not only the leaf.
      EXPECT_EQ(FolderVerdict::Trusted, Utils::CheckProtectedFolder(level, access));
      PSID owner = nullptr;
      PACL dacl = nullptr;
      PSECURITY_DESCRIPTOR sd = nullptr;
      // owner and dacl point into sd, which GetNamedSecurityInfoW allocates; it is freed with
      // LocalFree only after both are used.
      ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
                ::GetNamedSecurityInfoW(level.c_str(), SE_FILE_OBJECT,
                                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                        &owner, nullptr, &dacl, nullptr, &sd));
      // Read back where the system keeps folder security (not under Wine).
      if (Utils::SystemKeepsFolderSecurity()) {
        ExpectAces(ExpectedAces(access), ReadAces(dacl));
        EXPECT_EQ(FolderVerdict::Trusted, Utils::CheckFolderSecurity(sd, access));
      }
      ::LocalFree(sd);
    }
    // A later run finds the same folder and what it holds.
    const std::wstring kept = folder + L"\\__Package_Quillon.exe.resume";
    ASSERT_TRUE(quillon_test::WriteFileBytes(kept, "kept"));
    EXPECT_EQ(folder, Utils::CreateProtectedFolder(root, {top, L"0123ABCD"}, access));
    EXPECT_EQ("kept", quillon_test::ReadFileBytes(kept));
  }
  // A root that does not exist is not created: the call returns an empty path.
  EXPECT_TRUE(
      Utils::CreateProtectedFolder(root + L"\\missing", {L"Korvel"}, FolderAccess::Administrators)
          .empty());
}

// A Unix symbolic link inside the prefix's drive, which Wine reports as a
// reparse point (FSCTL_SET_REPARSE_POINT is not supported by Wine 8).
bool MakeLink(const std::wstring& target, const std::wstring& link) {
  // The link's parent is mapped through UnixPath and its leaf appended in UTF-8, giving the Unix
  // path the ln command creates.
  const size_t slash = link.rfind(L'\\');
  const std::string unixLink = quillon_test::UnixPath(link.substr(0, slash)) + "/" +
                               quillon_test::Utf8(link.substr(slash + 1));
  const std::string unixTarget = quillon_test::UnixPath(target);
  // An empty mapping means the path has no Unix form, and no link is made.
  if (unixLink.empty() || unixTarget.empty()) return false;
  std::wstring command = L"/bin/ln -s \"";
  // Each UTF-8 byte is widened one-for-one into a wide character of the same value, not decoded.
  for (char ch : unixTarget) command += static_cast<wchar_t>(static_cast<unsigned char>(ch));
  command += L"\" \"";
  for (char ch : unixLink) command += static_cast<wchar_t>(static_cast<unsigned char>(ch));
  command += L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  // CreateProcessW may write into the command line, so it gets the string's own buffer rather than
  // a constant.
  if (!::CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
    return false;
  }
  // Wine gives a Unix process no handle to wait on: the link is awaited.
  Utils::ScopedHandle process(info.hProcess);
  Utils::ScopedHandle thread(info.hThread);
  // Polled up to 400 times at 50 ms, about 20 seconds, until the link shows the reparse-point
  // attribute.
  for (int i = 0; i < 400; ++i) {
    const DWORD attributes = ::GetFileAttributesW(link.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      return true;
    }
    ::Sleep(50);
  }
  return false;
}

// A link where a level should be (or above it) is refused and left alone,
// and so is the folder it points to; a fresh name is used instead. An empty
// folder that is not trusted is replaced.
TEST(SecureFolder, ReparsePointsOnThePathAreRefusedAndLeftAlone) {
  quillon_test::TempDir temp;
  const std::wstring root = temp.Path() + L"root";
  const std::wstring elsewhere = temp.Path() + L"elsewhere";
  ASSERT_TRUE(::CreateDirectoryW(root.c_str(), nullptr));
  ASSERT_TRUE(::CreateDirectoryW(elsewhere.c_str(), nullptr));
  ASSERT_TRUE(quillon_test::WriteFileBytes(elsewhere + L"\\planted.exe", "planted"));
  const FolderAccess access = FolderAccess::Administrators;

  // The leaf is a link.
  ASSERT_TRUE(::CreateDirectoryW((root + L"\\Korvel").c_str(), nullptr));
  // The leaf level itself is a link to elsewhere, under a real first level.
  ASSERT_TRUE(MakeLink(elsewhere, root + L"\\Korvel\\Staging"));
  EXPECT_EQ(FolderVerdict::ReparsePoint,
            Utils::CheckProtectedFolder(root + L"\\Korvel\\Staging", access));
  // A folder created by someone else (no protected DACL; under Wine an
  // empty one is simply replaced by ours).
  std::wstring why;
  // The link is skipped rather than followed: the leaf gets the suffix .1, and why names the
  // reparse point.
  std::wstring folder = Utils::CreateProtectedFolder(root, {L"Korvel", L"Staging"}, access, &why);
  EXPECT_EQ(root + L"\\Korvel\\Staging.1", folder) << quillon_test::Utf8(why);
  EXPECT_NE(std::wstring::npos, why.find(L"reparse point"));

  // A link above the level.
  ASSERT_TRUE(MakeLink(elsewhere, root + L"\\Vendor"));
  // The link is the first level here, so the path check must find it above the leaf.
  EXPECT_TRUE(Utils::HasReparsePointOnPath(root + L"\\Vendor\\Staging"));
  EXPECT_EQ(FolderVerdict::ReparsePoint,
            Utils::CheckProtectedFolder(root + L"\\Vendor\\Staging", access));
  // With the link at the top level, that level is the one renamed: Vendor.1 holds a new Staging.
  folder = Utils::CreateProtectedFolder(root, {L"Vendor", L"Staging"}, access);
  EXPECT_EQ(root + L"\\Vendor.1\\Staging", folder);
  // A root that is itself a link is refused outright, with an empty result, rather than renamed.
  EXPECT_TRUE(Utils::CreateProtectedFolder(root + L"\\Vendor", {L"Staging"}, access).empty());

  // What the links point to is untouched, and nothing was created there.
  EXPECT_EQ("planted", quillon_test::ReadFileBytes(elsewhere + L"\\planted.exe"));
  // No Staging was made through either link in the folder they point to.
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW((elsewhere + L"\\Staging").c_str()));
  // The folder finally returned has no link anywhere on its path.
  EXPECT_FALSE(Utils::HasReparsePointOnPath(folder));
}

}  // namespace
