// Where a request and its reply are stamped, so that an exchange's t1 and
// t4 are the wire's and not the calls' around them (each a trip through
// Winsock, slow under Wine). The program's NTP and the NTS module both
// stamp this way, each over its own sockets.
#pragma once

#include <cstdint>

namespace zv {

// The clocks the stamps read: the precise clock (100 ns since 1601) and a
// steady count of microseconds for the watch below.
struct WireClock {
  std::int64_t (*utc100ns)();
  std::int64_t (*steadyUs)();
};

struct SentStamps {
  bool sent = false;  // the whole request went
  std::int64_t before100ns = 0, after100ns = 0;  // the clock on both sides of the call
  std::int64_t stamp100ns = 0;  // t1: SendStamp100ns of the two
};

// Sends with `send(context)`, true when the whole request went, reading the
// clock right before and right after the call.
SentStamps SendStamped(const WireClock& clock, bool (*send)(void* context), void* context);

// Reads whatever is in on the request's socket, each datagram stamped
// `seen100ns`; true when something came (a datagram, or the news of a
// refusal).
using ReadIn = bool (*)(void* context, std::int64_t seen100ns);

// How long a request's socket is looked at directly once it has gone: a
// near server's reply comes within it, and news of it through a wait
// (a window's queue, an event) would come later. The thread is held that
// long at most.
constexpr std::int64_t kWatchAfterSendUs = 1000;

// Looks with `readIn` until something came or kWatchAfterSendUs have passed
// since the send returned at `sentAfter100ns`: the first look stamped with
// that, each later one with the clock read right before it, so that a
// datagram is never stamped after the read that found it. True when
// something came.
bool WatchAfterSend(const WireClock& clock, std::int64_t sentAfter100ns, ReadIn readIn,
                    void* context);

// The same for `spanUs`, the first look stamped `firstSeen100ns`.
bool WatchFor(const WireClock& clock, std::int64_t firstSeen100ns, std::int64_t spanUs,
              ReadIn readIn, void* context);

// For a request stamped `sent100ns` to a server whose last answer's round
// trip was `lastDelay100ns` (0: none known): the whole milliseconds to wait
// at `now100ns` before looking directly, from `leadMs` before the reply is
// due; -1 when there is no such wait (none known, or due sooner).
std::int64_t MsUntilDueWatch(std::int64_t sent100ns, std::int64_t lastDelay100ns,
                             std::int64_t now100ns, std::int64_t leadMs);

// Waits with `wait(context)`; when it returns `signalled`, reads the clock
// at once and then reads in with that stamp, however long the reads take.
// The wait's result.
int ReadInAtWake(const WireClock& clock, int (*wait)(void* context), int signalled, ReadIn readIn,
                 void* context);

}  // namespace zv
