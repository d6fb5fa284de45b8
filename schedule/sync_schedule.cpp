// The sync timer: arming it for the chosen period, the period selector's
// change handling and the next-update display.
#include "schedule/sync_schedule.h"

#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "platform/timer.h"
#include "platform/window.h"
#include "schedule/time_stamp.h"

namespace zv {

namespace {
constexpr std::uint32_t kMsPerHour = 3600000;
constexpr int kManualValue = 12;  // the selector's bottom value: no timer
// The sync timer armed last: when, and its period; 0 while none runs.
std::int64_t g_armedAtMs = 0;
std::int64_t g_periodMs = 0;
}  // namespace

void Form1::ChangeInterval(std::int32_t HourlyInterval) {
  if (HourlyInterval < 1 || HourlyInterval > 12) return;  // manual mode: leave all as it is
  // Replacing, not adding: at most one sync timer may exist.
  plat::KillTimer(TimerID);
  TimerID = plat::SetTimer(static_cast<std::uint32_t>(HourlyInterval) * kMsPerHour, &SyncTimerTick);
  g_armedAtMs = plat::MonotonicMs();
  g_periodMs = TimerID != 0 ? static_cast<std::int64_t>(HourlyInterval) * kMsPerHour : 0;
  plat::SetText(Ctl::Label10, TimeStampNow(HourlyInterval));
}

void ApplyPeriodSelector() {
  const int v = plat::ScrollValue(Ctl::VScroll1);
  if (v >= 0 && v < kManualValue) {
    plat::SetText(Ctl::Label7, std::to_string(12 - v));
    Form1::ChangeInterval(12 - v);
  } else if (v == kManualValue) {
    plat::SetText(Ctl::Label7, "0");
    plat::KillTimer(TimerID);  // TimerID keeps the stopped timer's id
    g_periodMs = 0;
    plat::SetText(Ctl::Label10, "");
  }
}

std::int64_t NextRegularUpdateMs(std::int64_t nowMs) {
  if (g_periodMs <= 0) return -1;
  if (nowMs < g_armedAtMs) return g_armedAtMs + g_periodMs;
  const std::int64_t ticks = (nowMs - g_armedAtMs) / g_periodMs + 1;
  return g_armedAtMs + ticks * g_periodMs;
}

void ResetRegularSchedule() {
  g_armedAtMs = 0;
  g_periodMs = 0;
}

}  // namespace zv
