// The last query time of each server asked, on the monotonic clock.
#include "sync/query_spacing.h"

#include <map>

#include "platform/clock.h"
#include "platform/wait.h"
#include "sync/run_state.h"
#include "ui/tray_picture.h"

namespace zv {

namespace {
// Host names as the server list gives them; a handful at most.
std::map<std::string, std::int64_t>& LastSent() {
  static std::map<std::string, std::int64_t> last;
  return last;
}
}  // namespace

std::int64_t QueryWaitMs(const std::string& host, std::int64_t nowMs) {
  const auto it = LastSent().find(host);
  if (it == LastSent().end()) return 0;
  const std::int64_t left = it->second + kMinQueryGapMs - nowMs;
  // A steady clock never runs back; were it to, the gap counts from now.
  if (left > kMinQueryGapMs) return kMinQueryGapMs;
  return left > 0 ? left : 0;
}

void NoteQuerySent(const std::string& host, std::int64_t nowMs) { LastSent()[host] = nowMs; }

void ResetQuerySpacing() { LastSent().clear(); }

bool WaitForQueryTurn(const std::string& host, bool (*keepWaiting)()) {
  const std::int64_t left = QueryWaitMs(host, plat::MonotonicMs());
  if (left <= 0) return true;
  // The tip tells why nothing seems to happen meanwhile.
  WaitingForServerTurn = true;
  Form1::ShowTrayTip();
  const bool waited = plat::WaitLive(static_cast<std::uint32_t>(left + kQueryWaitMarginMs), keepWaiting);
  WaitingForServerTurn = false;
  Form1::ShowTrayTip();
  return waited;
}

}  // namespace zv
