// The NTP client's UDP calls over Winsock, all of it on the window's thread.
// The name is looked up first (LookUpHost, resolve.cpp); then the socket is
// opened, and each datagram is read and stamped as its event comes to the
// window (live_wait.h), from a wait's loop, a yield's or a menu's.
#include <deque>
#include <vector>

#include "platform/clock.h"
#include "platform/precise_clock.h"
#include "platform/udp.h"
#include "platform/win32/live_wait.h"
#include "platform/win32/resolve.h"
#include "platform/win32/win32.h"
#include "platform/win32/winsock_api.h"

// RtlGenRandom, exported by advapi32 as SystemFunction036.
extern "C" BOOLEAN WINAPI SystemFunction036(PVOID buffer, ULONG length);

namespace zv::plat {

namespace {

constexpr int kMaxDatagram = 512;

struct Link {
  std::vector<win32::ResolvedAddress> servers;  // the addresses of one name
  int family = AF_UNSPEC;  // the socket's: that of the first address
  SOCKET sock = INVALID_SOCKET;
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

// Reads every datagram that is in, each stamped the moment it is read.
void OnDatagrams(void* owner, SOCKET, long, int) {
  Link& l = *static_cast<Link*>(owner);
  for (;;) {
    char buffer[kMaxDatagram];
    sockaddr_storage from{};
    int fromLength = sizeof from;
    const int got = winsock::recvfrom(l.sock, buffer, sizeof buffer, 0,
                                      reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (got >= 0 || winsock::WSAGetLastError() == WSAEMSGSIZE) {
      Datagram d;
      d.arrived100ns = PreciseUtcNow100ns();
      d.arrivedMs = MonotonicMs();
      d.bytes.assign(buffer, got >= 0 ? static_cast<std::size_t>(got) : sizeof buffer);
      d.fromAddress = win32::AddressText(from);
      d.fromServerPort = FromServerPort(l, from);
      l.queue.push_back(std::move(d));
      l.arrived = true;
      continue;
    }
    // An ICMP "port unreachable" reported on the socket says nothing of the
    // datagrams behind it; anything else (would block) waits for the next event.
    if (winsock::WSAGetLastError() != WSAECONNRESET) return;
  }
}

// Bound at once, so that the receiving can start before the first send.
bool OpenSocket(Link& l) {
  SOCKET s = winsock::socket(l.family, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return false;
  sockaddr_storage any{};
  any.ss_family = static_cast<decltype(any.ss_family)>(l.family);
  const int anyLength = any.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
  if (winsock::bind(s, reinterpret_cast<sockaddr*>(&any), anyLength) != 0) {
    winsock::closesocket(s);
    return false;
  }
  l.sock = s;
  if (!win32::WatchSocket(s, FD_READ, OnDatagrams, &l)) {
    winsock::closesocket(s);
    l.sock = INVALID_SOCKET;
    return false;
  }
  return true;
}

using win32::PumpUntil;
using win32::Waited;

void Free(Link* l) {
  if (l->sock != INVALID_SOCKET) {
    win32::UnwatchSocket(l->sock);
    winsock::closesocket(l->sock);
  }
  delete l;
}

}  // namespace

WaitEnd OpenUdpLink(NetSession session, const std::vector<HostAddress>& addresses, std::uint32_t,
                    KeepWaiting, UdpLink* link) {
  // Nothing here waits: the socket opens at once or not at all.
  *link = 0;
  if (session == 0 || addresses.empty()) return WaitEnd::Failed;
  std::vector<win32::ResolvedAddress> servers(addresses.size());
  for (std::size_t i = 0; i < addresses.size(); ++i)
    if (!win32::FromHostAddress(addresses[i], &servers[i])) return WaitEnd::Failed;
  Link* l = new Link;
  l->servers = std::move(servers);
  l->family = l->servers.front().family;
  if (!OpenSocket(*l)) {
    Free(l);
    return WaitEnd::Failed;
  }
  *link = reinterpret_cast<UdpLink>(l);
  return WaitEnd::Done;
}

bool SendDatagram(UdpLink link, std::size_t address, const std::string& bytes,
                  std::int64_t* sent100ns, std::int64_t* sentMs) {
  Link* l = L(link);
  // One socket, of the first address's kind: an address of the other kind
  // cannot be sent to, and the caller moves on to the next.
  if (!l || address >= l->servers.size() || l->servers[address].family != l->family) return false;
  const win32::ResolvedAddress& to = l->servers[address];
  *sentMs = MonotonicMs();
  *sent100ns = PreciseUtcNow100ns();
  const int sent = winsock::sendto(l->sock, bytes.data(), static_cast<int>(bytes.size()), 0,
                                   reinterpret_cast<const sockaddr*>(&to.addr), to.addrLen);
  return sent == static_cast<int>(bytes.size());
}

WaitEnd ReceiveDatagram(UdpLink link, std::uint32_t timeoutMs, KeepWaiting keepWaiting,
                        Datagram* got) {
  Link* l = L(link);
  if (!l) return WaitEnd::Failed;
  switch (win32::PumpUntilSet(&l->arrived, GetTickCount64() + timeoutMs, keepWaiting)) {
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
