// The simulated file security: owners and DACLs, links, final paths and
// drive kinds by path, set by the tests.
#include <map>
#include <set>

#include "platform/security.h"
#include "platform/sim/sim_internal.h"

namespace zv::sim {

namespace {
std::map<std::string, plat::FileSecurity> g_security;  // by lower-case path
std::set<std::string> g_links;                          // lower-case paths
std::map<std::string, std::string> g_finalPaths;        // by lower-case path
std::map<char, plat::DriveKind> g_drives;               // by lower-case letter

constexpr const char* kAdministrators = "S-1-5-32-544";
constexpr const char* kSystem = "S-1-5-18";
constexpr const char* kUsers = "S-1-5-32-545";
constexpr const char* kAuthenticatedUsers = "S-1-5-11";
constexpr const char* kCreatorOwner = "S-1-3-0";
constexpr const char* kInstaller = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
constexpr std::uint32_t kFullControl = 0x1F01FF;
constexpr std::uint32_t kReadAndRun = 0x1200A9;
constexpr std::uint32_t kModify = 0x1301BF;
}  // namespace

namespace detail {
void ResetSecurity() {
  g_security.clear();
  g_links.clear();
  g_finalPaths.clear();
  g_drives.clear();
  SetSecurity("C:\\", DriveRootSecurity());
  SetSecurity("C:\\Program Files", ProtectedSecurity());
  SetSecurity("C:\\Users", ProtectedSecurity());
  SetSecurity("C:\\Program Files\\Zavavizu", ProtectedSecurity());
  SetSecurity("C:\\Program Files\\Zavavizu\\zavavizu.exe", ProtectedSecurity());
}
}  // namespace detail

void SetSecurity(const std::string& path, plat::FileSecurity security) {
  g_security[detail::Lower(path)] = std::move(security);
}

plat::FileSecurity ProtectedSecurity() {
  plat::FileSecurity s;
  s.known = true;
  s.owner = kAdministrators;
  s.entries = {{kAdministrators, true, kFullControl, false},
               {kSystem, true, kFullControl, false},
               {kUsers, true, kReadAndRun, false}};
  return s;
}

plat::FileSecurity DriveRootSecurity() {
  plat::FileSecurity s = ProtectedSecurity();
  s.owner = kInstaller;
  s.entries.push_back({kAuthenticatedUsers, true, plat::kFileAppendData, false});
  s.entries.push_back({kAuthenticatedUsers, true, kModify, true});
  s.entries.push_back({kCreatorOwner, true, plat::kGenericAll, true});
  return s;
}

void SetLink(const std::string& path, bool link) {
  if (link) g_links.insert(detail::Lower(path));
  else g_links.erase(detail::Lower(path));
}

void SetFinalPath(const std::string& path, const std::string& finalPath) {
  g_finalPaths[detail::Lower(path)] = finalPath;
}

void SetDriveKind(char letter, plat::DriveKind kind) { g_drives[detail::Lower(std::string(1, letter))[0]] = kind; }

plat::FileSecurity WritableSecurity() {
  plat::FileSecurity s = ProtectedSecurity();
  s.entries.push_back({kUsers, true, kModify, false});
  return s;
}

}  // namespace zv::sim

namespace zv::plat {

PathEntry ReadPathEntry(const std::string& path) {
  sim::detail::Record("ReadPathEntry " + path);
  const std::string key = sim::detail::Lower(path);
  PathEntry e;
  const auto s = sim::g_security.find(key);
  if (s == sim::g_security.end()) return e;
  e.opened = true;
  e.link = sim::g_links.count(key) != 0;
  const auto f = sim::g_finalPaths.find(key);
  e.finalPath = f == sim::g_finalPaths.end() ? path : f->second;
  e.security = s->second;
  return e;
}

DriveKind DriveKindOf(char letter) {
  const auto d = sim::g_drives.find(sim::detail::Lower(std::string(1, letter))[0]);
  return d == sim::g_drives.end() ? DriveKind::Fixed : d->second;
}

}  // namespace zv::plat
