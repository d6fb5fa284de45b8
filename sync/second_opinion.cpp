// The build-day floor and the second server's word on a large change.
#include "sync/second_opinion.h"

#include "platform/clock.h"
#include "platform/window.h"  // the server list's entries, as the window model has them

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

void NoteClockSet() {
  if (g_believed.confirmed) {
    LastConfirmedSetMs = plat::MonotonicMs();
    UnconfirmedShiftMs = 0;
  } else {
    UnconfirmedShiftMs += g_believed.changeMs;
  }
  g_believed = {};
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
