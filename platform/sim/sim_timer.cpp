// Simulated window-less timers: tests fire them by id.
#include "platform/sim/sim_internal.h"

namespace zv::sim {

namespace {
std::vector<Timer> g_timers;
std::uint32_t g_nextId = 1;
bool g_refuse = false;
}  // namespace

namespace detail {
void ResetTimers() {
  g_timers.clear();
  g_nextId = 1;
  g_refuse = false;
}
}  // namespace detail

std::vector<Timer> LiveTimers() { return g_timers; }
void RefuseTimers(bool refuse) { g_refuse = refuse; }

void FireTimer(std::uint32_t id) {
  for (const Timer& t : g_timers)
    if (t.id == id) {
      detail::Record("FireTimer " + std::to_string(id));
      t.proc();
      return;
    }
}

}  // namespace zv::sim

namespace zv::plat {

std::uint32_t SetTimer(std::uint32_t intervalMs, TimerProc proc) {
  std::uint32_t id = 0;
  if (!sim::g_refuse) {
    id = sim::g_nextId++;
    sim::g_timers.push_back({id, intervalMs, proc});
  }
  sim::detail::Record("SetTimer " + std::to_string(intervalMs) + " -> " + std::to_string(id));
  return id;
}

void KillTimer(std::uint32_t id) {
  sim::detail::Record("KillTimer " + std::to_string(id));
  for (auto it = sim::g_timers.begin(); it != sim::g_timers.end(); ++it)
    if (it->id == id) {
      sim::g_timers.erase(it);
      return;
    }
}

}  // namespace zv::plat
