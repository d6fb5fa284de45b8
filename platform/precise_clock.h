// The system clock read as precisely as the system can: for the times an NTP
// exchange measures.
#pragma once

#include <cstdint>

namespace zv::plat {

// UTC now, in 100 ns units since 1601-01-01 00:00 UTC.
std::int64_t PreciseUtcNow100ns();

}  // namespace zv::plat
