// The daytime client's network calls: plain TCP to a server's daytime port,
// nothing sent, the server's bytes received until it closes.
//
// The two waits (for the connection and for the reply) never block the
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

// Resolves `host` and connects to its `port`, waiting at most `timeoutMs`
// from the call for the lookup and the connect together. Every address the
// lookup gives gets its chance: the next is tried alongside when one has not
// connected within its share of the time left, and the first to connect is
// used. From the moment the connection stands the platform receives what the
// server sends, up to `replyCapacity` bytes, noting the monotonic time
// (MonotonicMs) at which each piece arrived. `*connection` is set on Done
// only; on Failed and GaveUp nothing is left open, and nothing is waited for
// either: a lookup that cannot be cancelled is left to end on its own.
WaitEnd ConnectToHost(NetSession session, const std::string& host, std::uint16_t port,
                      std::uint32_t timeoutMs, std::size_t replyCapacity,
                      KeepWaiting keepWaiting, Connection* connection);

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
