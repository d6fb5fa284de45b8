// The service's settings store: its own key in HKEY_LOCAL_MACHINE, one
// REG_SZ per key as the tray keeps them, and the machine's policy. Never
// HKEY_CURRENT_USER: what a user's programs can write is not read here.
#include <vector>

#include "platform/service_host.h"
#include "platform/settings_store.h"
#include "platform/win32/service/service_paths.h"
#include "platform/win32/win32.h"

namespace zv::plat {

namespace {
std::wstring SectionPath(const std::string& section) {
  return std::wstring(win32::service::kServiceKey) + L"\\" + win32::Wide(section);
}
struct Key {
  HKEY h = nullptr;
  ~Key() {
    if (h) ::RegCloseKey(h);
  }
};
}  // namespace

// `app` is the tray's settings name; the service has the one key.
std::string GetSetting(const std::string&, const std::string& section, const std::string& key,
                       const std::string& defaultText) {
  Key k;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, SectionPath(section).c_str(), 0,
                      KEY_QUERY_VALUE | win32::service::kView, &k.h) != ERROR_SUCCESS)
    return defaultText;
  const std::wstring name = win32::Wide(key);
  DWORD type = 0, size = 0;
  if (::RegQueryValueExW(k.h, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      type != REG_SZ || size > 64 * 1024)
    return defaultText;
  std::vector<wchar_t> data(size / sizeof(wchar_t) + 1, L'\0');
  if (::RegQueryValueExW(k.h, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) !=
      ERROR_SUCCESS)
    return defaultText;
  return win32::Utf8(std::wstring(data.data()));  // up to the first NUL
}

void SaveSetting(const std::string&, const std::string& section, const std::string& key,
                 const std::string& value) {
  // The install made the sections it knows of; one more inherits the key's
  // rights as it is made.
  Key k;
  if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, SectionPath(section).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE | win32::service::kView, nullptr, &k.h, nullptr) != ERROR_SUCCESS)
    return;
  const std::wstring text = win32::Wide(value);
  ::RegSetValueExW(k.h, win32::Wide(key).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

std::optional<std::uint32_t> PolicyNumber(const std::string& name) {
  Key k;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, win32::service::kPolicyKey, 0, KEY_QUERY_VALUE | win32::service::kView,
                      &k.h) != ERROR_SUCCESS)
    return std::nullopt;
  DWORD type = 0, value = 0, size = sizeof value;
  if (::RegQueryValueExW(k.h, win32::Wide(name).c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value),
                         &size) != ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof value)
    return std::nullopt;
  return value;
}

}  // namespace zv::plat
