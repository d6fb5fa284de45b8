// The daytime client's network calls: plain TCP to a server's daytime port,
// nothing sent, the server's bytes received until it closes.
//
// The waits (for the name, the connection and the reply) never block the
// message loop: while one lasts, the platform lets other handlers run as in a
// yield, and after each of them asks `keepWaiting` whether to go on. The
// network work is the platform's own (on Windows the sockets' events, handled
// on the window's thread as they come, from whatever loop runs; the scripted
// world in the sim); it never touches the window's controls, and it has
// ended by the time CloseConnection returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zv::plat {

using NetSession = std::uintptr_t;  // 0: none
using Connection = std::uintptr_t;  // 0: none

// Asked after every handler that ran during a wait; false gives the wait up.
using KeepWaiting = bool (*)();

enum class WaitEnd : std::uint8_t {
  Done,    // the connection stands / the reply is in (whatever came of it)
  Failed,  // host not found, refused, or no connection within the time-out
  GaveUp   // keepWaiting said no
};

// Readies the platform's sockets; 0 when it cannot.
NetSession OpenNetSession();
void CloseNetSession(NetSession session);

// One address of a server, as the lookup gave it.
struct HostAddress {
  // Its numeric form ("192.0.2.7"): one address always reads the same, so
  // the rules kept per server address go by it.
  std::string text;
  std::string raw;  // the platform's own form, with the port; handed back as it came
};

// Looks `host` up for `port`, waiting at most `timeoutMs` from the call.
// Done: `*addresses` holds one at least, in the order the system gives.
// Failed: not found, or out of time. GaveUp: keepWaiting said no. A lookup
// given up or out of time is not waited for: it is left to end on its own.
WaitEnd LookUpHost(NetSession session, const std::string& host, std::uint16_t port,
                   std::uint32_t timeoutMs, KeepWaiting keepWaiting,
                   std::vector<HostAddress>* addresses);

// Connects to one of `addresses` (of one LookUpHost), waiting at most
// `timeoutMs` from the call. Every address gets its chance: the next is
// tried alongside when one has not connected within its share of the time
// left, and the first to connect is used. From the moment the connection
// stands the platform receives what the server sends, up to `replyCapacity`
// bytes, noting the monotonic time (MonotonicMs) at which each piece
// arrived. `*connection` is set on Done only; on Failed and GaveUp nothing is
// left open. A server that accepted and reset at once, before anything came,
// counts as that address failing; when no address connected but one did
// so, the end is Done with a connection whose reply is an empty Reset, as a
// server that cut its line. `*triedAtMs`, when given, is set whatever the
// end, one entry per address: the monotonic time (MonotonicMs) at which
// its connect went out, -1 for one never tried.
WaitEnd ConnectToHost(NetSession session, const std::vector<HostAddress>& addresses,
                      std::uint32_t timeoutMs, std::size_t replyCapacity,
                      KeepWaiting keepWaiting, Connection* connection,
                      std::vector<std::int64_t>* triedAtMs = nullptr);
// The index in its `addresses` of the one a connection stands to.
std::size_t ConnectedAddress(Connection connection);

// How the receiving ended.
enum class ReplyEnd : std::uint8_t {
  Closed,   // the server closed the connection cleanly
  Reset,    // the connection was reset (or failed) before a clean close
  Full,     // the capacity was reached
  TimedOut  // the time-out passed first
};

// What the server sent, as it came.
struct ReplyBytes {
  std::string bytes;
  // One entry per piece received, in order: the count of bytes in once it
  // had come, and the monotonic time at which it came.
  struct Piece {
    std::size_t endCount;
    std::int64_t arrivedMs;
  };
  std::vector<Piece> pieces;
  ReplyEnd end = ReplyEnd::TimedOut;
};

// Waits until the server has closed the connection, `replyCapacity` bytes
// are in, or `timeoutMs` have passed since the call; then stops receiving
// and hands over the bytes received so far with their pieces and how the
// receiving ended. Done whatever came; GaveUp when keepWaiting said no (the
// bytes are then not handed over).
WaitEnd ReadReply(Connection connection, std::uint32_t timeoutMs, KeepWaiting keepWaiting,
                  ReplyBytes* reply);

// Stops the receiving, waits for it to end and closes the socket.
void CloseConnection(Connection connection);

}  // namespace zv::plat
