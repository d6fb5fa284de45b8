// The simulated notification area: every call recorded with its record.
#include "platform/sim/sim_internal.h"

namespace zv::sim {

namespace {
std::vector<TrayCall> g_calls;
std::vector<LongTrayCall> g_longCalls;
bool g_refuseAdd = false;
bool g_refuseLong = false;
bool g_present = false;

std::uint32_t LongCall(LongTrayCall call) {
  call.answered = g_present && !g_refuseLong;
  g_longCalls.push_back(call);
  detail::Record("Shell_NotifyIconA long flags " + std::to_string(call.flags));
  return call.answered ? 1u : 0u;
}
}  // namespace

namespace detail {
void ResetTray() {
  g_calls.clear();
  g_longCalls.clear();
  g_refuseAdd = false;
  g_refuseLong = false;
  g_present = false;
}
}  // namespace detail

const std::vector<TrayCall>& TrayCalls() { return g_calls; }
const std::vector<LongTrayCall>& LongTrayCalls() { return g_longCalls; }
std::vector<LongTrayCall> Balloons() {
  std::vector<LongTrayCall> out;
  for (const LongTrayCall& c : g_longCalls)
    if (c.flags == 16 && !c.text.empty()) out.push_back(c);
  return out;
}
int BalloonsHidden() {
  int n = 0;
  for (const LongTrayCall& c : g_longCalls)
    if (c.flags == 16 && c.text.empty()) ++n;
  return n;
}
void RefuseLongRecord(bool refuse) { g_refuseLong = refuse; }
void ForgetTrayIcons() { g_present = false; }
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

std::uint32_t SetLongTip(const NotifyIconData&, const std::string& tip) {
  return sim::LongCall({4, tip.substr(0, kLongTipChars), "", "", false});
}

std::uint32_t ShowBalloon(const NotifyIconData&, const std::string& title, const std::string& text,
                          bool warning) {
  return sim::LongCall({16, "", title.substr(0, 63), text.substr(0, 255), false, warning});
}

std::uint32_t HideBalloon(const NotifyIconData&) {
  return sim::LongCall({16, "", "", "", false, false});
}

// The sim's code page is Latin-1: code points below 256 are one byte each.
std::string AnsiText(const std::string& utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    const std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
    unsigned code = len == 1 ? c : len == 2 ? (c & 0x1Fu) : len == 3 ? (c & 0x0Fu) : (c & 0x07u);
    for (std::size_t k = 1; k < len && i + k < utf8.size(); ++k)
      code = code << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3Fu);
    out.push_back(code < 256 ? static_cast<char>(code) : '?');
    i += len;
  }
  return out;
}

}  // namespace zv::plat
