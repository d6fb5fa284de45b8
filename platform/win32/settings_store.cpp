// The per-user settings store: HKEY_CURRENT_USER\Software\<app>\<section>,
// one REG_SZ value per key, named by the key.
#include <vector>

#include "platform/settings_store.h"
#include "platform/win32/win32.h"

namespace zv::plat {

namespace {
std::string SectionPath(const std::string& app, const std::string& section) {
  return "Software\\" + app + "\\" + section;
}

// Closes the key on every way out.
struct Key {
  HKEY h = nullptr;
  ~Key() {
    if (h) ::RegCloseKey(h);
  }
};
}  // namespace

std::string GetSetting(const std::string& app, const std::string& section, const std::string& key,
                       const std::string& defaultText) {
  Key k;
  if (::RegOpenKeyExA(HKEY_CURRENT_USER, SectionPath(app, section).c_str(), 0, KEY_QUERY_VALUE, &k.h) !=
      ERROR_SUCCESS)
    return defaultText;
  DWORD type = 0, size = 0;
  if (::RegQueryValueExA(k.h, key.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ))
    return defaultText;
  std::vector<char> data(size + 1, '\0');
  if (::RegQueryValueExA(k.h, key.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) !=
      ERROR_SUCCESS)
    return defaultText;
  return std::string(data.data());  // up to the first NUL
}

void SaveSetting(const std::string& app, const std::string& section, const std::string& key,
                 const std::string& value) {
  Key k;
  if (::RegCreateKeyExA(HKEY_CURRENT_USER, SectionPath(app, section).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE, nullptr, &k.h, nullptr) != ERROR_SUCCESS)
    return;
  ::RegSetValueExA(k.h, key.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
}

}  // namespace zv::plat
