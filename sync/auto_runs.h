// The runs that come by themselves beside the period's timer: one at
// start-up, the retries after a failure, one after resume from sleep, and a
// waiting retry brought forward when the network comes up. Each goes
// through RunSync like every other run.
#pragma once

#include <cstdint>
#include <string>

#include "platform/clock.h"

namespace zv {

// "Set the clock at start": a run once start-up has ended, and retries even
// in manual mode.
inline bool SyncAtStartOption = false;

// The outcome of the last run that ended, for the tray tip; before the
// first, the status start-up showed. LastSetLocal: the local time read right
// after the last successful set.
inline std::string LastRunStatus;
inline plat::SystemTime LastSetLocal{};
// The server the last run asked first ("" before the first run): the list's
// entry, a retry's own, or the NTS server.
inline std::string LastRunServer;

inline constexpr std::uint32_t kStartUpRunDelayMs = 10;  // the first turn of the loop
inline constexpr std::uint32_t kResumeRunDelayMs = 10000;
// A burst of address changes settles for this long before it counts.
inline constexpr std::uint32_t kNetworkSettleMs = 2000;

// A period of 1 to 12 hours, or "SyncAtStart" on.
bool AutomaticRunsOn();

// Start-up has ended: with "SyncAtStart" on, one run, as a tick would.
void ScheduleStartUpRun();
// Every run calls this as it ends, with its status text: a failure worth
// retrying arms the next retry, anything else ends the retries.
void RunEnded(const std::string& status);
// The system resumed from sleep or hibernation.
void OnResume();
// The platform saw the machine's addresses change.
void OnNetworkChange();
// The period or "SyncAtStart" changed: with automatic runs off, a waiting
// retry is dropped.
void AutomaticRunsChanged();
// Shut-down: every timer of these runs stopped.
void StopAutomaticRuns();

// A retry is waiting; its due time on the monotonic clock, -1 when none.
std::int64_t RetryDueMs();
// Failed runs in a row that armed a retry; 0 after a success.
int RetryAttempts();

void ResetAutomaticRuns();  // tests only

}  // namespace zv
