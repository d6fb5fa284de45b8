// The NTP client's UDP calls over Winsock, all of it on the window's thread.
// The name is looked up first (LookUpHost, resolve.cpp); then a socket is
// opened for each address asked, and each datagram is read and stamped as
// its event comes to the window (live_wait.h), from a wait's loop, a
// yield's or a menu's. While a reply is awaited, the wait itself looks
// at the sockets first whenever it wakes, before the window's other
// messages; and each request's socket is looked at directly for a
// millisecond after the send returns, for a near server's reply.
#include <algorithm>
#include <deque>
#include <vector>

#include "platform/clock.h"
#include "platform/precise_clock.h"
#include "platform/udp.h"
#include "platform/win32/live_wait.h"
#include "platform/win32/resolve.h"
#include "platform/win32/trace.h"
#include "platform/win32/win32.h"
#include "platform/win32/winsock_api.h"
#include "sync/ntp/wire_stamps.h"

// RtlGenRandom, exported by advapi32 as SystemFunction036.
extern "C" BOOLEAN WINAPI SystemFunction036(PVOID buffer, ULONG length);

namespace zv::plat {

namespace {

constexpr int kMaxDatagram = 512;

// One socket per address, each connected to its address: what comes to it
// is from that address, and a "port unreachable" for a request is told on
// that address's socket alone.
struct Link {
  std::vector<win32::ResolvedAddress> servers;  // the addresses of one name
  std::vector<SOCKET> socks;  // one per address, opened at its first request
  std::deque<Datagram> queue;
  bool arrived = false;  // the queue holds a datagram
};

Link* L(UdpLink l) { return reinterpret_cast<Link*>(l); }

// The port of the server's addresses, as the wire has it.
bool FromServerPort(const Link& l, const sockaddr_storage& from) {
  const auto& server = l.servers.front().addr;
  if (from.ss_family != server.ss_family) return false;
  if (from.ss_family == AF_INET)
    return reinterpret_cast<const sockaddr_in&>(from).sin_port ==
           reinterpret_cast<const sockaddr_in&>(server).sin_port;
  return reinterpret_cast<const sockaddr_in6&>(from).sin6_port ==
         reinterpret_cast<const sockaddr_in6&>(server).sin6_port;
}

// When the thread learnt that something was in: read before the reads
// themselves, each a trip through Winsock (slow under Wine), so that a
// datagram's stamp is not late by the reading.
struct Seen {
  std::int64_t utc100ns;
  std::int64_t ms;
};
Seen SeenNow() { return {PreciseUtcNow100ns(), MonotonicMs()}; }

void Queue(Link& l, Datagram d, Seen seen) {
  d.arrived100ns = seen.utc100ns;
  d.arrivedMs = seen.ms;
  if (!d.refused) win32::TraceDatagramSeen(seen.utc100ns);
  l.queue.push_back(std::move(d));
  l.arrived = true;
}

// The address refused its request: "port unreachable" came back.
void QueueRefusal(Link& l, std::size_t index, Seen seen) {
  Datagram d;
  d.refused = true;
  d.fromAddress = win32::AddressText(l.servers[index].addr);
  d.fromServerPort = true;
  Queue(l, std::move(d), seen);
}

bool Refusal(int error) { return error == WSAECONNRESET || error == WSAECONNREFUSED; }

// Reads every datagram that is in on address `index`'s socket, each
// stamped `seen`.
void ReadIn(Link& l, std::size_t index, Seen seen) {
  const SOCKET s = l.socks[index];
  for (;;) {
    char buffer[kMaxDatagram];
    sockaddr_storage from{};
    int fromLength = sizeof from;
    const int got = winsock::recvfrom(s, buffer, sizeof buffer, 0,
                                      reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (got >= 0 || winsock::WSAGetLastError() == WSAEMSGSIZE) {
      Datagram d;
      d.bytes.assign(buffer, got >= 0 ? static_cast<std::size_t>(got) : sizeof buffer);
      d.fromAddress = win32::AddressText(from);
      d.fromServerPort = FromServerPort(l, from);
      Queue(l, std::move(d), seen);
      continue;
    }
    // Anything else (would block) waits for the next event; so does what
    // may follow a refusal, which is told once.
    if (Refusal(winsock::WSAGetLastError())) QueueRefusal(l, index, seen);
    return;
  }
}

void OnDatagrams(void* owner, SOCKET s, long event, int error) {
  const Seen seen = SeenNow();
  Link& l = *static_cast<Link*>(owner);
  const auto it = std::find(l.socks.begin(), l.socks.end(), s);
  if (it == l.socks.end()) return;
  const std::size_t index = static_cast<std::size_t>(it - l.socks.begin());
  // Wine tells of a "port unreachable" on a connected socket as its close,
  // with the refusal as the error; Windows as a failed receive (below).
  if (event == FD_CLOSE) {
    if (Refusal(error)) QueueRefusal(l, index, seen);
    return;
  }
  ReadIn(l, index, seen);
}

// The wait for a reply woke: whatever is in is read now, ahead of the
// window's other messages (its socket's news among them, which then finds
// nothing left to read).
void OnWake(void* owner) {
  Link& l = *static_cast<Link*>(owner);
  const Seen seen = SeenNow();
  for (std::size_t i = 0; i < l.socks.size(); ++i)
    if (l.socks[i] != INVALID_SOCKET) ReadIn(l, i, seen);
}

const WireClock kClock{PreciseUtcNow100ns, SteadyUs};

// What the watch after a send reads: one address's socket of a link.
struct Watched {
  Link* link;
  std::size_t index;
};

bool ReadInWatched(void* context, std::int64_t seen100ns) {
  const Watched& w = *static_cast<Watched*>(context);
  const std::size_t had = w.link->queue.size();
  ReadIn(*w.link, w.index, {seen100ns, MonotonicMs()});
  return w.link->queue.size() != had;
}

struct Sending {
  SOCKET s;
  const std::string* bytes;
};

bool SendWhole(void* context) {
  const Sending& c = *static_cast<Sending*>(context);
  return winsock::send(c.s, c.bytes->data(), static_cast<int>(c.bytes->size()), 0) ==
         static_cast<int>(c.bytes->size());
}

// The socket of address number `index`, opened, watched and connected at
// its first request, so that the receiving starts before the request goes.
SOCKET SocketFor(Link& l, std::size_t index) {
  if (l.socks[index] != INVALID_SOCKET) return l.socks[index];
  const win32::ResolvedAddress& to = l.servers[index];
  SOCKET s = winsock::socket(to.family, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return INVALID_SOCKET;
  sockaddr_storage any{};
  any.ss_family = static_cast<decltype(any.ss_family)>(to.family);
  const int anyLength = any.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
  if (winsock::bind(s, reinterpret_cast<sockaddr*>(&any), anyLength) != 0) {
    winsock::closesocket(s);
    return INVALID_SOCKET;
  }
  l.socks[index] = s;
  if (!win32::WatchSocket(s, FD_READ | FD_CLOSE, OnDatagrams, &l)) {
    winsock::closesocket(s);
    l.socks[index] = INVALID_SOCKET;
    return INVALID_SOCKET;
  }
  // A datagram socket connects at once, or not at all (no route of its kind).
  if (winsock::connect(s, reinterpret_cast<const sockaddr*>(&to.addr), to.addrLen) != 0) {
    win32::UnwatchSocket(s);
    winsock::closesocket(s);
    l.socks[index] = INVALID_SOCKET;
    return INVALID_SOCKET;
  }
  return s;
}

using win32::PumpUntil;
using win32::Waited;

void Free(Link* l) {
  for (SOCKET s : l->socks) {
    if (s == INVALID_SOCKET) continue;
    win32::UnwatchSocket(s);
    winsock::closesocket(s);
  }
  delete l;
}

}  // namespace

WaitEnd OpenUdpLink(NetSession session, const std::vector<HostAddress>& addresses, std::uint32_t,
                    KeepWaiting, UdpLink* link) {
  // Nothing here waits: each socket opens with its first request.
  *link = 0;
  if (session == 0 || addresses.empty()) return WaitEnd::Failed;
  std::vector<win32::ResolvedAddress> servers(addresses.size());
  for (std::size_t i = 0; i < addresses.size(); ++i)
    if (!win32::FromHostAddress(addresses[i], &servers[i])) return WaitEnd::Failed;
  Link* l = new Link;
  l->servers = std::move(servers);
  l->socks.assign(l->servers.size(), INVALID_SOCKET);
  *link = reinterpret_cast<UdpLink>(l);
  return WaitEnd::Done;
}

bool SendDatagram(UdpLink link, std::size_t address, const std::string& bytes,
                  std::int64_t* sent100ns, std::int64_t* sentMs) {
  Link* l = L(link);
  if (!l || address >= l->servers.size()) return false;
  const SOCKET s = SocketFor(*l, address);
  if (s == INVALID_SOCKET) return false;
  *sentMs = MonotonicMs();
  Sending sending{s, &bytes};
  const SentStamps sent = SendStamped(kClock, SendWhole, &sending);
  *sent100ns = sent.stamp100ns;
  win32::TraceDatagramSent(sent.before100ns, sent.after100ns);
  if (!sent.sent) return false;
  // A near server's reply, looked for directly rather than through the
  // window's queue.
  Watched watched{l, address};
  WatchAfterSend(kClock, sent.after100ns, ReadInWatched, &watched);
  return true;
}

WaitEnd ReceiveDatagram(UdpLink link, std::uint32_t timeoutMs, KeepWaiting keepWaiting,
                        Datagram* got) {
  Link* l = L(link);
  if (!l) return WaitEnd::Failed;
  switch (win32::PumpUntilSet(&l->arrived, GetTickCount64() + timeoutMs, keepWaiting, OnWake, l)) {
    case Waited::GaveUp: return WaitEnd::GaveUp;
    case Waited::TimedOut: return WaitEnd::Failed;
    case Waited::Signalled: break;
  }
  *got = std::move(l->queue.front());
  l->queue.pop_front();
  l->arrived = !l->queue.empty();
  return WaitEnd::Done;
}

void CloseUdpLink(UdpLink link) {
  if (Link* l = L(link)) Free(l);
}

WaitEnd PauseLive(std::uint32_t ms, KeepWaiting keepWaiting) {
  // An event that is never set: the wait ends by its deadline or the user.
  static const HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  return PumpUntil(never, GetTickCount64() + ms, keepWaiting) == Waited::GaveUp ? WaitEnd::GaveUp
                                                                                : WaitEnd::Done;
}

std::uint64_t RandomNonce64() {
  std::uint64_t n = 0;
  if (SystemFunction036(&n, sizeof n)) return n;
  // No system generator: the performance counter (time since boot, not the
  // clock's time) and a count, well mixed, still differ per request.
  static std::uint64_t count = 0;
  LARGE_INTEGER c{};
  QueryPerformanceCounter(&c);
  std::uint64_t z = static_cast<std::uint64_t>(c.QuadPart) + (++count) * 0x9E3779B97F4A7C15u;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

}  // namespace zv::plat
