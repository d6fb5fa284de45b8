// Form1's four settings methods over the per-user store (the application
// title is the settings' name).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "settings/settings_table.h"

namespace zv::Form1 {

// Section "Data", key `sData`; `DefData` when nothing is stored.
std::string Retrieve(const std::string& sData, const std::string& DefData = "");
// A stored number made whole, or `DefData` (0 without one) when the text is
// not numeric. The caller checks its own width.
StoredNumber RetrieveNum(const std::string& sTitle, const std::string& sData,
                         std::optional<std::int32_t> DefData = std::nullopt);
void Save(const std::string& sData, const std::string& Data);
void Save2(const std::string& sTitle, const std::string& sData, std::int32_t Data);

}  // namespace zv::Form1
