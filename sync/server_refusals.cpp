// The Kiss-o'-Death pauses per server address, on the monotonic clock.
#include "sync/server_refusals.h"

#include <algorithm>
#include <map>

namespace zv {

namespace {
struct Refusal {
  bool denied = false;
  std::int64_t until = 0;      // monotonic ms; asked again from then on
  std::int64_t lastPause = 0;  // the pause of the last RATE in a row, ms
};

std::map<std::string, Refusal>& Refusals() {
  static std::map<std::string, Refusal> refusals;
  return refusals;
}
}  // namespace

bool ServerRefusesNow(const std::string& address, std::int64_t nowMs) {
  const auto it = Refusals().find(address);
  return it != Refusals().end() && (it->second.denied || nowMs < it->second.until);
}

void NoteServerDenied(const std::string& address) { Refusals()[address].denied = true; }

void NoteServerRate(const std::string& address, std::int64_t nowMs, std::int64_t longestPauseMs) {
  Refusal& r = Refusals()[address];
  const std::int64_t pause = r.lastPause == 0 ? kFirstRatePauseMs : r.lastPause * 2;
  r.lastPause = std::max<std::int64_t>(kFirstRatePauseMs, std::min(pause, longestPauseMs));
  r.until = nowMs + r.lastPause;
}

void NoteServerAnswered(const std::string& address) {
  const auto it = Refusals().find(address);
  if (it != Refusals().end() && !it->second.denied) Refusals().erase(it);
}

void ResetServerRefusals() { Refusals().clear(); }

}  // namespace zv
