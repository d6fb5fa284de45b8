// The last query time per host, on the monotonic clock (plat::MonotonicMs).
#include "sync/query_spacing.h"

#include <map>

namespace zv {

namespace {
std::map<std::string, std::int64_t>& LastSent() {
  static std::map<std::string, std::int64_t> last;
  return last;
}
}  // namespace

std::int64_t QueryWaitMs(const std::string& host, std::int64_t nowMs) {
  const auto it = LastSent().find(host);
  if (it == LastSent().end()) return 0;
  const std::int64_t wait = it->second + kMinQueryGapMs - nowMs;
  return wait > 0 ? wait : 0;
}

void NoteQuerySent(const std::string& host, std::int64_t nowMs) { LastSent()[host] = nowMs; }

void ResetQuerySpacing() { LastSent().clear(); }

}  // namespace zv
