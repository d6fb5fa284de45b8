// The tray tip's three lines: the program's name, the run under way or the
// last outcome, and what comes next, within the 63 characters of the first
// tray record, or the 127 of the larger one beside it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/clock.h"

namespace zv {

// Characters the tip may hold: the 64-byte field less its closing NUL.
inline constexpr std::size_t kTipMaxChars = 63;

// The outcome line. After a success (`status` "Successful synchronization!"),
// the local time of the set and how far off the clock was:
// "Set 14:03:07, was 2.1 s slow" in 0.1 s steps when `accuracyMs` is -1
// (unknown), else "Set 14:03:07, was 2.134 s fast, ±12 ms" in ms steps.
// `offset100ns` is what the set moved the clock by (positive: it was slow).
// After anything else, the status text. Either is shortened to `maxChars`
// characters of the tip's code page; the text is UTF-8.
// With `server` named, the line names it where it fits: "Set 14:03:07 from
// time.nist.gov, was ...", or "Cannot find host! (time.nist.gov)". A success
// whose set is not known (`setLocal` all zero, as after a restart that found
// none stored) gives the status text.
std::string OutcomeText(const std::string& status, const plat::SystemTime& setLocal,
                        std::int64_t offset100ns, std::int32_t accuracyMs, std::size_t maxChars,
                        const std::string& server = "");

// What comes next: "Next try 14:05:30" while a retry waits, "Next 15:03"
// while the sync timer runs, else "Manual". `nowLocal` is the local time at
// the monotonic `nowMs`; the due times are monotonic, -1 for none.
std::string NextText(const plat::SystemTime& nowLocal, std::int64_t nowMs, std::int64_t retryDueMs,
                     std::int64_t regularDueMs);

// The whole tip within `maxChars` characters, in the tip's code page: the
// name; "Synchronizing..." during a run ("Waiting for the server's turn..."
// while it waits out NIST's 4 s), else the outcome line; what comes next.
std::string TrayTipText(std::size_t maxChars);

}  // namespace zv
