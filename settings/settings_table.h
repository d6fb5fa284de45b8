// Every section and key the program keeps in the per-user settings store,
// and the rules that turn stored text into the numbers start-up uses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zv {

inline constexpr const char* kAppTitle = "Razeduru Zavavizu";

inline constexpr const char* kSectionData = "Data";
inline constexpr const char* kKeyStatus = "Status";
inline constexpr const char* kKeyBefore = "Before";
inline constexpr const char* kKeyAfter = "After";
inline constexpr const char* kSectionServers = "Servers";
inline constexpr const char* kKeyServerSetting = "ServerSetting";
inline constexpr const char* kSectionHowOften = "HowOften";
inline constexpr const char* kKeyValue = "Value";
inline constexpr const char* kSectionMisc = "Misc";
inline constexpr const char* kKeyClockDisp = "ClockDisp";

// A decimal number with optional sign, point and exponent, blanks around it
// disregarded; gives its value, or nothing for any other text.
std::optional<double> NumericText(const std::string& text);

// Rounds half to even and checks the width: nothing when it does not fit.
std::optional<std::int32_t> Whole32(double value);
std::optional<std::int16_t> Whole16(double value);

// A whole number as bare decimal digits, "-" in front when negative.
std::string NumberText(std::int64_t value);

}  // namespace zv
