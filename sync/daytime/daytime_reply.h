// Reads the time server's daytime line: its UTC date and time, its health
// and its stated advance.
#pragma once

#include <string>

#include "schedule/date_time.h"

namespace zv {

// The size of the reply buffer the fetch hands over.
inline constexpr std::size_t kReplyBufferLength = 2048;

// Finds every field by its distance from the first colon of `text`. Sets
// TimeError on every call (0 good; 1 no valid date and time, a line cut off
// before its health digit and advance, or a day number that disagrees with
// the date; 2 server not healthy) and
// AdvanceTenths only when the outcome is 0. The result is the line's UTC
// date and time, meaningful only for outcome 0; its century comes from the
// line's five-digit Modified Julian Date, or without one from the platform's
// two-digit-year window.
DateTime ParseDaytimeReply(std::string text);

// Where the on-time marker `*` of the daytime line stands among the bytes
// received: the first `*` after the first colon, on that colon's line; npos
// when none has come.
std::size_t FindOnTimeMarker(const std::string& bytes);

}  // namespace zv
