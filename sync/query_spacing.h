// NIST asks every client to leave at least 4 s between two queries to the
// same server; clients that ask more often are refused. Every query of the
// program notes itself here and waits while this says so. A server is its
// address, not its name: two names may stand for one machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/net.h"

namespace zv {

inline constexpr std::int64_t kMinQueryGapMs = 4000;
// Milliseconds still to wait before `address` may be asked again (0: now).
std::int64_t QueryWaitMs(const std::string& address, std::int64_t nowMs);
// A query to `address` goes out at monotonic time `nowMs`.
void NoteQuerySent(const std::string& address, std::int64_t nowMs);
void ResetQuerySpacing();  // tests only

// A query is noted as it goes out, but reaches the server a little later,
// and not always equally late: a server's turn comes this much after the
// 4 s, so that the server too never sees two within 4 s.
inline constexpr std::int64_t kQueryWaitMarginMs = 250;
// The wait before `address` may be asked (0: now): until 4 s and the margin
// have passed since it was last asked, judged at `nowMs`, the moment the
// query would go.
std::int64_t QueryTurnMs(const std::string& address, std::int64_t nowMs);
// Waits with the window live until every one of `addresses` may be asked
// again (no wait when they may be asked now). False when `keepWaiting` gave
// the wait up.
bool WaitForQueryTurn(const std::vector<plat::HostAddress>& addresses, bool (*keepWaiting)());
// Waits as WaitForQueryTurn for `address` alone, then notes a query to it
// as going now: for a query that goes out the moment its turn comes.
bool TakeQueryTurn(const std::string& address, bool (*keepWaiting)());
// The tray tip says that the run waits for a server's turn while `waiting`.
void ShowWaitingForTurn(bool waiting);

}  // namespace zv
