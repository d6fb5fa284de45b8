// The simulated NTS module: scripted answers per server, each after its
// delay with the message loop running, like the network waits.
#include <algorithm>
#include <deque>
#include <map>

#include "platform/nts.h"
#include "platform/sim/sim_internal.h"

namespace zv::sim {

namespace {
bool g_beside = true;
std::map<std::string, std::deque<NtsScript>> g_scripts;
std::vector<NtsAsked> g_asks;
std::vector<NtsRequestSent> g_requests;
std::map<std::string, std::int64_t> g_prepared;  // host: when its key exchange began
}  // namespace

namespace detail {
void ResetNts() {
  g_beside = true;
  g_scripts.clear();
  g_asks.clear();
  g_requests.clear();
  g_prepared.clear();
}
}  // namespace detail

void SetNtsModuleBeside(bool beside) { g_beside = beside; }
void QueueNtsAnswer(const std::string& host, NtsScript script) { g_scripts[host].push_back(script); }
const std::vector<NtsAsked>& NtsAsks() { return g_asks; }
const std::vector<NtsRequestSent>& NtsRequests() { return g_requests; }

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
  // The key exchange: under way since its prepare, if it had one.
  const auto prepared = sim::g_prepared.find(host);
  std::int64_t keDone = sim::MonotonicNow() + s.keMs;
  if (prepared != sim::g_prepared.end()) {
    keDone = std::max(sim::MonotonicNow(), prepared->second + s.keMs);
    sim::g_prepared.erase(prepared);
  }
  if (sim::detail::WaitUntil(keDone, keDone + 1, keepWaiting) == sim::detail::Waited::GaveUp)
    return NtsEnd::GaveUp;
  if (!s.address.empty() && ask.takeTurn) {
    if (!ask.takeTurn(s.address, keepWaiting)) return NtsEnd::GaveUp;
    sim::g_requests.push_back({s.address, sim::MonotonicNow()});
  }
  const std::int64_t due = sim::MonotonicNow() + (s.delayMs - s.keMs);
  if (sim::detail::WaitUntil(due, due + 1, keepWaiting) == sim::detail::Waited::GaveUp)
    return NtsEnd::GaveUp;
  answer->offset100ns = s.offset100ns;
  answer->accuracyMs = s.accuracyMs;
  answer->relaxed = s.relaxed;
  return s.end;
}

void PrepareNtsKeyExchange(const std::string& host, std::uint16_t, std::uint32_t, const NtsAsk& ask) {
  sim::detail::Record("PrepareNts " + host + (ask.clockTrusted ? " trusted" : " relaxed"));
  if (sim::g_beside && !sim::g_prepared.count(host)) sim::g_prepared[host] = sim::MonotonicNow();
}

void CancelPreparedNts() {
  for (const auto& p : sim::g_prepared) sim::detail::Record("CancelNts " + p.first);
  sim::g_prepared.clear();
}

}  // namespace zv::plat
