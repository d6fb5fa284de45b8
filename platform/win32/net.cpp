// The daytime client over Winsock: plain TCP, nothing sent. The name lookup
// runs on its own (resolve.cpp), bounded and never waited for once given up;
// then a worker connects to the addresses, staggered, and receives; the UI
// thread waits for it with the message loop running, and joins it before
// the connection is gone. The worker only ever waits on its sockets and the
// cancel, so a join is prompt. It touches only its own Link, never the window.
#include <process.h>

#include <algorithm>
#include <vector>

#include "platform/clock.h"
#include "platform/net.h"
#include "platform/win32/live_wait.h"
#include "platform/win32/resolve.h"
#include "platform/win32/trace.h"
#include "platform/win32/win32.h"

namespace zv::plat {

namespace {

// One connection and its worker. The UI thread owns it; the worker writes
// its results before it sets the event that publishes them.
struct Link {
  std::vector<win32::ResolvedAddress> addresses;
  ULONGLONG deadline = 0;      // GetTickCount64 by which a connection must stand
  HANDLE cancel = nullptr;     // set by the UI thread: stop at once
  HANDLE connected = nullptr;  // set by the worker once the connect has ended, either way
  HANDLE finished = nullptr;   // set by the worker once the receiving has ended
  HANDLE thread = nullptr;
  SOCKET sock = INVALID_SOCKET;
  WSAEVENT sockEvent = WSA_INVALID_EVENT;
  bool reached = false;
  std::size_t reachedIndex = 0;  // which of `addresses` connected
  std::vector<char> bytes;  // sized to the capacity before the worker starts
  std::size_t count = 0;
  std::vector<ReplyBytes::Piece> pieces;
  ReplyEnd end = ReplyEnd::TimedOut;
};

Link* L(Connection c) { return reinterpret_cast<Link*>(c); }

// An attempt still under way, with its own event.
struct Attempt {
  SOCKET sock = INVALID_SOCKET;
  WSAEVENT event = WSA_INVALID_EVENT;
  std::size_t index = 0;  // of the address it tries
};

// Starts a non-blocking connect; false when it failed at once.
bool StartAttempt(const win32::ResolvedAddress& a, Attempt& out) {
  out.sock = socket(a.family, SOCK_STREAM, IPPROTO_TCP);
  if (out.sock == INVALID_SOCKET) return false;
  out.event = WSACreateEvent();
  // Selecting the events also makes the socket non-blocking.
  if (out.event == WSA_INVALID_EVENT ||
      WSAEventSelect(out.sock, out.event, FD_CONNECT | FD_READ | FD_CLOSE) != 0 ||
      (connect(out.sock, reinterpret_cast<const sockaddr*>(&a.addr), a.addrLen) != 0 &&
       WSAGetLastError() != WSAEWOULDBLOCK)) {
    if (out.event != WSA_INVALID_EVENT) WSACloseEvent(out.event);
    closesocket(out.sock);
    out = Attempt{};
    return false;
  }
  return true;
}

void Drop(Attempt& a) {
  closesocket(a.sock);
  WSACloseEvent(a.event);
}

// The longest the current attempt has alone before the next address is
// tried beside it: its share of the time left, 2 s at most.
constexpr ULONGLONG kStaggerMaxMs = 2000;

// Tries every address before the deadline: one at a time, the next started
// whenever the newest has had its share without an answer or has failed, all
// kept open meanwhile. The first that connects is kept; the rest are closed.
void ConnectAny(Link& l) {
  std::vector<Attempt> open;
  std::size_t next = 0;
  ULONGLONG nextStart = 0;  // when the next address is due (0: at once)
  const std::size_t total = std::min<std::size_t>(l.addresses.size(), MAXIMUM_WAIT_OBJECTS - 1);
  for (;;) {
    const ULONGLONG now = GetTickCount64();
    if (now >= l.deadline) break;
    while (next < total && now >= nextStart) {
      Attempt a;
      if (StartAttempt(l.addresses[next], a)) {
        a.index = next;
        open.push_back(a);
        const ULONGLONG share = (l.deadline - now) / (total - next);
        nextStart = now + std::min(share, kStaggerMaxMs);
      }
      ++next;
    }
    if (open.empty()) {
      if (next >= total) break;
      nextStart = 0;  // nothing under way: the next address at once
      continue;
    }
    HANDLE handles[MAXIMUM_WAIT_OBJECTS];
    handles[0] = l.cancel;
    for (std::size_t i = 0; i < open.size(); ++i) handles[i + 1] = open[i].event;
    const ULONGLONG until = next < total ? std::min(nextStart, l.deadline) : l.deadline;
    const DWORD r = WaitForMultipleObjects(static_cast<DWORD>(open.size() + 1), handles, FALSE,
                                           static_cast<DWORD>(until > now ? until - now : 0));
    if (r == WAIT_OBJECT_0) break;  // cancelled
    if (r == WAIT_TIMEOUT) continue;
    if (r < WAIT_OBJECT_0 + 1 || r >= WAIT_OBJECT_0 + 1 + open.size()) break;
    const std::size_t i = r - WAIT_OBJECT_0 - 1;
    WSANETWORKEVENTS ne{};
    const bool known = WSAEnumNetworkEvents(open[i].sock, open[i].event, &ne) == 0;
    if (known && !(ne.lNetworkEvents & FD_CONNECT)) continue;
    if (known && ne.iErrorCode[FD_CONNECT_BIT] == 0) {
      // A quick server's data may already be in: the receiving reads it.
      l.sock = open[i].sock;
      l.sockEvent = open[i].event;
      l.reachedIndex = open[i].index;
      open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
      l.reached = true;
      break;
    }
    // Refused or unreachable: the next address need not wait its turn.
    Drop(open[i]);
    open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
    nextStart = 0;
  }
  for (Attempt& a : open) Drop(a);
}

// Receives until the server closes, the buffer is full, a reset or the cancel.
void Receive(Link& l) {
  for (;;) {
    const std::size_t room = l.bytes.size() - l.count;
    if (room == 0) {
      l.end = ReplyEnd::Full;
      return;
    }
    const int got = recv(l.sock, l.bytes.data() + l.count, static_cast<int>(room), 0);
    if (got > 0) {
      l.count += static_cast<std::size_t>(got);
      l.pieces.push_back({l.count, MonotonicMs()});
      win32::TraceReplyEnd();
      continue;
    }
    if (got == 0) {
      l.end = ReplyEnd::Closed;
      return;
    }
    if (WSAGetLastError() != WSAEWOULDBLOCK) {
      l.end = ReplyEnd::Reset;
      return;
    }
    HANDLE both[2] = {l.cancel, l.sockEvent};
    if (WaitForMultipleObjects(2, both, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return;  // cancelled
    WSANETWORKEVENTS ne{};
    WSAEnumNetworkEvents(l.sock, l.sockEvent, &ne);  // re-arms the event
  }
}

unsigned __stdcall Worker(void* arg) {
  Link& l = *static_cast<Link*>(arg);
  ConnectAny(l);
  SetEvent(l.connected);
  if (l.reached) Receive(l);
  SetEvent(l.finished);
  return 0;
}

// Stops the worker and waits for it to end, which it does at once: it only
// ever waits on its sockets together with the cancel.
void Join(Link& l) {
  if (!l.thread) return;
  SetEvent(l.cancel);
  WaitForSingleObject(l.thread, INFINITE);
  CloseHandle(l.thread);
  l.thread = nullptr;
}

void Free(Link* l) {
  Join(*l);
  if (l->sock != INVALID_SOCKET) closesocket(l->sock);
  if (l->sockEvent != WSA_INVALID_EVENT) WSACloseEvent(l->sockEvent);
  for (HANDLE h : {l->cancel, l->connected, l->finished})
    if (h) CloseHandle(h);
  delete l;
}

}  // namespace

NetSession OpenNetSession() {
  WSADATA data{};
  return WSAStartup(MAKEWORD(2, 2), &data) == 0 ? 1 : 0;
}

void CloseNetSession(NetSession session) {
  if (session != 0) WSACleanup();
}

WaitEnd ConnectToHost(NetSession session, const std::vector<HostAddress>& addresses,
                      std::uint32_t timeoutMs, std::size_t replyCapacity, KeepWaiting keepWaiting,
                      Connection* connection) {
  *connection = 0;
  if (session == 0) return WaitEnd::Failed;
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  std::vector<win32::ResolvedAddress> resolved(addresses.size());
  for (std::size_t i = 0; i < addresses.size(); ++i)
    if (!win32::FromHostAddress(addresses[i], &resolved[i])) return WaitEnd::Failed;
  if (resolved.empty()) return WaitEnd::Failed;

  Link* l = new Link;
  l->addresses = std::move(resolved);
  l->deadline = deadline;
  l->bytes.resize(replyCapacity);
  l->cancel = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  l->connected = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  l->finished = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (l->cancel && l->connected && l->finished)
    l->thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, Worker, l, 0, nullptr));
  if (!l->thread) {
    Free(l);
    return WaitEnd::Failed;
  }
  // The worker keeps the deadline; this one only backs it up.
  switch (win32::PumpUntil(l->connected, deadline + 1000, keepWaiting)) {
    case win32::Waited::Signalled:
      if (l->reached) {
        *connection = reinterpret_cast<Connection>(l);
        return WaitEnd::Done;
      }
      Free(l);
      return WaitEnd::Failed;
    case win32::Waited::TimedOut:
      Free(l);
      return WaitEnd::Failed;
    case win32::Waited::GaveUp:
    default:
      Free(l);
      return WaitEnd::GaveUp;
  }
}

WaitEnd ReadReply(Connection connection, std::uint32_t timeoutMs, KeepWaiting keepWaiting,
                  ReplyBytes* reply) {
  *reply = ReplyBytes{};
  Link* l = L(connection);
  if (!l) return WaitEnd::Done;
  const win32::Waited w =
      win32::PumpUntil(l->finished, GetTickCount64() + timeoutMs, keepWaiting);
  // Whatever ended the wait, the worker stops here; what it has is final.
  Join(*l);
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
