// Servers that refused us with a Kiss-o'-Death, for the life of the process:
// after "DENY" or "RSTR" a server is never asked again; after "RATE" it is
// left alone for a minute, twice as long after each further RATE in a row,
// at most the sync period. A server is the address that sent the kiss.
#pragma once

#include <cstdint>
#include <string>

namespace zv {

inline constexpr std::int64_t kFirstRatePauseMs = 60000;

// Whether `address` may not be asked at monotonic time `nowMs`.
bool ServerRefusesNow(const std::string& address, std::int64_t nowMs);
// A "DENY" or "RSTR" from `address`.
void NoteServerDenied(const std::string& address);
// A "RATE" from `address` at `nowMs`; `longestPauseMs` caps the pause.
void NoteServerRate(const std::string& address, std::int64_t nowMs, std::int64_t longestPauseMs);
// `address` gave us its time: the next RATE is a first one again.
void NoteServerAnswered(const std::string& address);
void ResetServerRefusals();  // tests only

}  // namespace zv
