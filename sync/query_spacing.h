// NIST asks every client to leave at least four seconds between two queries
// to the same server; this keeps the time of the last query per host.
#pragma once

#include <cstdint>
#include <string>

namespace zv {

inline constexpr std::int64_t kMinQueryGapMs = 4000;

// Milliseconds still to wait before `host` may be asked again (0: now).
std::int64_t QueryWaitMs(const std::string& host, std::int64_t nowMs);
// A query to `host` goes out at monotonic time `nowMs`.
void NoteQuerySent(const std::string& host, std::int64_t nowMs);
void ResetQuerySpacing();  // tests only

}  // namespace zv
