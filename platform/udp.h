// The NTP client's network calls: one UDP socket per exchange, datagrams to
// the addresses of a server's name and whatever comes back to that socket.
//
// The waits (for a datagram, and the pause between requests) never block
// the message loop: while one lasts, the platform lets other
// handlers run as in a yield, and after each of them asks `keepWaiting`
// whether to go on. Arrivals are stamped by the platform the moment they
// come in (on Windows, as the window's thread sees each one, from whatever
// loop it runs), not when the wait returns.
#pragma once

#include <cstdint>
#include <string>

#include "platform/net.h"

namespace zv::plat {

using UdpLink = std::uintptr_t;  // 0: none

// One datagram that came to the link's socket.
struct Datagram {
  std::string bytes;        // as much as came, up to 512 bytes
  std::string fromAddress;  // the sender's address, as HostAddress::text reads
  bool fromServerPort = false;  // it came from the port the link was opened for
  std::int64_t arrived100ns = 0;  // PreciseUtcNow100ns at arrival
  std::int64_t arrivedMs = 0;     // MonotonicMs at arrival
  // No datagram but the news that `fromAddress` refused a request ("port
  // unreachable": nothing listens there); `bytes` is empty.
  bool refused = false;
};

// Readies UDP for sending to `addresses` (of one LookUpHost for the
// server's port) and receiving what each of them sends back, waiting at
// most `timeoutMs`. Done: `*link` is set. Failed: no socket could be had.
// GaveUp: keepWaiting said no. `session` is a session of OpenNetSession.
WaitEnd OpenUdpLink(NetSession session, const std::vector<HostAddress>& addresses,
                    std::uint32_t timeoutMs, KeepWaiting keepWaiting, UdpLink* link);

// Sends `bytes` to the link's address number `address`, reading the
// monotonic clock right before it goes out and the precise clock
// (PreciseUtcNow100ns) on both sides of the call that sends it, for a
// `*sent100ns` of SendStamp100ns. False when the platform could not send it
// there.
bool SendDatagram(UdpLink link, std::size_t address, const std::string& bytes,
                  std::int64_t* sent100ns, std::int64_t* sentMs);

// The moment a request went, from the precise clock read right before and
// right after the call that sent it: the middle, as the datagram leaves
// somewhere inside the call; `before` if the clock went back meanwhile.
inline std::int64_t SendStamp100ns(std::int64_t before, std::int64_t after) {
  return after > before ? before + (after - before) / 2 : before;
}

// The next datagram that came, waiting at most `timeoutMs` for one. Done:
// `*got` holds it. Failed: none came in time. GaveUp: keepWaiting said no.
WaitEnd ReceiveDatagram(UdpLink link, std::uint32_t timeoutMs, KeepWaiting keepWaiting,
                        Datagram* got);

// Stops receiving and closes the socket.
void CloseUdpLink(UdpLink link);

// Waits `ms` with the message loop running. Done, or GaveUp.
WaitEnd PauseLive(std::uint32_t ms, KeepWaiting keepWaiting);

// A fresh random 64-bit value from the system's generator.
std::uint64_t RandomNonce64();

}  // namespace zv::plat
