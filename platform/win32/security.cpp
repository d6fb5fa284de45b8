// A file's or folder's owner and DACL, read with GetNamedSecurityInfoW.
//
// Under Wine there are no real ACLs: every file belongs to the one host user
// who runs every process, and the DACL Wine reports is made from the host's
// mode bits, with an entry for that owner and one for Everyone from the bits
// for others. The owner and its entry say nothing about who else may write,
// so there they are left out, and the Everyone entry (others' write bit) is
// what tells a folder others can change.
#include "platform/security.h"
#include "platform/win32/win32.h"

#include <aclapi.h>
#include <sddl.h>

namespace zv::win32 {

bool UnderWine() {
  static const bool wine = [] {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
  }();
  return wine;
}

}  // namespace zv::win32

namespace zv::plat {

namespace {

std::string SidText(PSID sid) {
  LPSTR text = nullptr;
  if (!sid || !IsValidSid(sid) || !ConvertSidToStringSidA(sid, &text)) return std::string();
  std::string s(text);
  LocalFree(text);
  return s;
}

std::string OwnSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::string();
  BYTE buffer[SECURITY_MAX_SID_SIZE + sizeof(TOKEN_USER)] = {};
  DWORD size = 0;
  std::string sid;
  if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size))
    sid = SidText(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid);
  CloseHandle(token);
  return sid;
}

}  // namespace

FileSecurity SecurityOf(const std::string& path) {
  FileSecurity out;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  std::wstring wide = win32::Wide(path);
  if (GetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                            &owner, nullptr, &dacl, nullptr, &sd) != ERROR_SUCCESS)
    return out;
  const bool wine = win32::UnderWine();
  const std::string self = wine ? OwnSid() : std::string();
  out.known = true;
  out.owner = wine ? std::string() : SidText(owner);
  if (!wine && out.owner.empty()) out.known = false;  // an owner that cannot be named is not trusted
  out.nullDacl = dacl == nullptr;
  for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) {
      out.known = false;
      break;
    }
    const auto* header = static_cast<ACE_HEADER*>(ace);
    AccessEntry e;
    e.inheritOnly = (header->AceFlags & INHERIT_ONLY_ACE) != 0;
    if (header->AceType == ACCESS_ALLOWED_ACE_TYPE || header->AceType == ACCESS_DENIED_ACE_TYPE) {
      // Both kinds share their layout: header, mask, then the SID.
      const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
      e.allow = header->AceType == ACCESS_ALLOWED_ACE_TYPE;
      e.mask = allowed->Mask;
      e.sid = SidText(const_cast<DWORD*>(&allowed->SidStart));
    } else {
      // An entry of a kind not read here may grant anything: it counts as
      // a grant to nobody trusted.
      e.allow = true;
      e.mask = kGenericAll;
      e.sid = "?";
    }
    if (wine && e.sid == self) continue;
    out.entries.push_back(e);
  }
  LocalFree(sd);
  return out;
}

}  // namespace zv::plat
