// The registry calls and the version query as the logic makes them; key
// handles travel as pointer-sized values. Names and text data cross as UTF-8
// and are kept by the system as UTF-16, so a path such as C:\Время is kept
// as it is rather than in the ANSI code page, which cannot hold it.
#include <cstring>
#include <vector>

#include "platform/registry.h"
#include "platform/win32/win32.h"

namespace zv::plat {

static_assert(sizeof(OsVersionInfo) == sizeof(OSVERSIONINFOA), "same record");
static_assert(sizeof(DWORD) == sizeof(std::uint32_t), "32-bit counts");
static_assert(sizeof(HKEY) == sizeof(HKey), "key handles are pointer-sized");

using win32::Utf8;
using win32::Wide;

namespace {
HKEY K(HKey k) { return reinterpret_cast<HKEY>(k); }
}  // namespace

long RegOpenKeyExW(HKey root, const std::string& path, std::uint32_t options, std::uint32_t access,
                   HKey* opened) {
  HKEY key = nullptr;
  const LONG rc = ::RegOpenKeyExW(K(root), Wide(path).c_str(), options, access, &key);
  if (opened) *opened = rc == ERROR_SUCCESS ? reinterpret_cast<HKey>(key) : 0;
  return rc;
}

long RegQueryValueExW(HKey key, const std::string& name, std::uint32_t* type, std::uint8_t* data,
                      std::uint32_t* size) {
  const std::wstring wname = Wide(name);
  DWORD t = 0, n = 0;
  LONG rc = ::RegQueryValueExW(K(key), wname.c_str(), nullptr, &t, nullptr, &n);
  if (rc != ERROR_SUCCESS) return rc;
  std::vector<BYTE> raw(n + sizeof(wchar_t));
  DWORD got = n;
  rc = ::RegQueryValueExW(K(key), wname.c_str(), nullptr, &t, raw.data(), &got);
  if (rc != ERROR_SUCCESS) return rc;  // it grew in between: ERROR_MORE_DATA, as a short buffer gives

  // A text's UTF-16 units become UTF-8 bytes, its zeros kept as zero bytes.
  std::string text;
  if (t == REG_SZ) {
    std::wstring units(got / sizeof(wchar_t), L'\0');
    if (!units.empty()) std::memcpy(units.data(), raw.data(), units.size() * sizeof(wchar_t));
    text = Utf8(units);
  } else {
    text.assign(reinterpret_cast<const char*>(raw.data()), got);
  }
  if (type) *type = t;
  const auto need = static_cast<std::uint32_t>(text.size());
  if (data == nullptr) {
    *size = need;
    return ERROR_SUCCESS;
  }
  if (*size < need) {
    *size = need;
    return ERROR_MORE_DATA;
  }
  if (need) std::memcpy(data, text.data(), need);
  *size = need;
  return ERROR_SUCCESS;
}

long RegSetValueExW(HKey key, const std::string& name, std::uint32_t type, const std::uint8_t* data,
                    std::uint32_t size) {
  if (type == REG_SZ) {
    const std::wstring units = Wide(reinterpret_cast<const char*>(data), size);
    return ::RegSetValueExW(K(key), Wide(name).c_str(), 0, type, reinterpret_cast<const BYTE*>(units.data()),
                            static_cast<DWORD>(units.size() * sizeof(wchar_t)));
  }
  return ::RegSetValueExW(K(key), Wide(name).c_str(), 0, type, data, size);
}

long RegDeleteValueW(HKey key, const std::string& name) { return ::RegDeleteValueW(K(key), Wide(name).c_str()); }

long RegCloseKey(HKey key) { return ::RegCloseKey(K(key)); }

bool GetVersionExA(OsVersionInfo* info) {
  return ::GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(info)) != FALSE;
}

}  // namespace zv::plat
