// The last send time per server, on the monotonic clock (plat::MonotonicMs).
#include "sync/query_spacing.h"

#include <algorithm>
#include <map>

namespace zv {

namespace {
std::map<std::string, std::int64_t>& LastSent() {
  static std::map<std::string, std::int64_t> sent;
  return sent;
}
}  // namespace

std::int64_t QueryWaitMs(const std::string& host, std::int64_t nowMs) {
  const auto it = LastSent().find(host);
  if (it == LastSent().end()) return 0;
  return std::max<std::int64_t>(0, it->second + kMinQueryGapMs - nowMs);
}

void NoteQuerySent(const std::string& host, std::int64_t nowMs) { LastSent()[host] = nowMs; }

void ResetQuerySpacing() { LastSent().clear(); }

}  // namespace zv
