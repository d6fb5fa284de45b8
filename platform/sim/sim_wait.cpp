// The simulated live wait: time passes on the monotonic clock in slices,
// and between them the wait's own hooks run, as handlers would.
#include <algorithm>
#include <map>

#include "platform/sim/sim_internal.h"
#include "platform/wait.h"

namespace zv::sim {

namespace {
int g_waits = 0;  // turns of the loop inside live waits
std::multimap<int, std::function<void()>> g_atTurn;
std::function<void(int)> g_everyTurn;
std::vector<std::int64_t> g_waitStarts;
}  // namespace

namespace detail {
void ResetWait() {
  g_waits = 0;
  g_atTurn.clear();
  g_everyTurn = nullptr;
  g_waitStarts.clear();
}
}  // namespace detail

int LiveWaitTurns() { return g_waits; }
void AtLiveWaitTurn(int n, std::function<void()> action) { g_atTurn.emplace(n, std::move(action)); }
void OnEveryLiveWaitTurn(std::function<void(int)> action) { g_everyTurn = std::move(action); }
const std::vector<std::int64_t>& LiveWaitStarts() { return g_waitStarts; }

}  // namespace zv::sim

namespace zv::plat {

bool WaitLive(std::uint32_t ms, bool (*keepWaiting)()) {
  const std::int64_t deadline = sim::MonotonicNow() + ms;
  sim::g_waitStarts.push_back(sim::MonotonicNow());
  sim::detail::Record("WaitLive " + std::to_string(ms));
  for (;;) {
    const std::int64_t now = sim::MonotonicNow();
    if (now >= deadline) return true;
    sim::detail::LoopTurn();
    const int n = ++sim::g_waits;
    auto range = sim::g_atTurn.equal_range(n);
    std::vector<std::function<void()>> due;
    for (auto it = range.first; it != range.second; ++it) due.push_back(it->second);
    sim::g_atTurn.erase(range.first, range.second);
    for (auto& f : due) f();
    if (auto f = sim::g_everyTurn) f(n);
    if (keepWaiting && !keepWaiting()) return false;
    const std::int64_t after = sim::MonotonicNow();
    const std::int64_t next = std::min<std::int64_t>(deadline, after + sim::kNetWaitSliceMs);
    if (next > after) sim::PassTime(static_cast<int>(next - after));
  }
}

}  // namespace zv::plat
