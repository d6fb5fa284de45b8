// Whether a server's time may be set: not before the build day, and a large
// change only when the other server of the list, asked by the same protocol,
// agrees. The protocol's query comes in as a function, so that each protocol
// brings its own.
#pragma once

#include <cstdint>
#include <string>

#include "sync/plausibility.h"

namespace zv {

enum class Answer : std::uint8_t {
  Time,    // *time holds the server's time
  NoTime,  // no answer, or none that can be used
  GaveUp   // a wait was given up: the user stopped the run or the window closed
};
// Asks `host` for its time, waiting with the message loop running and
// keeping to the query spacing. Leaves the run's shared parse outcome
// (TimeError, AdvanceTenths) as it found it.
using AskServerTime = Answer (*)(const std::string& host, ServerTime* time);

// The monotonic time (plat::MonotonicMs) of the last set that the clock took
// in this process; kNoSetYet before the first.
inline std::int64_t LastClockSetMs = kNoSetYet;
// The clock took a set just now.
void NoteClockSet();

enum class Verdict : std::uint8_t {
  Believed,     // a small change, or the other server agrees
  TooEarly,     // before the build day
  Disagree,     // the other server's time is another
  Unconfirmed,  // the other server could not be asked or gave no usable time
  GaveUp        // the wait for the other server was given up
};

// Weighs `first`, the time that `host` gave: measures the change against
// the system clock now and, when it is large, asks the list's other server
// through `ask`.
Verdict WeighServerTime(const std::string& host, const ServerTime& first, AskServerTime ask);
// The same with the server to ask named (`other`, "" for none), and the
// change taken as large whatever its size when `alwaysLarge`.
Verdict WeighServerTimeWith(const std::string& other, const ServerTime& first, AskServerTime ask,
                            bool alwaysLarge);
// The run's status text for TooEarly, Disagree and Unconfirmed.
std::string RefusalText(Verdict verdict);

}  // namespace zv
