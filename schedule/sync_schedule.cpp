// The sync timer: arming it for the chosen period, the period selector's
// change handling and the next-update display.
#include "schedule/sync_schedule.h"

#include <cstdint>
#include <string>

#include "platform/timer.h"
#include "platform/window.h"
#include "schedule/time_stamp.h"
#include "sync/run_state.h"
#include "sync/sync_run.h"

namespace zv {

namespace {
constexpr std::uint32_t kMsPerHour = 3600000;
constexpr int kManualValue = 12;  // the selector's bottom value: no timer
}  // namespace

void Form1::ChangeInterval(std::int32_t HourlyInterval) {
  if (HourlyInterval < 1 || HourlyInterval > 12) return;  // manual mode: leave all as it is
  // Replacing, not adding: at most one sync timer may exist.
  plat::KillTimer(TimerID);
  TimerID = plat::SetTimer(static_cast<std::uint32_t>(HourlyInterval) * kMsPerHour, &SyncNow);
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
    plat::SetText(Ctl::Label10, "");
  }
}

}  // namespace zv
