// The NTP client's UDP calls over Winsock, all of it on the window's thread.
// The name is looked up first, with the message loop running and a lookup
// that can be given up; then the socket is opened, and each datagram is read
// and stamped as its event comes to the window (live_wait.h), from a wait's
// loop, a yield's or a menu's.
#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

#include "platform/clock.h"
#include "platform/precise_clock.h"
#include "platform/udp.h"
#include "platform/win32/live_wait.h"
#include "platform/win32/resolve.h"
#include "platform/win32/win32.h"

// RtlGenRandom, exported by advapi32 as SystemFunction036.
extern "C" BOOLEAN WINAPI SystemFunction036(PVOID buffer, ULONG length);

namespace zv::plat {

namespace {

constexpr int kMaxDatagram = 512;

struct Link {
  sockaddr_storage server{};
  int serverLength = 0;
  SOCKET sock = INVALID_SOCKET;
  std::deque<Datagram> queue;
  bool arrived = false;  // the queue holds a datagram
};

Link* L(UdpLink l) { return reinterpret_cast<Link*>(l); }

// The same address and port as the server's.
bool SameAsServer(const Link& l, const sockaddr_storage& from) {
  if (from.ss_family != l.server.ss_family) return false;
  if (from.ss_family == AF_INET) {
    const auto& a = reinterpret_cast<const sockaddr_in&>(from);
    const auto& b = reinterpret_cast<const sockaddr_in&>(l.server);
    return a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
  }
  const auto& a = reinterpret_cast<const sockaddr_in6&>(from);
  const auto& b = reinterpret_cast<const sockaddr_in6&>(l.server);
  return a.sin6_port == b.sin6_port &&
         std::memcmp(&a.sin6_addr, &b.sin6_addr, sizeof a.sin6_addr) == 0;
}

// Reads every datagram that is in, each stamped the moment it is read.
void OnDatagrams(void* owner, SOCKET, long, int) {
  Link& l = *static_cast<Link*>(owner);
  for (;;) {
    char buffer[kMaxDatagram];
    sockaddr_storage from{};
    int fromLength = sizeof from;
    const int got = recvfrom(l.sock, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from),
                             &fromLength);
    if (got >= 0 || WSAGetLastError() == WSAEMSGSIZE) {
      Datagram d;
      d.arrived100ns = PreciseUtcNow100ns();
      d.arrivedMs = MonotonicMs();
      d.bytes.assign(buffer, got >= 0 ? static_cast<std::size_t>(got) : sizeof buffer);
      d.fromServer = SameAsServer(l, from);
      l.queue.push_back(std::move(d));
      l.arrived = true;
      continue;
    }
    // An ICMP "port unreachable" reported on the socket says nothing of the
    // datagrams behind it; anything else (would block) waits for the next event.
    if (WSAGetLastError() != WSAECONNRESET) return;
  }
}

// Bound at once, so that the receiving can start before the first send.
bool OpenSocket(Link& l) {
  SOCKET s = socket(l.server.ss_family, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return false;
  sockaddr_storage any{};
  any.ss_family = l.server.ss_family;
  const int anyLength = any.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
  if (bind(s, reinterpret_cast<sockaddr*>(&any), anyLength) != 0) {
    closesocket(s);
    return false;
  }
  l.sock = s;
  if (!win32::WatchSocket(s, FD_READ, OnDatagrams, &l)) {
    closesocket(s);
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
    closesocket(l->sock);
  }
  delete l;
}

}  // namespace

WaitEnd OpenUdpLink(NetSession session, const std::string& host, std::uint16_t port,
                    std::uint32_t timeoutMs, KeepWaiting keepWaiting, UdpLink* link) {
  *link = 0;
  if (session == 0) return WaitEnd::Failed;
  std::vector<win32::ResolvedAddress> found;
  const WaitEnd looked = win32::ResolveHost(host, port, SOCK_DGRAM, timeoutMs, keepWaiting, &found);
  if (looked != WaitEnd::Done) return looked;
  const auto usable = std::find_if(found.begin(), found.end(), [](const win32::ResolvedAddress& a) {
    return (a.family == AF_INET || a.family == AF_INET6) && a.addrLen > 0 &&
           a.addrLen <= static_cast<int>(sizeof(sockaddr_storage));
  });
  if (usable == found.end()) return WaitEnd::Failed;
  Link* l = new Link;
  l->server = usable->addr;
  l->serverLength = usable->addrLen;
  if (!OpenSocket(*l)) {
    Free(l);
    return WaitEnd::Failed;
  }
  *link = reinterpret_cast<UdpLink>(l);
  return WaitEnd::Done;
}

bool SendDatagram(UdpLink link, const std::string& bytes, std::int64_t* sent100ns,
                  std::int64_t* sentMs) {
  Link* l = L(link);
  if (!l) return false;
  *sentMs = MonotonicMs();
  *sent100ns = PreciseUtcNow100ns();
  const int sent = sendto(l->sock, bytes.data(), static_cast<int>(bytes.size()), 0,
                          reinterpret_cast<const sockaddr*>(&l->server), l->serverLength);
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
