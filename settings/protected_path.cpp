// The protected-path decision over what the platform reads of each part of
// the path: its owner and DACL, whether it is a link, where it really is.
#include "settings/protected_path.h"

#include <vector>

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
// Above the program's folder, adding a file or a folder changes nothing of
// the path: to put another folder in its place, a part must go first.
constexpr std::uint32_t kAboveChangeRights = kChangeRights & ~(plat::kFileWriteData | plat::kFileAppendData);

std::string Unquoted(std::string path) {
  if (path.size() >= 2 && path.front() == '"' && path.back() == '"') path = path.substr(1, path.size() - 2);
  return path;
}

char Folded(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; }

bool SamePath(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Folded(a[i]) != Folded(b[i])) return false;
  return true;
}

// The path and every folder above it, innermost first, ending at "X:\". Empty
// unless the path is a plain full path on a drive: no share or device
// ("\\server", "\\?\"), no "." or ".." or empty part, no stream (":"), no
// part ending in a dot or a blank (the system drops those, so the name would
// not be the one checked), no "/" and no "%": the service manager expands
// "%NAME%" in a service's program path from the environment.
std::vector<std::string> Chain(const std::string& path) {
  std::vector<std::string> chain;
  const bool drive = path.size() >= 3 && Folded(path[0]) >= 'a' && Folded(path[0]) <= 'z' && path[1] == ':' &&
                     path[2] == '\\';
  if (!drive || path.find_first_of("%/:*?\"<>|", 2) != std::string::npos) return chain;
  std::size_t start = 3;
  std::vector<std::size_t> ends;
  while (start < path.size()) {
    std::size_t end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == ".." || part.back() == '.' || part.back() == ' ')
      return std::vector<std::string>();
    ends.push_back(end);
    start = end + 1;
  }
  if (ends.empty() || ends.back() != path.size()) return chain;  // a trailing "\"
  for (auto e = ends.rbegin(); e != ends.rend(); ++e) chain.push_back(path.substr(0, *e));
  chain.push_back(path.substr(0, 3));
  return chain;
}

// `own` parts, counted from the inner end, must be the protected program or
// folder itself; the rest are the folders above. Where `mayBeMissing`, the
// inner parts may not exist yet, and then every part that does counts as a
// folder above.
bool ChainIsProtected(const std::string& path, std::size_t own, bool mayBeMissing = false) {
  const std::vector<std::string> chain = Chain(path);
  // A plain path has a part below its drive's root, so the chain holds at
  // least the two parts a program needs.
  if (chain.empty()) return false;
  if (plat::DriveKindOf(path[0]) != plat::DriveKind::Fixed) return false;
  std::size_t first = 0;
  while (mayBeMissing && first < chain.size() && !plat::ReadPathEntry(chain[first]).opened) ++first;
  if (first == chain.size()) return false;  // not even the drive is there
  if (first > 0) own = 0;
  for (std::size_t i = first; i < chain.size(); ++i) {
    const plat::PathEntry e = plat::ReadPathEntry(chain[i]);
    // Where the handle really is must be the name checked: a link the system
    // followed anyway, a short name, a renamed part all differ.
    if (!e.opened || e.link || !SamePath(e.finalPath, chain[i])) return false;
    if (!OnlyAdministratorsCanChange(e.security, i < own ? PathRole::Own : PathRole::Above)) return false;
  }
  return true;
}

}  // namespace

bool OnlyAdministratorsCanChange(const plat::FileSecurity& security, PathRole role) {
  if (!security.known || security.nullDacl) return false;
  // An owner may always rewrite the DACL.
  if (!security.owner.empty() && !Trusted(security.owner)) return false;
  const std::uint32_t forbidden = role == PathRole::Own ? kChangeRights : kAboveChangeRights;
  for (const plat::AccessEntry& e : security.entries) {
    // A deny entry only takes away; ignoring one can only err on the safe side.
    if (!e.allow || e.inheritOnly) continue;
    if ((e.mask & forbidden) != 0 && !Trusted(e.sid)) return false;
  }
  return true;
}

bool ProgramIsProtected(const std::string& exe) { return ChainIsProtected(Unquoted(exe), 2); }

bool FolderIsProtected(const std::string& folder) { return ChainIsProtected(Unquoted(folder), 1); }

bool PlaceIsProtected(const std::string& folder) { return ChainIsProtected(Unquoted(folder), 1, true); }

}  // namespace zv
