// The simulated notification area: every call recorded with its record.
#include "platform/sim/sim_internal.h"

namespace zv::sim {

namespace {
std::vector<TrayCall> g_calls;
bool g_refuseAdd = false;
bool g_present = false;
}  // namespace

namespace detail {
void ResetTray() {
  g_calls.clear();
  g_refuseAdd = false;
  g_present = false;
}
}  // namespace detail

const std::vector<TrayCall>& TrayCalls() { return g_calls; }
void RefuseTrayAdd(bool refuse) { g_refuseAdd = refuse; }
bool TrayIconPresent() { return g_present; }

}  // namespace zv::sim

namespace zv::plat {

std::uint32_t Shell_NotifyIconA(std::uint32_t message, const NotifyIconData& data) {
  bool ok = true;
  if (message == kNimAdd) {
    ok = !sim::g_refuseAdd && !sim::g_present;
    if (ok) sim::g_present = true;
  } else if (message == kNimModify) {
    ok = sim::g_present;
  } else if (message == kNimDelete) {
    ok = sim::g_present;
    sim::g_present = false;
  }
  sim::g_calls.push_back({message, data, ok});
  sim::detail::Record("Shell_NotifyIconA " + std::to_string(message) + " flags " +
                      std::to_string(data.uFlags) + " icon " + std::to_string(data.hIcon));
  return ok ? 1u : 0u;
}

}  // namespace zv::plat
