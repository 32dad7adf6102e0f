#include "util/secure_folder.h"

#include <windows.h>
// aclapi.h needs windows.h first.
#include <aclapi.h>

#include <memory>

#include "util/scoped_resource.h"

namespace Utils {

namespace {

// How many fresh names ("name.1" ...) a level tries after its own.
constexpr int kFreshNames = 8;

using Sid = std::vector<unsigned char>;

Sid WellKnownSid(WELL_KNOWN_SID_TYPE type) {
  Sid sid(SECURITY_MAX_SID_SIZE);
  DWORD size = static_cast<DWORD>(sid.size());
  if (!::CreateWellKnownSid(type, nullptr, sid.data(), &size)) return Sid();
  sid.resize(size);
  return sid;
}

// The SID of the process's user; empty when the token cannot be read.
Sid ProcessUserSid() {
  ScopedHandle token;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.Put())) return Sid();
  DWORD size = 0;
  ::GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &size);
  if (size == 0) return Sid();
  std::vector<unsigned char> buffer(size);
  if (!::GetTokenInformation(token.Get(), TokenUser, buffer.data(), size, &size)) return Sid();
  PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
  if (!::IsValidSid(sid)) return Sid();
  const unsigned char* bytes = static_cast<const unsigned char*>(sid);
  return Sid(bytes, bytes + ::GetLengthSid(sid));
}

struct Entry {
  Sid sid;
  DWORD mask;
};

// What a protected folder of that kind carries: its owner (first of owners)
// and every entry of its DACL, each inherited by files and folders below.
struct Policy {
  std::vector<Sid> owners;  // acceptable owners; the first is given to a new folder
  std::vector<Entry> entries;
  bool complete = false;  // every SID could be built
};

constexpr DWORD kInherit = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
constexpr DWORD kReadExecute = FILE_GENERIC_READ | FILE_GENERIC_EXECUTE;

Policy PolicyFor(FolderAccess access) {
  Policy policy;
  const Sid system = WellKnownSid(WinLocalSystemSid);
  const Sid administrators = WellKnownSid(WinBuiltinAdministratorsSid);
  policy.entries = {{system, FILE_ALL_ACCESS}, {administrators, FILE_ALL_ACCESS}};
  if (access == FolderAccess::Administrators) {
    const Sid users = WellKnownSid(WinBuiltinUsersSid);
    policy.owners = {administrators, system};
    policy.entries.push_back({users, kReadExecute});
  } else {
    const Sid user = ProcessUserSid();
    policy.owners = {user, administrators, system};
    policy.entries.push_back({user, FILE_ALL_ACCESS});
  }
  policy.complete = true;
  for (const Sid& sid : policy.owners) policy.complete = policy.complete && !sid.empty();
  for (const Entry& entry : policy.entries) policy.complete = policy.complete && !entry.sid.empty();
  return policy;
}

bool SameSid(const Sid& expected, PSID actual) {
  return actual && ::IsValidSid(actual) && !expected.empty() &&
         ::EqualSid(const_cast<unsigned char*>(expected.data()), actual);
}

std::wstring WithoutTrailingSlash(std::wstring path) {
  while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  return path;
}

struct LocalFreer {
  void operator()(void* p) const { ::LocalFree(p); }
};

// True when the folder was created with the policy's security.
bool CreateFolder(const std::wstring& path, FolderAccess access) {
  std::vector<unsigned char> security = ProtectedFolderSecurity(access);
  if (security.empty()) return false;
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), security.data(), FALSE};
  return ::CreateDirectoryW(path.c_str(), &attributes) != 0;
}

}  // namespace

const wchar_t* FolderVerdictText(FolderVerdict verdict) {
  switch (verdict) {
    case FolderVerdict::Trusted:
      return L"trusted";
    case FolderVerdict::Missing:
      return L"missing";
    case FolderVerdict::ReparsePoint:
      return L"reparse point";
    case FolderVerdict::ForeignOwner:
      return L"foreign owner";
    case FolderVerdict::ForeignDacl:
      return L"foreign DACL";
    case FolderVerdict::NotAFolder:
      return L"not a folder";
    case FolderVerdict::Unreadable:
      break;
  }
  return L"security unreadable";
}

bool SystemKeepsFolderSecurity() {
  // Wine neither keeps a folder's owner nor its protected flag, nor the DACL
  // beyond the life of its handles; it enforces none of them either.
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return !(ntdll && ::GetProcAddress(ntdll, "wine_get_version"));
}

