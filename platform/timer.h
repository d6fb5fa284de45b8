// Periodic timers without a window, called from the UI thread's message loop.
#pragma once

#include <cstdint>

namespace zv::plat {

using TimerProc = void (*)();

// Returns the id the platform picked, 0 when it refused.
std::uint32_t SetTimer(std::uint32_t intervalMs, TimerProc proc);
// Harmless for 0 and for a timer already stopped.
void KillTimer(std::uint32_t id);

}  // namespace zv::plat
