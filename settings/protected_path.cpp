// The protected-folder decision over the owner and DACL the platform reads.
#include "settings/protected_path.h"

namespace zv {

namespace {

// Administrators, SYSTEM and TrustedInstaller: whoever holds these can change
// the system anyway.
bool Trusted(const std::string& sid) {
  return sid == "S-1-5-32-544" || sid == "S-1-5-18" ||
         sid == "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
}

// Every right that changes the object, its contents (for a folder: adding or
// removing what is in it), its owner or its DACL.
constexpr std::uint32_t kChangeRights =
    plat::kFileWriteData | plat::kFileAppendData | plat::kFileWriteEa | plat::kFileDeleteChild |
    plat::kFileWriteAttributes | plat::kDelete | plat::kWriteDac | plat::kWriteOwner |
    plat::kMaximumAllowed | plat::kGenericAll | plat::kGenericWrite;

std::string Unquoted(std::string path) {
  if (path.size() >= 2 && path.front() == '"' && path.back() == '"') path = path.substr(1, path.size() - 2);
  return path;
}

}  // namespace

bool OnlyAdministratorsCanChange(const plat::FileSecurity& security) {
  if (!security.known || security.nullDacl) return false;
  // An owner may always rewrite the DACL.
  if (!security.owner.empty() && !Trusted(security.owner)) return false;
  for (const plat::AccessEntry& e : security.entries) {
    // A deny entry only takes away; ignoring one can only err on the safe side.
    if (!e.allow || e.inheritOnly) continue;
    if ((e.mask & kChangeRights) != 0 && !Trusted(e.sid)) return false;
  }
  return true;
}

bool ProgramIsProtected(const std::string& exe) {
  const std::string path = Unquoted(exe);
  const auto slash = path.find_last_of("\\/");
  if (slash == std::string::npos || slash == 0) return false;
  std::string folder = path.substr(0, slash);
  if (folder.size() == 2 && folder[1] == ':') folder += '\\';  // a drive's root
  return OnlyAdministratorsCanChange(plat::SecurityOf(path)) &&
         OnlyAdministratorsCanChange(plat::SecurityOf(folder));
}

}  // namespace zv
