// The build-day floor and the second server's word on a large change.
#include "sync/second_opinion.h"

#include "platform/clock.h"
#include "platform/window.h"  // the server list's entries, as the window model has them
#include "sync/run_memory.h"

namespace zv {

namespace {
// The list's other entry; "" when `host` is not in the list.
std::string OtherServer(const std::string& host) {
  for (int i = 0; i < kServerCount; ++i)
    if (host == kServerHosts[i]) return kServerHosts[(i + 1) % kServerCount];
  return {};
}
}  // namespace

namespace {
// What the last weighing believed, for NoteClockSet.
struct Believed {
  bool confirmed = false;   // two servers agreed
  std::int64_t changeMs = 0;  // the change one server's word made
};
Believed g_believed;
}  // namespace

namespace {
// The anchor as stored: the clock's UTC reading (SerialMs) right after the
// confirmed set, and the shift since. The shift can never lie beyond the cap.
std::int64_t EpochMs() { return ToSerialSeconds({1601, 1, 1, 0, 0, 0}) * 1000; }
std::int64_t LastMs() { return ToSerialSeconds({9999, 12, 31, 23, 59, 59}) * 1000 + 999; }
std::int64_t ClockUtcMs() {
  plat::SystemTime utc{};
  plat::GetSystemTime(utc);
  return SerialMs(utc);
}

// When this process knows no anchor, the store's, if it holds one that this
// program could have written. The time since the set is the clock's reading
// less the shift that one server's word made; a clock moved back by someone
// else counts as no time passed, one moved on counts no further than the cap.
void LoadStoredAnchor(std::int64_t clockMs, std::int64_t nowMs) {
  const auto shift = RecallNumber(kKeyUnconfirmedShift, -kOneServerCapMs, kOneServerCapMs);
  if (!shift) return;
  const auto setAt = RecallNumber(kKeyConfirmedSetTime, EpochMs(), LastMs());
  UnconfirmedShiftMs = *shift;
  if (!setAt) return;
  // Past this the limit stands at the cap: no need to count further.
  constexpr std::int64_t kCapReachedMs = (kOneServerCapMs - kSmallChangeMs) * 1000;
  std::int64_t sinceMs = clockMs - *shift - *setAt;
  if (sinceMs < 0) sinceMs = 0;
  if (sinceMs > kCapReachedMs) sinceMs = kCapReachedMs;
  LastConfirmedSetMs = nowMs - sinceMs;
  if (LastConfirmedSetMs == kNoSetYet) --LastConfirmedSetMs;  // a millisecond earlier, not "none"
}
}  // namespace

namespace {
// What NoteClockSet changed of the anchor and the store does not have yet.
struct Unkept {
  bool shift = false;
  bool setTime = false;
  std::int64_t setTimeMs = 0;  // the clock's UTC reading right after that set
};
Unkept g_unkept;
}  // namespace

void NoteClockSet() {
  if (g_believed.confirmed) {
    LastConfirmedSetMs = plat::MonotonicMs();
    UnconfirmedShiftMs = 0;
    g_unkept.setTime = true;
    g_unkept.setTimeMs = ClockUtcMs();
  } else {
    UnconfirmedShiftMs += g_believed.changeMs;
  }
  g_unkept.shift = true;
  g_believed = {};
}

void KeepClockSetAnchor() {
  if (g_unkept.setTime) KeepNumber(kKeyConfirmedSetTime, g_unkept.setTimeMs);
  if (g_unkept.shift) KeepNumber(kKeyUnconfirmedShift, UnconfirmedShiftMs);
  g_unkept = {};
}

Verdict WeighServerTime(const std::string& host, const ServerTime& first, AskServerTime ask) {
  const std::string other = OtherServer(host);
  return WeighServerTimeWith(other == host ? std::string() : other, first, ask, false);
}

Verdict WeighServerTimeWith(const std::string& other, const ServerTime& first, AskServerTime ask,
                            bool alwaysLarge) {
  g_believed = {};
  LastWeighedChangeMs = 0;
  LastWeighedOther.clear();
  if (BeforeEarliestDay(first.utcMs)) return Verdict::TooEarly;
  plat::SystemTime clockUtc{};
  plat::GetSystemTime(clockUtc);
  const std::int64_t nowMs = plat::MonotonicMs();
  if (!StoredAnchorRead) {
    StoredAnchorRead = true;
    if (LastConfirmedSetMs == kNoSetYet && UnconfirmedShiftMs == 0) LoadStoredAnchor(SerialMs(clockUtc), nowMs);
  }
  // Positive: the clock is slow and would go forward.
  const std::int64_t changeMs = UtcMsAt(first, nowMs) - SerialMs(clockUtc);
  LastWeighedChangeMs = changeMs;
  LastWeighedOther = other;
  const std::int64_t sinceMs = LastConfirmedSetMs == kNoSetYet ? kNoSetYet : nowMs - LastConfirmedSetMs;
  // Small steps add up: the whole distance from the confirmed set counts,
  // so a step back towards it is small however far the clock went.
  if (!alwaysLarge && !IsLargeChange(UnconfirmedShiftMs + changeMs, sinceMs)) {
    g_believed = {false, changeMs};
    return Verdict::Believed;
  }

  if (other.empty()) return Verdict::Unconfirmed;
  ServerTime second;
  switch (ask(other, first.address, &second)) {
    case Answer::GaveUp:
      return Verdict::GaveUp;
    case Answer::NoTime:
      return Verdict::Unconfirmed;
    case Answer::Time:
      break;
  }
  // One machine behind both names is one server's word.
  if (second.address == first.address) return Verdict::Unconfirmed;
  if (!ServersAgree(first, second)) return Verdict::Disagree;
  g_believed = {true, 0};
  return Verdict::Believed;
}

std::string RefusalText(Verdict verdict) {
  switch (verdict) {
    case Verdict::TooEarly:
      return "Time error!";
    case Verdict::Disagree:
      return "The servers disagree: clock not changed!";
    default:
      return "Cannot confirm the time with a second server!";
  }
}

}  // namespace zv
