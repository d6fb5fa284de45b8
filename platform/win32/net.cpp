// The daytime client over Winsock: plain TCP, nothing sent. A worker thread
// resolves, connects and receives; the UI thread waits for it with the
// message loop running, and joins it before the connection is gone. The
// worker touches only its own Link, never the window.
#include <process.h>

#include <algorithm>
#include <vector>

#include "platform/clock.h"
#include "platform/net.h"
#include "platform/win32/trace.h"
#include "platform/win32/win32.h"

namespace zv::plat {

namespace {

// One connection and its worker. The UI thread owns it; the worker writes
// its results before it sets the event that publishes them.
struct Link {
  std::string host;
  std::uint16_t port = 0;
  DWORD connectTimeoutMs = 0;
  HANDLE cancel = nullptr;     // set by the UI thread: stop at once
  HANDLE connected = nullptr;  // set by the worker once the connect has ended, either way
  HANDLE finished = nullptr;   // set by the worker once the receiving has ended
  HANDLE thread = nullptr;
  SOCKET sock = INVALID_SOCKET;
  WSAEVENT sockEvent = WSA_INVALID_EVENT;
  bool reached = false;
  std::vector<char> bytes;  // sized to the capacity before the worker starts
  std::size_t count = 0;
  std::int64_t lastByteMs = 0;
};

Link* L(Connection c) { return reinterpret_cast<Link*>(c); }

// Waits for the socket's event or the cancel, at most `ms`. True: the socket.
bool WaitSocket(Link& l, DWORD ms) {
  HANDLE both[2] = {l.cancel, l.sockEvent};
  return WaitForMultipleObjects(2, both, FALSE, ms) == WAIT_OBJECT_0 + 1;
}

bool Cancelled(Link& l) { return WaitForSingleObject(l.cancel, 0) == WAIT_OBJECT_0; }

// Connects a non-blocking socket to one address before `deadline`.
bool ConnectOne(Link& l, const addrinfo& ai, ULONGLONG deadline) {
  SOCKET s = socket(ai.ai_family, ai.ai_socktype, ai.ai_protocol);
  if (s == INVALID_SOCKET) return false;
  // Selecting the events also makes the socket non-blocking.
  WSAResetEvent(l.sockEvent);
  if (WSAEventSelect(s, l.sockEvent, FD_CONNECT | FD_READ | FD_CLOSE) != 0) {
    closesocket(s);
    return false;
  }
  if (connect(s, ai.ai_addr, static_cast<int>(ai.ai_addrlen)) == 0) {
    l.sock = s;
    return true;
  }
  if (WSAGetLastError() == WSAEWOULDBLOCK) {
    for (;;) {
      const ULONGLONG now = GetTickCount64();
      if (now >= deadline || !WaitSocket(l, static_cast<DWORD>(deadline - now))) break;
      WSANETWORKEVENTS ne{};
      if (WSAEnumNetworkEvents(s, l.sockEvent, &ne) != 0) break;
      if (ne.lNetworkEvents & FD_CONNECT) {
        if (ne.iErrorCode[FD_CONNECT_BIT] != 0) break;
        // A quick server's data may already be in: the receiving reads it.
        l.sock = s;
        return true;
      }
    }
  }
  closesocket(s);
  return false;
}

// Receives until the server closes, the buffer is full, a reset or the cancel.
void Receive(Link& l) {
  for (;;) {
    const std::size_t room = l.bytes.size() - l.count;
    if (room == 0) return;
    const int got = recv(l.sock, l.bytes.data() + l.count, static_cast<int>(room), 0);
    if (got > 0) {
      l.count += static_cast<std::size_t>(got);
      l.lastByteMs = MonotonicMs();
      win32::TraceReplyEnd();
      continue;
    }
    if (got == 0 || WSAGetLastError() != WSAEWOULDBLOCK) return;  // closed, or reset
    if (!WaitSocket(l, INFINITE)) return;                          // cancelled
    WSANETWORKEVENTS ne{};
    WSAEnumNetworkEvents(l.sock, l.sockEvent, &ne);  // re-arms the event
  }
}

unsigned __stdcall Worker(void* arg) {
  Link& l = *static_cast<Link*>(arg);
  const ULONGLONG deadline = GetTickCount64() + l.connectTimeoutMs;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(l.port);
  if (getaddrinfo(l.host.c_str(), port.c_str(), &hints, &found) == 0) {
    for (const addrinfo* ai = found; ai && !l.reached && !Cancelled(l); ai = ai->ai_next)
      l.reached = ConnectOne(l, *ai, deadline);
    freeaddrinfo(found);
  }
  SetEvent(l.connected);
  if (l.reached) Receive(l);
  SetEvent(l.finished);
  return 0;
}

enum class Waited { Signalled, TimedOut, GaveUp };

// Waits for `h` until `deadline` (GetTickCount64), letting the message loop
// run as a yield does whenever input comes; asks `keep` after each turn.
Waited PumpUntil(HANDLE h, ULONGLONG deadline, KeepWaiting keep) {
  for (;;) {
    if (WaitForSingleObject(h, 0) == WAIT_OBJECT_0) return Waited::Signalled;
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return Waited::TimedOut;
    const DWORD slice = static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 0x7FFFFFFF));
    const DWORD r = MsgWaitForMultipleObjectsEx(1, &h, slice, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (r == WAIT_OBJECT_0 + 1) {
      Yield();
      // Once the quit is seen nothing is left to keep live.
      if (win32::g_quitSeen || (keep && !keep())) return Waited::GaveUp;
    }
  }
}

// Stops the worker and waits for it to end. Only the name lookup does not
// answer the cancel; while it finishes, the window stays live.
void Join(Link& l) {
  if (!l.thread) return;
  SetEvent(l.cancel);
  if (win32::g_quitSeen || !win32::g_form) WaitForSingleObject(l.thread, INFINITE);
  else PumpUntil(l.thread, ~0ULL, nullptr);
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

WaitEnd ConnectToHost(NetSession session, const std::string& host, std::uint16_t port,
                      std::uint32_t timeoutMs, std::size_t replyCapacity, KeepWaiting keepWaiting,
                      Connection* connection) {
  *connection = 0;
  if (session == 0) return WaitEnd::Failed;
  Link* l = new Link;
  l->host = host;
  l->port = port;
  l->connectTimeoutMs = timeoutMs;
  l->bytes.resize(replyCapacity);
  l->cancel = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  l->connected = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  l->finished = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  l->sockEvent = WSACreateEvent();
  if (l->cancel && l->connected && l->finished && l->sockEvent != WSA_INVALID_EVENT)
    l->thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, Worker, l, 0, nullptr));
  if (!l->thread) {
    Free(l);
    return WaitEnd::Failed;
  }
  // The worker keeps its own deadline; this one only backs it up.
  switch (PumpUntil(l->connected, GetTickCount64() + timeoutMs + 1000, keepWaiting)) {
    case Waited::Signalled:
      if (l->reached) {
        *connection = reinterpret_cast<Connection>(l);
        return WaitEnd::Done;
      }
      Free(l);
      return WaitEnd::Failed;
    case Waited::TimedOut:
      Free(l);
      return WaitEnd::Failed;
    case Waited::GaveUp:
    default:
      Free(l);
      return WaitEnd::GaveUp;
  }
}

WaitEnd ReadReply(Connection connection, std::uint32_t timeoutMs, KeepWaiting keepWaiting,
                  std::string* bytes, std::int64_t* lastByteMs) {
  bytes->clear();
  Link* l = L(connection);
  if (!l) return WaitEnd::Done;
  const Waited w = PumpUntil(l->finished, GetTickCount64() + timeoutMs, keepWaiting);
  // Whatever ended the wait, the worker stops here; what it has is final.
  Join(*l);
  if (w == Waited::GaveUp) return WaitEnd::GaveUp;
  bytes->assign(l->bytes.data(), l->count);
  if (l->count > 0) *lastByteMs = l->lastByteMs;
  return WaitEnd::Done;
}

void CloseConnection(Connection connection) {
  if (Link* l = L(connection)) Free(l);
}

WaitEnd PauseFor(std::uint32_t ms, KeepWaiting keepWaiting) {
  // An event nobody sets: the wait can only run out or be given up.
  HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!never) return WaitEnd::Failed;
  const Waited w = PumpUntil(never, GetTickCount64() + ms, keepWaiting);
  CloseHandle(never);
  return w == Waited::GaveUp ? WaitEnd::GaveUp : WaitEnd::Done;
}

}  // namespace zv::plat
