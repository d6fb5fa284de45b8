// What a run keeps across restarts, in the settings store of whichever
// program runs it (the user's, or the clock service's): whole numbers by
// name, each read back only when it is one this program could have written.
#pragma once

#include <cstdint>
#include <optional>

namespace zv {

// The latest time an authenticated answer set the clock to (UTC, ms since
// 0001-01-01 as SerialMs counts them): no certificate that expired before it
// is taken.
inline constexpr const char* kKeyAuthenticatedTime = "AuthenticatedTime";
// The anchor of one server's word: the clock's UTC reading (as SerialMs counts
// it) right after the last set that two servers confirmed, and how far sets
// on one server's word have moved the clock since then (ms, forward positive).
inline constexpr const char* kKeyConfirmedSetTime = "ConfirmedSetTime";
inline constexpr const char* kKeyUnconfirmedShift = "UnconfirmedShift";

// The number stored as `key`, or nothing when there is none or it is not a
// whole number from lowest to highest.
std::optional<std::int64_t> RecallNumber(const char* key, std::int64_t lowest, std::int64_t highest);
void KeepNumber(const char* key, std::int64_t value);

}  // namespace zv
