// A server's time by the daytime protocol, as the second-server check takes
// it: one whole query (fetch, parse, advance) in a ServerTime.
#pragma once

#include <cstdint>
#include <string>

#include "schedule/date_time.h"
#include "sync/second_opinion.h"

namespace zv {

// The time a parsed daytime line gives: its second less the advance
// (tenths of a ms), as it stood when the line's on-time marker came, from
// the server at `address`.
ServerTime DaytimeServerTime(const DateTime& serverUtc, std::int16_t advanceTenths,
                             std::int64_t replyArrivedMs, const std::string& address);

// An AskServerTime over daytime. Waits first as long as the query spacing
// asks for the addresses of `host`. A reply that is not a healthy line, or
// lies before the build day, is NoTime.
Answer AskDaytimeTime(const std::string& host, const std::string& otherThan, ServerTime* time);

}  // namespace zv
