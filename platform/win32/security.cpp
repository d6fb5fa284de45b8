// A file's or folder's owner and DACL, read by a handle opened without
// following links, with where that handle really is and the drive's kind.
//
// Under Wine there are no real ACLs: every file belongs to the one host user
// who runs every process, and the DACL Wine reports is made from the host's
// mode bits, with an entry for that owner and one for Everyone from the bits
// for others. The owner and its entry say nothing about who else may write,
// so there they are left out, and the Everyone entry (others' write bit) is
// what tells a folder others can change.
#include "platform/security.h"
#include "platform/win32/win32.h"

#include <vector>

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

HMODULE LoadSystemLibrary(const wchar_t* name) {
  if (HMODULE m = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) return m;
  wchar_t folder[MAX_PATH] = {};
  const UINT n = GetSystemDirectoryW(folder, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return nullptr;
  return LoadLibraryW((std::wstring(folder, n) + L"\\" + name).c_str());
}

std::wstring ModulePath() {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return std::wstring();
    if (n < path.size()) return std::wstring(path.data(), n);
    path.resize(path.size() * 2);
  }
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

FileSecurity SecurityOf(HANDLE file) {
  FileSecurity out;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                      nullptr, &dacl, nullptr, &sd) != ERROR_SUCCESS)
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

// "\\?\C:\Dir" as "C:\Dir"; a share's "\\?\UNC\server\share" as "\\server\share".
std::string FinalPath(HANDLE file) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return std::string();
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(n + 1);
  }
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) path = L"\\\\" + path.substr(8);
  else if (path.rfind(L"\\\\?\\", 0) == 0) path = path.substr(4);
  return win32::Utf8(path);
}

}  // namespace

PathEntry ReadPathEntry(const std::string& path) {
  PathEntry out;
  // Enough to read the rights and the attributes; shared every way, so that
  // a check never stands in another program's way. Folders open only with
  // backup semantics; the reparse flag opens a link itself, not its target.
  HANDLE file = CreateFileW(win32::Wide(path).c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return out;
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(file, &info)) {
    out.opened = true;
    out.link = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    out.finalPath = FinalPath(file);
    out.security = SecurityOf(file);
  }
  CloseHandle(file);
  return out;
}

DriveKind DriveKindOf(char letter) {
  const wchar_t root[] = {static_cast<wchar_t>(letter), L':', L'\\', 0};
  const wchar_t device[] = {static_cast<wchar_t>(letter), L':', 0};
  // A substituted drive is a link of the DOS device names to a folder,
  // "\??\C:\Dir"; a disk's is its volume's device.
  wchar_t target[MAX_PATH] = {};
  if (!QueryDosDeviceW(device, target, MAX_PATH)) return DriveKind::Other;
  if (std::wstring(target).rfind(L"\\??\\", 0) == 0) return DriveKind::Substituted;
  switch (GetDriveTypeW(root)) {
    case DRIVE_FIXED: return DriveKind::Fixed;
    case DRIVE_REMOVABLE:
    case DRIVE_CDROM: return DriveKind::Removable;
    case DRIVE_REMOTE: return DriveKind::Remote;
    default: return DriveKind::Other;
  }
}

}  // namespace zv::plat