bool IsProcessElevated() {
  ScopedHandle token;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.Put())) return false;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  if (!::GetTokenInformation(token.Get(), TokenElevation, &elevation, sizeof(elevation), &size)) {
    return false;
  }
  return elevation.TokenIsElevated != 0;
}

bool HasReparsePointOnPath(const std::wstring& path) {
  const std::wstring full = WithoutTrailingSlash(path);
  // "C:\" and "\\server\share\" are where the walk begins.
  size_t from = 0;
  if (full.compare(0, 2, L"\\\\") == 0) {
    from = full.find(L'\\', 2);
    if (from != std::wstring::npos) from = full.find(L'\\', from + 1);
  } else {
    from = full.find(L'\\');
  }
  while (from != std::wstring::npos && from < full.size()) {
    const size_t next = full.find_first_of(L"\\/", from + 1);
    const std::wstring prefix = full.substr(0, next);
    if (prefix.size() > from + 1) {
      const DWORD attributes = ::GetFileAttributesW(prefix.c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES) return false;
      if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return true;
    }
    from = next;
  }
  return false;
}

std::vector<unsigned char> ProtectedFolderSecurity(FolderAccess access) {
  const Policy policy = PolicyFor(access);
  if (!policy.complete) return {};
  DWORD aclSize = sizeof(ACL);
  for (const Entry& entry : policy.entries) {
    aclSize += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + static_cast<DWORD>(entry.sid.size());
  }
  std::vector<unsigned char> aclBuffer(aclSize);
  PACL acl = reinterpret_cast<PACL>(aclBuffer.data());
  if (!::InitializeAcl(acl, aclSize, ACL_REVISION)) return {};
  for (const Entry& entry : policy.entries) {
    if (!::AddAccessAllowedAceEx(acl, ACL_REVISION, kInherit, entry.mask,
                                 const_cast<unsigned char*>(entry.sid.data()))) {
      return {};
    }
  }
  SECURITY_DESCRIPTOR absolute{};
  Sid owner = policy.owners.front();
  if (!::InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION) ||
      !::SetSecurityDescriptorOwner(&absolute, owner.data(), FALSE) ||
      !::SetSecurityDescriptorDacl(&absolute, TRUE, acl, FALSE) ||
      // Protected: the parent's inheritable entries are not added.
      !::SetSecurityDescriptorControl(&absolute, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
    return {};
  }
  DWORD size = 0;
  ::MakeSelfRelativeSD(&absolute, nullptr, &size);
  if (size == 0) return {};
  std::vector<unsigned char> relative(size);
  if (!::MakeSelfRelativeSD(&absolute, relative.data(), &size)) return {};
  return relative;
}

FolderVerdict CheckProtectedFolder(const std::wstring& path, FolderAccess access) {
  const std::wstring folder = WithoutTrailingSlash(path);
  if (HasReparsePointOnPath(folder)) return FolderVerdict::ReparsePoint;
  // The handle does not follow a reparse point: what is read is the folder
  // whose attributes are checked below, not a link's target.
  ScopedHandle handle(
      ::CreateFileW(folder.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle) {
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
               ? FolderVerdict::Missing
               : FolderVerdict::Unreadable;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle.Get(), &info)) return FolderVerdict::Unreadable;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return FolderVerdict::ReparsePoint;
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return FolderVerdict::NotAFolder;

  if (!SystemKeepsFolderSecurity()) return FolderVerdict::Trusted;
  PSECURITY_DESCRIPTOR raw = nullptr;
  if (::GetSecurityInfo(handle.Get(), SE_FILE_OBJECT,
                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr, nullptr,
                        nullptr, nullptr, &raw) != ERROR_SUCCESS) {
    return FolderVerdict::Unreadable;
  }
  std::unique_ptr<void, LocalFreer> security(raw);
  return CheckFolderSecurity(raw, access);
}

