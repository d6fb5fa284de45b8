// The stages of a run that asks the server by NTP, from the network session
// to the clock change; the run's opening steps have been taken.
#pragma once

#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "sync/plausibility.h"

namespace zv {

// The longest pause after repeated "RATE" replies: the sync period, or the
// longest period when syncing by hand.
std::int64_t LongestRatePauseMs();

// Runs the NTP stages against `host` and ends the run.
void RunNtpStages(const std::string& host);

// The server's time as of now, from its offset to our clock, as told at
// `address`.
ServerTime NtpServerTime(std::int64_t offset100ns, const std::string& address);

// The last stage of a run that measured the offset: the clock set to our own
// reading plus `offset100ns`, the texts and the run's end. False when the
// window closed at the end; the caller then releases what it holds.
// `authenticated`: the offset came from an authenticated answer.
bool SetClockByOffset(std::int64_t offset100ns, std::int32_t accuracyMs,
                      const plat::SystemTime& before, bool authenticated);

}  // namespace zv
