// The daytime client over Winsock: plain TCP, nothing sent, all of it on
// the window's thread. The name is looked up first (LookUpHost,
// resolve.cpp); then the addresses are connected to,
// staggered, and the winner's bytes received, each as its socket's events
// come to the window (live_wait.h): from a wait's loop, a yield's or a
// menu's, so every piece is noted the moment the thread sees it.
#include <algorithm>
#include <vector>

#include "platform/clock.h"
#include "platform/net.h"
#include "platform/win32/live_wait.h"
#include "platform/win32/resolve.h"
#include "platform/win32/trace.h"
#include "platform/win32/win32.h"
#include "platform/win32/winsock_api.h"

namespace zv::plat {

namespace {

// One connection and what came over it.
struct Link {
  SOCKET sock = INVALID_SOCKET;
  std::size_t reachedIndex = 0;  // which of the addresses connected
  bool finished = false;  // the receiving has ended: closed, reset or full
  std::vector<char> bytes;  // sized to the capacity
  std::size_t count = 0;
  std::vector<ReplyBytes::Piece> pieces;
  ReplyEnd end = ReplyEnd::TimedOut;
};

Link* L(Connection c) { return reinterpret_cast<Link*>(c); }

void Stop(Link& l, ReplyEnd end) {
  l.end = end;
  l.finished = true;
  win32::ForgetSocket(l.sock);
}

// Reads all that is in, noting when each piece came.
void ReceiveSome(Link& l) {
  while (!l.finished) {
    const std::size_t room = l.bytes.size() - l.count;
    if (room == 0) return Stop(l, ReplyEnd::Full);
    const int got = winsock::recv(l.sock, l.bytes.data() + l.count, static_cast<int>(room), 0);
    if (got > 0) {
      l.count += static_cast<std::size_t>(got);
      l.pieces.push_back({l.count, MonotonicMs()});
      win32::TraceReplyEnd();
      continue;
    }
    if (got == 0) return Stop(l, ReplyEnd::Closed);
    if (winsock::WSAGetLastError() != WSAEWOULDBLOCK) return Stop(l, ReplyEnd::Reset);
    return;  // the next FD_READ or FD_CLOSE brings more
  }
}

void OnLinkEvent(void* owner, SOCKET, long, int) { ReceiveSome(*static_cast<Link*>(owner)); }

// The addresses being tried, one socket each.
struct Connecting {
  std::vector<SOCKET> open;
  std::vector<std::pair<SOCKET, std::size_t>> tried;  // each attempt's address index
  std::vector<SOCKET> failed;  // refused, unreachable or cut, to be closed
  std::vector<SOCKET> cut;  // accepted, then reset before anything came
  std::vector<SOCKET> spent;  // dropped, closed once the connecting ends
  SOCKET won = INVALID_SOCKET;
  bool changed = false;  // an attempt connected or failed since last looked
  std::vector<SOCKET> replied;  // had a reply's event here, which nothing read
};

bool Has(const std::vector<SOCKET>& v, SOCKET s) { return std::find(v.begin(), v.end(), s) != v.end(); }

// Whether a connection of `s` was made and is gone again (reset, or closed):
// it no longer has a peer, yet it reads at once, as a socket does whose
// connection ended. A socket whose connect is still under way does neither
// the one nor the other.
bool ConnectionGone(SOCKET s) {
  sockaddr_storage peer{};
  int peerLength = sizeof peer;
  if (winsock::getpeername(s, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0) return false;
  // The set by hand: FD_ISSET would import a function of Winsock's.
  fd_set readable;
  readable.fd_count = 1;
  readable.fd_array[0] = s;
  timeval now{0, 0};
  return winsock::select(0, &readable, nullptr, nullptr, &now) == 1 && readable.fd_count == 1;
}

void OnAttemptEvent(void* owner, SOCKET s, long event, int error) {
  auto& c = *static_cast<Connecting*>(owner);
  const bool underWay = Has(c.open, s) && s != c.won && !Has(c.failed, s);
  if (event != FD_CONNECT) {
    // Winsock tells of the bytes once until they are read: the reader must
    // know that this news came before it took over.
    if (event == FD_READ || event == FD_CLOSE) c.replied.push_back(s);
    // The close of a connection that was gone at its connect's news.
    if (event == FD_CLOSE && underWay && ConnectionGone(s)) {
      c.failed.push_back(s);
      c.cut.push_back(s);
      c.changed = true;
    }
    return;
  }
  if (!underWay) return;
  if (error == 0) {
    // Only a connection that stands counts, never an event of an earlier
    // socket that had the same handle. One that was reset as soon as it was
    // accepted fails its address, as a refusal would.
    sockaddr_storage peer{};
    int peerLength = sizeof peer;
    if (winsock::getpeername(s, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0) {
      if (c.won == INVALID_SOCKET) c.won = s;
    } else if (ConnectionGone(s)) {
      c.failed.push_back(s);
      c.cut.push_back(s);
    } else {
      return;
    }
  } else {
    c.failed.push_back(s);
  }
  c.changed = true;
}

// Stops an attempt; its socket stays open until the connecting ends, so
// that no later attempt gets its handle and the news still on its way.
void Drop(Connecting& c, SOCKET s) {
  win32::ForgetSocket(s);
  c.spent.push_back(s);
  c.open.erase(std::remove(c.open.begin(), c.open.end(), s), c.open.end());
}

// Starts a non-blocking connect to address number `index`, noting when it
// went in `triedAtMs`; false when it failed at once.
bool StartAttempt(const win32::ResolvedAddress& a, std::size_t index, Connecting& c,
                  std::vector<std::int64_t>& triedAtMs) {
  const SOCKET s = winsock::socket(a.family, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return false;
  // The reply's events are asked for now too: one registration for the
  // socket's life, so a winner is handed over without another round trip.
  if (!win32::WatchSocket(s, FD_CONNECT | FD_READ | FD_CLOSE, OnAttemptEvent, &c)) {
    winsock::closesocket(s);
    return false;
  }
  c.open.push_back(s);
  c.tried.emplace_back(s, index);
  const std::int64_t at = MonotonicMs();
  if (winsock::connect(s, reinterpret_cast<const sockaddr*>(&a.addr), a.addrLen) != 0 &&
      winsock::WSAGetLastError() != WSAEWOULDBLOCK) {
    Drop(c, s);
    return false;
  }
  triedAtMs[index] = at;
  return true;
}

// The longest the current attempt has alone before the next address is
// tried beside it: its share of the time left, 2 s at most.
constexpr ULONGLONG kStaggerMaxMs = 2000;

// How the connecting ended, beside its WaitEnd.
struct Reached {
  SOCKET sock = INVALID_SOCKET;  // the connection that stands, if any
  std::size_t index = 0;  // its address, or that of a cut one
  bool replied = false;  // a reply's event for it came meanwhile
  bool cut = false;  // none stands, but an address accepted and reset at once
};

// Tries every address before the deadline: one at a time, the next started
// whenever the newest has had its share without an answer or has failed, all
// kept open meanwhile. The first that connects is returned, still watched
// but with its events dropped until they are handed over; the rest are
// closed. When none connected, a server that accepted and reset at once is
// named as cut. GaveUp when keepWaiting said no.
WaitEnd ConnectAny(const std::vector<win32::ResolvedAddress>& addresses, ULONGLONG deadline,
                   KeepWaiting keepWaiting, Reached* reached, std::vector<std::int64_t>& triedAtMs) {
  Connecting c;
  std::size_t next = 0;
  ULONGLONG nextStart = 0;  // when the next address is due (0: at once)
  WaitEnd end = WaitEnd::Failed;
  for (;;) {
    if (c.won != INVALID_SOCKET) {
      end = WaitEnd::Done;
      break;
    }
    if (!c.failed.empty()) {
      // Refused, unreachable or cut: the next address need not wait its turn.
      for (SOCKET s : c.failed) Drop(c, s);
      c.failed.clear();
      nextStart = 0;
    }
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) break;
    while (next < addresses.size() && now >= nextStart) {
      const std::size_t index = next++;
      if (StartAttempt(addresses[index], index, c, triedAtMs)) {
        const ULONGLONG share = (deadline - now) / (addresses.size() - next + 1);
        nextStart = now + std::min(share, kStaggerMaxMs);
      }
    }
    if (c.open.empty()) {
      if (next >= addresses.size()) break;
      nextStart = 0;  // nothing under way: the next address at once
      continue;
    }
    const ULONGLONG until = next < addresses.size() ? std::min(nextStart, deadline) : deadline;
    c.changed = false;
    if (win32::PumpUntilSet(&c.changed, until, keepWaiting) == win32::Waited::GaveUp) {
      end = WaitEnd::GaveUp;
      break;
    }
  }
  // The newest attempt of a handle is the one that stands.
  const SOCKET named = c.won != INVALID_SOCKET ? c.won : c.cut.empty() ? INVALID_SOCKET : c.cut.front();
  for (const auto& t : c.tried)
    if (t.first == named) reached->index = t.second;
  reached->sock = c.won;
  reached->replied = Has(c.replied, c.won);
  reached->cut = end == WaitEnd::Failed && !c.cut.empty();
  if (end == WaitEnd::Done) {
    win32::RewatchSocket(c.won, nullptr, nullptr);
    c.open.erase(std::remove(c.open.begin(), c.open.end(), c.won), c.open.end());
  }
  while (!c.open.empty()) Drop(c, c.open.back());
  for (SOCKET s : c.spent) winsock::closesocket(s);
  return end;
}

void Free(Link* l) {
  if (l->sock != INVALID_SOCKET) {
    win32::ForgetSocket(l->sock);
    winsock::closesocket(l->sock);
  }
  delete l;
}

}  // namespace

NetSession OpenNetSession() {
  // Winsock stays started from the first session on: the cleanup of a last
  // session tears down what the next one's start builds again, and under
  // Wine that costs a quick run about a tenth of its time.
  static bool held = false;
  WSADATA data{};
  if (!held) held = winsock::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  return held && winsock::WSAStartup(MAKEWORD(2, 2), &data) == 0 ? 1 : 0;
}

void CloseNetSession(NetSession session) {
  if (session != 0) winsock::WSACleanup();
}

WaitEnd ConnectToHost(NetSession session, const std::vector<HostAddress>& addresses,
                      std::uint32_t timeoutMs, std::size_t replyCapacity, KeepWaiting keepWaiting,
                      Connection* connection, std::vector<std::int64_t>* triedAtMs) {
  *connection = 0;
  std::vector<std::int64_t> tried(addresses.size(), -1);
  if (triedAtMs) *triedAtMs = tried;
  if (session == 0 || addresses.empty()) return WaitEnd::Failed;
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  std::vector<win32::ResolvedAddress> resolved(addresses.size());
  for (std::size_t i = 0; i < addresses.size(); ++i)
    if (!win32::FromHostAddress(addresses[i], &resolved[i])) return WaitEnd::Failed;

  Reached r;
  const WaitEnd connected = ConnectAny(resolved, deadline, keepWaiting, &r, tried);
  if (triedAtMs) *triedAtMs = tried;
  if (connected != WaitEnd::Done && !r.cut) return connected;
  Link* l = new Link;
  l->reachedIndex = r.index;
  l->bytes.resize(replyCapacity);
  if (r.cut) {
    // What a server that cut its line before a byte leaves: nothing, reset.
    Stop(*l, ReplyEnd::Reset);
    *connection = reinterpret_cast<Connection>(l);
    return WaitEnd::Done;
  }
  l->sock = r.sock;
  // From here on the bytes are received as they come, whatever runs.
  if (!win32::RewatchSocket(l->sock, OnLinkEvent, l)) {
    Free(l);
    return WaitEnd::Failed;
  }
  // A quick server's bytes may be in already, and their event past; else
  // the event is still to come.
  if (r.replied) ReceiveSome(*l);
  *connection = reinterpret_cast<Connection>(l);
  return WaitEnd::Done;
}

WaitEnd ReadReply(Connection connection, std::uint32_t timeoutMs, KeepWaiting keepWaiting,
                  ReplyBytes* reply) {
  *reply = ReplyBytes{};
  Link* l = L(connection);
  if (!l) return WaitEnd::Done;
  const win32::Waited w =
      win32::PumpUntilSet(&l->finished, GetTickCount64() + timeoutMs, keepWaiting);
  // Whatever ended the wait, the receiving stops here; what it has is final.
  if (!l->finished) win32::UnwatchSocket(l->sock);
  if (w == win32::Waited::GaveUp) return WaitEnd::GaveUp;
  reply->bytes.assign(l->bytes.data(), l->count);
  reply->pieces = l->pieces;
  reply->end = l->end;
  return WaitEnd::Done;
}

std::size_t ConnectedAddress(Connection connection) {
  const Link* l = L(connection);
  return l ? l->reachedIndex : 0;
}

void CloseConnection(Connection connection) {
  if (Link* l = L(connection)) Free(l);
}

}  // namespace zv::plat
