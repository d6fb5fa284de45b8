// Form1's four settings methods over the per-user store (the application
// title is the settings' name).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zv::Form1 {

// Section "Data", key `sData`; `DefData` when nothing is stored.
std::string Retrieve(const std::string& sData, const std::string& DefData = "");
// A stored number, or `DefData` (0 without one) when the text is not numeric.
// Not yet whole: the caller rounds it at its own width.
double RetrieveNum(const std::string& sTitle, const std::string& sData,
                   std::optional<double> DefData = std::nullopt);
void Save(const std::string& sData, const std::string& Data);
void Save2(const std::string& sTitle, const std::string& sData, std::int32_t Data);

}  // namespace zv::Form1
