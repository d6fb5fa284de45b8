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
// Beside a stored "Successful synchronization!", that set, as five fields
// with one space between: its local time (ms since 0001-01-01 as SerialMs
// counts them), what it moved the clock by (100 ns, positive: forward), its
// accuracy (ms, -1 unknown), 1 when it was authenticated else 0, and the
// server; empty after any other outcome.
inline constexpr const char* kKeyLastSet = "LastSet";
inline constexpr const char* kSectionServers = "Servers";
inline constexpr const char* kKeyServerSetting = "ServerSetting";
inline constexpr const char* kKeyNtsServer = "NtsServer";  // the NTS list's choice, from 0
inline constexpr const char* kSectionHowOften = "HowOften";
inline constexpr const char* kKeyValue = "Value";
inline constexpr const char* kSectionMisc = "Misc";
inline constexpr const char* kKeyClockDisp = "ClockDisp";
inline constexpr const char* kSectionOptions = "Options";
inline constexpr const char* kKeySyncAtStart = "SyncAtStart";  // "1" on, anything else off
inline constexpr const char* kKeyProtocol = "Protocol";
inline constexpr const char* kKeyNotices = "Notices";  // "0" off, anything else on
// "1" once the first start's notice has been shown (or was not needed).
inline constexpr const char* kKeyWelcomed = "Welcomed";
// Under "Options" too: the numbers a run keeps itself, named in
// sync/run_memory.h and kept by settings/run_memory.cpp.

// A number that start-up reads: where it lives, its default, the width it is
// made whole at, and what it gives when missing, unusable or out of range.
struct NumberSetting {
  const char* section;
  const char* key;
  std::int32_t defaultValue;
  bool sixteenBit;        // made whole at 16 bits instead of 32
  std::int32_t lowest;    // valid values: lowest to highest
  std::int32_t highest;
  std::int32_t replacement;
};
// The highest server index follows the server list, which holds two entries;
// a caller with a list of another length passes its own highest index.
inline constexpr NumberSetting kServerSetting{kSectionServers, kKeyServerSetting, 0, false, 0, 1, 0};
inline constexpr NumberSetting kHowOftenValue{kSectionHowOften, kKeyValue, 1, false, 0, 12, 1};
inline constexpr NumberSetting kNtsServerSetting{kSectionServers, kKeyNtsServer, 0, false, 0, 2, 0};
inline constexpr NumberSetting kClockDispSetting{kSectionMisc, kKeyClockDisp, 0, true, 0, 1, 0};

// A stored number made whole: rounded to the nearest whole number, a half
// to the even neighbour, exactly as its decimal digits say (no binary
// fraction on the way), or beyond 64 bits, where only its sign is kept.
struct StoredNumber {
  std::int64_t whole = 0;  // beyond: -1 or 1, the sign
  bool beyond = false;     // too large for 64 bits, so for any width
  bool operator==(const StoredNumber& o) const { return whole == o.whole && beyond == o.beyond; }
};

// A decimal number with optional sign, point and exponent, blanks around it
// disregarded, made whole; nothing for any other text.
std::optional<StoredNumber> NumericText(const std::string& text);

// The whole number at a width: nothing when it does not fit.
std::optional<std::int32_t> Whole32(const StoredNumber& n);
std::optional<std::int16_t> Whole16(const StoredNumber& n);

// A stored whole number as the program writes it (bare decimal digits, "-"
// in front when negative) that lies within lowest..highest; nothing for any
// other text, a number beyond 64 bits among them. Read digit by digit with
// the range checked before every step, so no text can overflow it.
std::optional<std::int64_t> StoredWhole(const std::string& text, std::int64_t lowest, std::int64_t highest);

// A whole number as bare decimal digits, "-" in front when negative.
std::string NumberText(std::int64_t value);

// Reads a number setting with its default, makes it whole at its width and
// gives its replacement when it falls outside lowest..highest.
std::int32_t ReadNumberSetting(const NumberSetting& setting);
std::int32_t ReadNumberSetting(const NumberSetting& setting, std::int32_t highest);

}  // namespace zv
