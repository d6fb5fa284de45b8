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
// Asks `host` for its time at any of its addresses but `otherThan`, waiting
// with the message loop running and keeping to the query spacing. Leaves the
// run's shared parse outcome (TimeError, AdvanceTenths) as it found it.
using AskServerTime = Answer (*)(const std::string& host, const std::string& otherThan,
                                 ServerTime* time);

// One server's word is weighed against the last set that two servers
// confirmed, as the whole distance from it: what sets on one server's word
// have moved the clock since then, and the change at hand. The anchor is
// kept in the settings store too (Options\ConfirmedSetTime and
// Options\UnconfirmedShift), so that a restart reopens no walk; a store that
// others can write is one the program trusts for its other settings as well,
// and the cap bounds what a forged anchor can give a lying server.
//
// The monotonic time (plat::MonotonicMs) of the last set that two servers
// confirmed; kNoSetYet when none is known.
inline std::int64_t LastConfirmedSetMs = kNoSetYet;
// How far sets on one server's word have moved the clock since then (since
// the first set, before any was confirmed), ms; positive: forward.
inline std::int64_t UnconfirmedShiftMs = 0;
// Whether this process has read the store's anchor. It does so at its first
// weighing; from then on the two numbers above are the anchor, and each
// later run is spared the store's round trips.
inline bool StoredAnchorRead = false;
// The clock took the set that the last WeighServerTime believed: the anchor
// in memory moves at once, the store's with KeepClockSetAnchor.
void NoteClockSet();
// Writes what NoteClockSet changed to the settings store; nothing when it
// changed nothing since. Each store write is a round trip to the system's
// registry, so a run makes it once its outcome is shown.
void KeepClockSetAnchor();

enum class Verdict : std::uint8_t {
  Believed,     // a small change, or the other server agrees
  TooEarly,     // before the build day
  Disagree,     // the other server's time is another
  Unconfirmed,  // the other server could not be asked or gave no usable time
  GaveUp        // the wait for the other server was given up
};

// Weighs `first`, the time that `host` gave at `first.address`: measures
// the change against the system clock now and, with the shift since the last
// confirmed set, against the allowance; when that is exceeded, asks the
// list's other server through `ask`, whose word counts only from another
// address.
Verdict WeighServerTime(const std::string& host, const ServerTime& first, AskServerTime ask);
// The same with the server to ask named (`other`, "" for none), and the
// change taken as large whatever its size when `alwaysLarge`.
Verdict WeighServerTimeWith(const std::string& other, const ServerTime& first, AskServerTime ask,
                            bool alwaysLarge);
// What the last weighing found, for the notice that tells of a refusal:
// how far the first server's time lay from the clock, ms (positive: the
// clock was behind), and the server asked for a second word ("" for none).
inline std::int64_t LastWeighedChangeMs = 0;
inline std::string LastWeighedOther;

// The run's status text for TooEarly, Disagree and Unconfirmed.
std::string RefusalText(Verdict verdict);

}  // namespace zv
