// The stages of a run that asks the server by NTP, from the network session
// to the clock change; the run's opening steps have been taken.
#pragma once

#include <cstdint>
#include <string>

namespace zv {

// The longest pause after repeated "RATE" replies: the sync period, or the
// longest period when syncing by hand.
std::int64_t LongestRatePauseMs();

// Runs the NTP stages against `host` and ends the run.
void RunNtpStages(const std::string& host);

}  // namespace zv
