// The simulated running copy and address watch: calls recorded, nothing more.
#include "platform/instance.h"
#include "platform/sim/sim_internal.h"

namespace zv::plat {

void AskPreviousInstanceToShow() { sim::detail::Record("AskPreviousInstanceToShow"); }

void WatchNetwork() { sim::detail::Record("WatchNetwork"); }

void StopWatchingNetwork() { sim::detail::Record("StopWatchingNetwork"); }

}  // namespace zv::plat
