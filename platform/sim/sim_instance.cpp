// The simulated running copy and address watch: calls recorded, and whether
// the watch runs.
#include "platform/instance.h"
#include "platform/sim/sim_internal.h"

namespace zv::sim {

namespace {
bool g_watching = false;
}

bool WatchingNetwork() { return g_watching; }

namespace detail {
void ResetInstance() { g_watching = false; }
}  // namespace detail

}  // namespace zv::sim

namespace zv::plat {

void AskPreviousInstanceToShow() { sim::detail::Record("AskPreviousInstanceToShow"); }

// Recorded only when the watch starts or ends, as the worker would.
void WatchNetwork() {
  if (sim::g_watching) return;
  sim::g_watching = true;
  sim::detail::Record("WatchNetwork");
}

void StopWatchingNetwork() {
  if (!sim::g_watching) return;
  sim::g_watching = false;
  sim::detail::Record("StopWatchingNetwork");
}

}  // namespace zv::plat
