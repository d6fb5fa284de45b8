// Shared pieces of the simulated platform's areas.
#pragma once

#include <string>

#include "platform/sim/sim.h"

namespace zv::sim::detail {

void ResetWindow();
void ResetNet();
void ResetUdp();
void ResetClock();
void ResetTimers();
void ResetRegistry();
void ResetSettings();
void ResetTray();
void ResetProcess();
void DeliverElevatedOutcome();  // a prompt not held: its outcome, at the loop's turn
void ResetWait();
void ResetSecurity();
void ResetNts();
void ResetInstance();
void ResetServicePipe();
void ResetServiceHost();

void Record(const std::string& line);
// One turn of the message loop inside a network wait: its hooks run.
void PumpDuringNetWait();
void LoopTurn();
enum class Waited { Due, TimedOut, GaveUp };
// Waits until `due` (-1: never) or `deadline`, whichever comes first, on the
// monotonic clock; between slices the message loop runs and `keep` (if any)
// is asked whether to go on.
Waited WaitUntil(std::int64_t due, std::int64_t deadline, plat::KeepWaiting keep);
std::string Lower(std::string s);
// Whether a server of that kind stands at `address`.
bool HasDaytimeServer(const std::string& address);
bool HasUdpServer(const std::string& address);
const char* Name(Ctl c);

}  // namespace zv::sim::detail
