// The daytime fetch over the platform's plain TCP calls.
#include "sync/daytime_fetch.h"

#include <algorithm>

#include "platform/clock.h"
#include "sync/daytime_reply.h"
#include "sync/query_spacing.h"
#include "sync/run_state.h"

namespace zv {

bool FetchHandles::OpenSession() {
  session = plat::OpenNetSession();
  return session != 0;
}

plat::WaitEnd FetchHandles::Connect(const std::string& host, const std::string& otherThan) {
  // One limit for the lookup and the connect together; the wait for the
  // servers' turn between them is NIST's, not the network's.
  const std::int64_t lookupStart = plat::MonotonicMs();
  std::vector<plat::HostAddress> addresses;
  const plat::WaitEnd found =
      plat::LookUpHost(session, host, kDaytimePort, kConnectTimeoutMs, RunMayWait, &addresses);
  if (found != plat::WaitEnd::Done) return found;
  const std::int64_t left = kConnectTimeoutMs - (plat::MonotonicMs() - lookupStart);
  addresses.erase(std::remove_if(addresses.begin(), addresses.end(),
                                 [&](const plat::HostAddress& a) { return a.text == otherThan; }),
                  addresses.end());
  if (addresses.empty() || left <= 0) return plat::WaitEnd::Failed;
  if (!WaitForQueryTurn(addresses, RunMayWait)) return plat::WaitEnd::GaveUp;
  // Each address the platform tried counts as asked from the moment its
  // connect went, which for a later address is up to the stagger later.
  std::vector<std::int64_t> triedAt;
  const plat::WaitEnd end =
      plat::ConnectToHost(session, addresses, static_cast<std::uint32_t>(left), kReplyBufferLength,
                          RunMayWait, &connection, &triedAt);
  for (std::size_t i = 0; i < addresses.size() && i < triedAt.size(); ++i)
    if (triedAt[i] >= 0) NoteQuerySent(addresses[i].text, triedAt[i]);
  if (end == plat::WaitEnd::Done) {
    const std::size_t i = plat::ConnectedAddress(connection);
    peerAddress = i < addresses.size() ? addresses[i].text : std::string();
  }
  return end;
}

bool FetchHandles::ReadReply(std::string& buffer) {
  buffer.assign(kReplyBufferLength, ' ');
  plat::ReplyBytes got;
  if (plat::ReadReply(connection, kReplyTimeoutMs, RunMayWait, &got) == plat::WaitEnd::GaveUp)
    return false;
  // The line's time refers to the arrival of its on-time marker; a line
  // whose marker never came is a cut-off one, and it reads as none.
  const std::size_t marker = FindOnTimeMarker(got.bytes);
  if (marker == std::string::npos) return true;
  for (const plat::ReplyBytes::Piece& p : got.pieces) {
    if (p.endCount > marker) {
      replyArrivedMs = p.arrivedMs;
      break;
    }
  }
  std::copy_n(got.bytes.begin(), std::min(got.bytes.size(), kReplyBufferLength), buffer.begin());
  return true;
}

void FetchHandles::Close() {
  if (connection != 0) plat::CloseConnection(connection);
  connection = 0;
  if (session != 0) plat::CloseNetSession(session);
  session = 0;
}

}  // namespace zv
