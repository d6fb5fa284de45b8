// The simulated NTS module: scripted answers per server, each after its
// delay with the message loop running, like the network waits.
#include <deque>
#include <map>

#include "platform/nts.h"
#include "platform/sim/sim_internal.h"

namespace zv::sim {

namespace {
bool g_beside = true;
std::map<std::string, std::deque<NtsScript>> g_scripts;
std::vector<NtsAsked> g_asks;
}  // namespace

namespace detail {
void ResetNts() {
  g_beside = true;
  g_scripts.clear();
  g_asks.clear();
}
}  // namespace detail

void SetNtsModuleBeside(bool beside) { g_beside = beside; }
void QueueNtsAnswer(const std::string& host, NtsScript script) { g_scripts[host].push_back(script); }
const std::vector<NtsAsked>& NtsAsks() { return g_asks; }

}  // namespace zv::sim

namespace zv::plat {

bool NtsModuleBeside() { return sim::g_beside; }

NtsEnd AskNtsTime(const std::string& host, std::uint16_t kePort, std::uint32_t keTimeoutMs,
                  const NtsAsk& ask, KeepWaiting keepWaiting, NtsAnswer* answer) {
  sim::detail::Record("AskNtsTime " + host + " " + std::to_string(kePort) + " " +
                      std::to_string(keTimeoutMs) + (ask.clockTrusted ? " trusted" : " relaxed"));
  sim::g_asks.push_back({host, ask});
  if (!sim::g_beside) return NtsEnd::NoModule;
  std::deque<sim::NtsScript>& queue = sim::g_scripts[host];
  if (queue.empty()) return NtsEnd::NotFound;
  const sim::NtsScript s = queue.front();
  queue.pop_front();
  const std::int64_t due = sim::MonotonicNow() + s.delayMs;
  if (sim::detail::WaitUntil(due, due + 1, keepWaiting) == sim::detail::Waited::GaveUp)
    return NtsEnd::GaveUp;
  answer->offset100ns = s.offset100ns;
  answer->accuracyMs = s.accuracyMs;
  answer->relaxed = s.relaxed;
  return s.end;
}

}  // namespace zv::plat
