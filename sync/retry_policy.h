// Which failed runs are tried again, when, and which server a retry asks.
#pragma once

#include <cstdint>
#include <string>

namespace zv {

// A run that ended with this status is worth trying again: the network or
// the server may be back soon. Stop, a refused clock change and success are not.
bool IsRetryableFailure(const std::string& status);

// The wait before retry number `attempt` (1 for the first after a failure):
// 15 s, 30 s, 1, 2, 4, 8, 16 and 32 minutes, then 60 minutes for every later one.
std::int64_t RetryDelayMs(int attempt);

// The server list's entry that retry number `attempt` asks: the entries after
// the chosen one in turn, so the other server first with two, then the
// chosen one again. `chosen` outside the list counts as the first entry.
int RetryServerIndex(int chosen, int attempt, int count);

}  // namespace zv
