// The simulated file security: owners and DACLs by path, set by the tests.
#include <map>

#include "platform/security.h"
#include "platform/sim/sim_internal.h"

namespace zv::sim {

namespace {
std::map<std::string, plat::FileSecurity> g_security;  // by lower-case path

constexpr const char* kAdministrators = "S-1-5-32-544";
constexpr const char* kSystem = "S-1-5-18";
constexpr const char* kUsers = "S-1-5-32-545";
constexpr std::uint32_t kFullControl = 0x1F01FF;
constexpr std::uint32_t kReadAndRun = 0x1200A9;
constexpr std::uint32_t kModify = 0x1301BF;
}  // namespace

namespace detail {
void ResetSecurity() {
  g_security.clear();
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

plat::FileSecurity WritableSecurity() {
  plat::FileSecurity s = ProtectedSecurity();
  s.entries.push_back({kUsers, true, kModify, false});
  return s;
}

}  // namespace zv::sim

namespace zv::plat {

FileSecurity SecurityOf(const std::string& path) {
  sim::detail::Record("SecurityOf " + path);
  const auto s = sim::g_security.find(sim::detail::Lower(path));
  return s == sim::g_security.end() ? FileSecurity{} : s->second;
}

}  // namespace zv::plat
