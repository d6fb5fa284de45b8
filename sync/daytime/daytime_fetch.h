// Fetches the time server's daytime reply over plain TCP: open a session,
// connect to the server's daytime port, read the reply, close.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/net.h"

namespace zv {

inline constexpr std::uint16_t kDaytimePort = 13;
// How long the fetch waits for the connection (the name lookup included),
// and then, from the start of the read, for the server to finish its reply.
inline constexpr std::uint32_t kConnectTimeoutMs = 10000;
inline constexpr std::uint32_t kReplyTimeoutMs = 10000;

// The session and the connection of one fetch. Close() releases the
// connection first, then the session; the destructor does the same for any
// still open. Both waits keep the message loop running and give up as soon
// as the user stops the run or the window closes.
struct FetchHandles {
  plat::NetSession session = 0;
  plat::Connection connection = 0;
  // The monotonic time (plat::MonotonicMs) at which the daytime line's
  // on-time marker arrived, which the line's time refers to; meaningful once
  // ReadReply has brought a line.
  std::int64_t replyArrivedMs = 0;
  // The address the connection stands to; meaningful once Connect is Done.
  std::string peerAddress;

  FetchHandles() = default;
  FetchHandles(const FetchHandles&) = delete;
  FetchHandles& operator=(const FetchHandles&) = delete;
  ~FetchHandles() { Close(); }

  // False when the platform gave no session.
  bool OpenSession();
  // Looks `host` up, waits until each of its addresses but `otherThan` may
  // be asked (the 4 s rule), and connects to one of them. Done, Failed (not
  // found, no address left, refused, timed out) or GaveUp.
  plat::WaitEnd Connect(const std::string& host, const std::string& otherThan = {});
  // Receives into a buffer of 2048 blanks until the server closes, the buffer
  // is full or the reply time-out passes; a reply that did not come leaves
  // it blank, and so does a line whose on-time marker never came (cut off by
  // a reset, the time-out or the buffer's end). A server that reset or closed
  // before its first byte gives its turn to the name's addresses not tried yet,
  // within the connect's limit, and `peerAddress` becomes the one that
  // answers. False when a wait was given up.
  bool ReadReply(std::string& buffer);
  void Close();

 private:
  plat::WaitEnd ConnectTo(const std::vector<plat::HostAddress>& addresses, std::int64_t leftMs);
  // Connects anew to the addresses not tried yet; Failed when none is left
  // or the connect's time is up.
  plat::WaitEnd ConnectUntried();

  std::vector<plat::HostAddress> addresses_;  // those that may be asked, in the lookup's order
  std::vector<bool> tried_;                   // which of them a connect went to
  std::int64_t connectDeadlineMs_ = 0;        // the lookup's and the connects' limit
};

}  // namespace zv
