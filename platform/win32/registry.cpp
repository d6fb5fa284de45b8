// The byte-level registry calls and the version query, passed through as the
// logic makes them; key handles travel as their 32-bit values.
#include "platform/registry.h"
#include "platform/win32/win32.h"

namespace zv::plat {

static_assert(sizeof(OsVersionInfo) == sizeof(OSVERSIONINFOA), "same record");
static_assert(sizeof(DWORD) == sizeof(std::uint32_t), "32-bit counts");
static_assert(sizeof(HKEY) == sizeof(HKey), "handles are 32-bit on this target");

namespace {
HKEY K(HKey k) { return reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(k)); }
}  // namespace

long RegOpenKeyExA(HKey root, const std::string& path, std::uint32_t options, std::uint32_t access,
                   HKey* opened) {
  HKEY key = nullptr;
  const LONG rc = ::RegOpenKeyExA(K(root), path.c_str(), options, access, &key);
  if (opened) *opened = rc == ERROR_SUCCESS ? static_cast<HKey>(reinterpret_cast<std::uintptr_t>(key)) : 0;
  return rc;
}

long RegQueryValueExA(HKey key, const std::string& name, std::uint32_t* type, std::uint8_t* data,
                      std::uint32_t* size) {
  return ::RegQueryValueExA(K(key), name.c_str(), nullptr, reinterpret_cast<LPDWORD>(type), data,
                            reinterpret_cast<LPDWORD>(size));
}

long RegSetValueExA(HKey key, const std::string& name, std::uint32_t type, const std::uint8_t* data,
                    std::uint32_t size) {
  return ::RegSetValueExA(K(key), name.c_str(), 0, type, data, size);
}

long RegCloseKey(HKey key) { return ::RegCloseKey(K(key)); }

bool GetVersionExA(OsVersionInfo* info) {
  return ::GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(info)) != FALSE;
}

}  // namespace zv::plat
