// A wait of the UI thread that keeps the window live: the message loop runs
// while it lasts, as in a yield, and after each handler `keepWaiting` is
// asked whether to go on.
#pragma once

#include <cstdint>

namespace zv::plat {

// Waits `ms` milliseconds on the monotonic clock. False when `keepWaiting`
// said no (or the program is ending), true once the time has passed.
bool WaitLive(std::uint32_t ms, bool (*keepWaiting)());

}  // namespace zv::plat
