// The automatic runs beside the period's timer. Each waits on a one-shot
// timer of its own and starts through RunSync, which turns it away while a
// run is under way and keeps NIST's 4-second rule for it.
#include "sync/auto_runs.h"

#include "platform/instance.h"
#include "platform/timer.h"
#include "platform/window.h"
#include "schedule/sync_schedule.h"
#include "sync/nts/nts_run.h"
#include "sync/protocol.h"
#include "sync/retry_policy.h"
#include "sync/run_state.h"
#include "sync/sync_run.h"
#include "sync/run_report.h"

namespace zv {

namespace {

// A timer that fires once: its id while armed, 0 otherwise.
struct OneShot {
  std::uint32_t id = 0;
  void Arm(std::uint32_t ms, plat::TimerProc proc) {
    Stop();
    id = plat::SetTimer(ms, proc);
  }
  // True when it was armed; stopped either way.
  bool Stop() {
    if (id == 0) return false;
    plat::KillTimer(id);
    id = 0;
    return true;
  }
};

OneShot g_startUp, g_retry, g_resume, g_settle;
std::int64_t g_retryDueMs = -1;
int g_attempts = 0;

// The address watch acts only on a waiting retry, so it runs only then:
// between runs nothing else is left running.
void DropRetry() {
  g_retry.Stop();
  g_retryDueMs = -1;
  plat::StopWatchingNetwork();
}

void StartUpTick() {
  g_startUp.Stop();
  SyncNow();
}

void RetryTick() {
  DropRetry();
  // The retry a network change was to bring forward runs now: a settle
  // still to come has nothing left to bring.
  g_settle.Stop();
  if (!AutomaticRunsOn()) return;
  // NTS has a list of its own, which the window does not show: its retries
  // go round all of it, from the first.
  if (ChosenProtocol == Protocol::Nts) return RunSync(RetryServerIndex(0, g_attempts, kNtsServerCount));
  const int chosen = plat::ListIndex(Ctl::Combo1);
  RunSync(RetryServerIndex(chosen, g_attempts, plat::ListCount(Ctl::Combo1)));
}

void ResumeTick() {
  g_resume.Stop();
  if (AutomaticRunsOn()) SyncNow();
}

// The network has settled: a waiting retry goes now; the run itself waits
// for the 4 s rule when it must.
void SettleTick() {
  g_settle.Stop();
  if (g_retryDueMs >= 0) RetryTick();
}

}  // namespace

bool AutomaticRunsOn() {
  const int hours = 12 - plat::ScrollValue(Ctl::VScroll1);
  return (hours >= 1 && hours <= 12) || SyncAtStartOption;
}

void ScheduleStartUpRun() {
  if (SyncAtStartOption) g_startUp.Arm(kStartUpRunDelayMs, &StartUpTick);
}

void RunEnded(const std::string& status) {
  LastRunStatus = status;
  if (FormClosed) return;
  DropRetry();
  if (!IsRetryableFailure(status) || !AutomaticRunsOn()) {
    g_attempts = 0;
  } else {
    const std::int64_t now = plat::MonotonicMs();
    const std::int64_t delay = RetryDelayMs(g_attempts + 1);
    // A retry never comes after the next regular update: that tick retries.
    const std::int64_t regular = NextRegularUpdateMs(now);
    ++g_attempts;
    if (regular < 0 || now + delay < regular) {
      g_retryDueMs = now + delay;
      g_retry.Arm(static_cast<std::uint32_t>(delay), &RetryTick);
      if (g_retry.id == 0)
        g_retryDueMs = -1;
      else
        plat::WatchNetwork();
    }
  }
  Form1::ShowRunOutcome(status);
}

void OnResume() {
  if (FormClosed || !AutomaticRunsOn()) return;
  g_resume.Arm(kResumeRunDelayMs, &ResumeTick);
}

void OnNetworkChange() {
  if (FormClosed || g_retryDueMs < 0) return;
  g_settle.Arm(kNetworkSettleMs, &SettleTick);
}

void AutomaticRunsChanged() {
  if (AutomaticRunsOn()) return;
  DropRetry();
  g_settle.Stop();
  g_attempts = 0;
}

void StopAutomaticRuns() {
  g_startUp.Stop();
  DropRetry();
  g_resume.Stop();
  g_settle.Stop();
}

std::int64_t RetryDueMs() { return g_retryDueMs; }
int RetryAttempts() { return g_attempts; }

void ResetAutomaticRuns() {
  g_startUp = g_retry = g_resume = g_settle = OneShot{};
  g_retryDueMs = -1;
  g_attempts = 0;
  SyncAtStartOption = false;
  LastRunStatus.clear();
  LastSetLocal = {};
}

}  // namespace zv
