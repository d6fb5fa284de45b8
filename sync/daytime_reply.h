// Reads the time server's daytime line: its UTC date and time, its health
// and its stated advance.
#pragma once

#include <string>

#include "schedule/date_time.h"

namespace zv {

// The size of the reply buffer the fetch hands over.
inline constexpr std::size_t kReplyBufferLength = 2048;

// Finds every field by its distance from the first colon of `text`. Sets
// TimeError on every call (0 good; 1 no valid date and time or advance, or
// a day number that disagrees with the date; 2 server not healthy) and
// AdvanceTenths only when the outcome is 0. The result is the line's UTC
// date and time, meaningful only for outcome 0.
DateTime ParseDaytimeReply(std::string text);

}  // namespace zv
