// The last query time of each server asked, on the monotonic clock.
#include "sync/query_spacing.h"

#include <algorithm>
#include <map>

#include "platform/clock.h"
#include "platform/wait.h"
#include "sync/run_state.h"
#include "sync/run_report.h"

namespace zv {

namespace {
// The addresses asked in this process; a handful.
std::map<std::string, std::int64_t>& LastSent() {
  static std::map<std::string, std::int64_t> last;
  return last;
}
}  // namespace

std::int64_t QueryWaitMs(const std::string& address, std::int64_t nowMs) {
  const auto it = LastSent().find(address);
  if (it == LastSent().end()) return 0;
  const std::int64_t left = it->second + kMinQueryGapMs - nowMs;
  // A steady clock never runs back; were it to, the gap counts from now.
  if (left > kMinQueryGapMs) return kMinQueryGapMs;
  return left > 0 ? left : 0;
}

void NoteQuerySent(const std::string& address, std::int64_t nowMs) { LastSent()[address] = nowMs; }

void ResetQuerySpacing() { LastSent().clear(); }

std::int64_t QueryTurnMs(const std::string& address, std::int64_t nowMs) {
  const auto it = LastSent().find(address);
  if (it == LastSent().end()) return 0;
  // The margin counts whether or not the 4 s are over: a query due 4.0 s
  // after the last may reach the server sooner than that.
  constexpr std::int64_t kTurnMs = kMinQueryGapMs + kQueryWaitMarginMs;
  const std::int64_t left = it->second + kTurnMs - nowMs;
  if (left > kTurnMs) return kTurnMs;
  return left > 0 ? left : 0;
}

bool WaitForQueryTurn(const std::vector<plat::HostAddress>& addresses, bool (*keepWaiting)()) {
  std::int64_t wait = 0;
  const std::int64_t now = plat::MonotonicMs();
  for (const plat::HostAddress& a : addresses) wait = std::max(wait, QueryTurnMs(a.text, now));
  if (wait <= 0) return true;
  // The tip tells why nothing seems to happen meanwhile.
  ShowWaitingForTurn(true);
  const bool waited = plat::WaitLive(static_cast<std::uint32_t>(wait), keepWaiting);
  ShowWaitingForTurn(false);
  return waited;
}

bool TakeQueryTurn(const std::string& address, bool (*keepWaiting)()) {
  if (!WaitForQueryTurn({plat::HostAddress{address, {}}}, keepWaiting)) return false;
  NoteQuerySent(address, plat::MonotonicMs());
  return true;
}

void ShowWaitingForTurn(bool waiting) {
  WaitingForServerTurn = waiting;
  Form1::ShowTrayTip();
}

}  // namespace zv