FolderVerdict CheckFolderSecurity(const void* descriptor, FolderAccess access) {
  PSECURITY_DESCRIPTOR raw = const_cast<void*>(descriptor);
  if (!raw || !::IsValidSecurityDescriptor(raw)) return FolderVerdict::Unreadable;
  const Policy policy = PolicyFor(access);
  if (!policy.complete) return FolderVerdict::Unreadable;

  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  if (!::GetSecurityDescriptorOwner(raw, &owner, &defaulted)) return FolderVerdict::Unreadable;
  bool ownerTrusted = false;
  for (const Sid& sid : policy.owners) ownerTrusted = ownerTrusted || SameSid(sid, owner);
  if (!ownerTrusted) return FolderVerdict::ForeignOwner;

  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (!::GetSecurityDescriptorControl(raw, &control, &revision)) return FolderVerdict::Unreadable;
  BOOL present = FALSE;
  PACL dacl = nullptr;
  if (!::GetSecurityDescriptorDacl(raw, &present, &dacl, &defaulted)) {
    return FolderVerdict::Unreadable;
  }
  // No DACL at all (or a null one) grants everyone everything.
  if (!present || !dacl || !(control & SE_DACL_PROTECTED)) return FolderVerdict::ForeignDacl;
  ACL_SIZE_INFORMATION sizes{};
  if (!::GetAclInformation(dacl, &sizes, sizeof(sizes), AclSizeInformation)) {
    return FolderVerdict::Unreadable;
  }
  if (sizes.AceCount != policy.entries.size()) return FolderVerdict::ForeignDacl;
  // Every entry exactly once, in any order; nothing inherited, nothing denied
  // or audited, no other rights.
  std::vector<bool> matched(policy.entries.size(), false);
  for (DWORD i = 0; i < sizes.AceCount; ++i) {
    void* rawAce = nullptr;
    if (!::GetAce(dacl, i, &rawAce)) return FolderVerdict::Unreadable;
    const ACE_HEADER* header = static_cast<const ACE_HEADER*>(rawAce);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERITED_ACE) ||
        (header->AceFlags & VALID_INHERIT_FLAGS) != kInherit) {
      return FolderVerdict::ForeignDacl;
    }
    ACCESS_ALLOWED_ACE* ace = static_cast<ACCESS_ALLOWED_ACE*>(rawAce);
    PSID sid = &ace->SidStart;
    bool found = false;
    for (size_t e = 0; e < policy.entries.size() && !found; ++e) {
      if (!matched[e] && policy.entries[e].mask == ace->Mask &&
          SameSid(policy.entries[e].sid, sid)) {
        matched[e] = found = true;
      }
    }
    if (!found) return FolderVerdict::ForeignDacl;
  }
  return FolderVerdict::Trusted;
}

std::wstring CreateProtectedFolder(const std::wstring& root, const std::vector<std::wstring>& names,
                                   FolderAccess access, std::wstring* error) {
  auto fail = [error](const std::wstring& why) {
    if (error) *error = why;
    return std::wstring();
  };
  std::wstring path = WithoutTrailingSlash(root);
  if (path.empty()) return fail(L"no root folder");
  const DWORD rootAttributes = ::GetFileAttributesW(path.c_str());
  if (rootAttributes == INVALID_FILE_ATTRIBUTES || !(rootAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return fail(L"root folder missing: " + path);
  }
  if (HasReparsePointOnPath(path)) return fail(L"reparse point on the root's path: " + path);

  for (const std::wstring& name : names) {
    std::wstring chosen;
    std::wstring refusals;
    for (int fresh = 0; fresh <= kFreshNames && chosen.empty(); ++fresh) {
      const std::wstring candidate =
          path + L"\\" + (fresh == 0 ? name : name + L"." + std::to_wstring(fresh));
      // Two rounds: what stands in the way is removed once, then created anew.
      for (int round = 0; round < 2 && chosen.empty(); ++round) {
        FolderVerdict verdict = CheckProtectedFolder(candidate, access);
        if (verdict == FolderVerdict::Missing) {
          // Created here with the policy's security, or lost to someone who
          // created it first: the check decides.
          CreateFolder(candidate, access);
          verdict = CheckProtectedFolder(candidate, access);
        }
        if (verdict == FolderVerdict::Trusted) {
          chosen = candidate;
          break;
        }
        refusals += candidate + L" (" + FolderVerdictText(verdict) + L"); ";
        // An empty folder goes; anything with content stays untouched and
        // a fresh name is tried. A reparse point is never removed by name:
        // some systems remove the folder it points to.
        if (round == 0 &&
            (verdict == FolderVerdict::ReparsePoint || !::RemoveDirectoryW(candidate.c_str()))) {
          break;
        }
      }
    }
    if (chosen.empty()) return fail(L"no protected folder: " + refusals);
    if (error && !refusals.empty()) *error = L"refused: " + refusals;
    path = chosen;
  }
  return path;
}

}  // namespace Utils
