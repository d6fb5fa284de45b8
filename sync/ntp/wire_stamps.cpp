#include "sync/ntp/wire_stamps.h"

#include "platform/udp.h"

namespace zv {

SentStamps SendStamped(const WireClock& clock, bool (*send)(void*), void* context) {
  SentStamps s;
  s.before100ns = clock.utc100ns();
  s.sent = send(context);
  s.after100ns = clock.utc100ns();
  // The request leaves somewhere inside the call, which takes a quarter of
  // a millisecond under Wine and far less on Windows: the middle is nearer
  // the wire than either end.
  s.stamp100ns = plat::SendStamp100ns(s.before100ns, s.after100ns);
  return s;
}

bool WatchFor(const WireClock& clock, std::int64_t firstSeen100ns, std::int64_t spanUs,
              ReadIn readIn, void* context) {
  const std::int64_t start = clock.steadyUs();
  for (std::int64_t seen = firstSeen100ns;; seen = clock.utc100ns()) {
    if (readIn(context, seen)) return true;
    if (clock.steadyUs() - start >= spanUs) return false;
  }
}

bool WatchAfterSend(const WireClock& clock, std::int64_t sentAfter100ns, ReadIn readIn,
                    void* context) {
  return WatchFor(clock, sentAfter100ns, kWatchAfterSendUs, readIn, context);
}

std::int64_t MsUntilDueWatch(std::int64_t sent100ns, std::int64_t lastDelay100ns,
                             std::int64_t now100ns, std::int64_t leadMs) {
  if (lastDelay100ns <= 0) return -1;
  // Cut to the millisecond below: a look that starts early still finds it.
  const std::int64_t ms = (sent100ns + lastDelay100ns - now100ns) / 10000 - leadMs;
  return ms > 0 ? ms : -1;
}

int ReadInAtWake(const WireClock& clock, int (*wait)(void*), int signalled, ReadIn readIn,
                 void* context) {
  const int w = wait(context);
  if (w == signalled) readIn(context, clock.utc100ns());
  return w;
}

}  // namespace zv
