// The simulated registry below HKEY_CURRENT_USER, at the byte level, and the
// platform version.
#include <cstring>
#include <set>

#include "platform/sim/sim_internal.h"

namespace zv::sim {

using detail::Lower;

namespace {
struct Key {
  std::map<std::string, RegValue> values;  // by lower-case name
};
std::map<std::string, Key> g_keys;          // by lower-case path
std::set<std::string> g_denied;
std::set<std::string> g_noDelete;
std::map<plat::HKey, std::string> g_openKeys;
plat::HKey g_nextKey = 0x100;
std::uint32_t g_platformId = plat::kVerPlatformWin32Nt;
}  // namespace

namespace detail {
void ResetRegistry() {
  g_keys.clear();
  g_denied.clear();
  g_noDelete.clear();
  g_openKeys.clear();
  g_nextKey = 0x100;
  g_platformId = plat::kVerPlatformWin32Nt;
}
}  // namespace detail

void RegCreateKey(const std::string& path) { g_keys[Lower(path)]; }
void RegPut(const std::string& path, const std::string& name, RegValue value) {
  g_keys[Lower(path)].values[Lower(name)] = std::move(value);
}
std::optional<RegValue> RegGet(const std::string& path, const std::string& name) {
  auto k = g_keys.find(Lower(path));
  if (k == g_keys.end()) return std::nullopt;
  auto v = k->second.values.find(Lower(name));
  if (v == k->second.values.end()) return std::nullopt;
  return v->second;
}
void RegDenyAccess(const std::string& path) { g_denied.insert(Lower(path)); }
void RegDenyDelete(const std::string& path) { g_noDelete.insert(Lower(path)); }
void SetPlatformId(std::uint32_t id) { g_platformId = id; }
int OpenRegKeys() { return static_cast<int>(g_openKeys.size()); }

RegValue RegText(const std::string& text, bool closingZero) {
  RegValue v{plat::kRegSz, std::vector<std::uint8_t>(text.begin(), text.end())};
  if (closingZero) v.data.push_back(0);
  return v;
}

}  // namespace zv::sim

namespace zv::plat {

using sim::detail::Record;

long RegOpenKeyExW(HKey root, const std::string& path, std::uint32_t options,
                   std::uint32_t access, HKey* opened) {
  const std::string below = root == kHkeyLocalMachine ? sim::kMachineKeys + path : path;
  Record("RegOpenKeyExW " + below + " " + std::to_string(options) + " " + std::to_string(access));
  *opened = 0;
  const std::string p = sim::Lower(below);
  if ((root != kHkeyCurrentUser && root != kHkeyLocalMachine) || !sim::g_keys.count(p))
    return kErrorFileNotFound;
  if (sim::g_denied.count(p)) return kErrorAccessDenied;
  *opened = sim::g_nextKey++;
  sim::g_openKeys[*opened] = p;
  return kErrorSuccess;
}

long RegQueryValueExW(HKey key, const std::string& name, std::uint32_t* type,
                      std::uint8_t* data, std::uint32_t* size) {
  Record("RegQueryValueExW " + name + " " + std::to_string(*size) + (data ? "" : " nodata"));
  auto k = sim::g_openKeys.find(key);
  if (k == sim::g_openKeys.end()) return 6;  // ERROR_INVALID_HANDLE
  auto& values = sim::g_keys[k->second].values;
  auto v = values.find(sim::Lower(name));
  if (v == values.end()) return kErrorFileNotFound;
  if (type) *type = v->second.type;
  const auto need = static_cast<std::uint32_t>(v->second.data.size());
  if (data == nullptr) {
    *size = need;
    return kErrorSuccess;
  }
  if (*size < need) {
    *size = need;
    return kErrorMoreData;
  }
  if (need) std::memcpy(data, v->second.data.data(), need);
  *size = need;
  return kErrorSuccess;
}

long RegSetValueExW(HKey key, const std::string& name, std::uint32_t type,
                    const std::uint8_t* data, std::uint32_t size) {
  Record("RegSetValueExW " + name + " " + std::to_string(type) + " " + std::to_string(size));
  auto k = sim::g_openKeys.find(key);
  if (k == sim::g_openKeys.end()) return 6;
  sim::RegValue v{type, std::vector<std::uint8_t>(data, data + size)};
  sim::g_keys[k->second].values[sim::Lower(name)] = v;
  return kErrorSuccess;
}

long RegDeleteValueW(HKey key, const std::string& name) {
  Record("RegDeleteValueW " + name);
  auto k = sim::g_openKeys.find(key);
  if (k == sim::g_openKeys.end()) return 6;
  if (sim::g_noDelete.count(k->second)) return kErrorAccessDenied;
  return sim::g_keys[k->second].values.erase(sim::Lower(name)) ? kErrorSuccess : kErrorFileNotFound;
}

long RegCloseKey(HKey key) {
  Record("RegCloseKey");
  return sim::g_openKeys.erase(key) ? kErrorSuccess : 6;
}

bool GetVersionExA(OsVersionInfo* info) {
  if (info->dwOSVersionInfoSize != sizeof(OsVersionInfo)) return false;
  info->dwMajorVersion = 10;
  info->dwMinorVersion = 0;
  info->dwBuildNumber = 19045;
  info->dwPlatformId = sim::g_platformId;
  return true;
}

}  // namespace zv::plat
