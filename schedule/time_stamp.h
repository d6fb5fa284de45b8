// The time-stamp text: the one form in which a local date and time with
// milliseconds is written ("12/6/23  4:07:46.903 PM").
#pragma once

#include <string>

#include "platform/clock.h"

namespace zv {

// The current local time's milliseconds as three digits ("007").
std::string CurrentMillis();
// A record's own fields, milliseconds included.
std::string TimeStampText(const plat::SystemTime& local);
// The local time now to the second, with CurrentMillis(); with `addHours`,
// the local time that many hours from now, reckoned in UTC so that a change
// of summer time between is allowed for.
std::string TimeStampNow(int addHours = 0);

}  // namespace zv
