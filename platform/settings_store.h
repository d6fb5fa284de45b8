// The per-user settings store: text values by application, section and key.
#pragma once

#include <string>

namespace zv::plat {

// The stored text, or `defaultText` when there is none.
std::string GetSetting(const std::string& app, const std::string& section,
                       const std::string& key, const std::string& defaultText);
void SaveSetting(const std::string& app, const std::string& section,
                 const std::string& key, const std::string& value);

}  // namespace zv::plat
