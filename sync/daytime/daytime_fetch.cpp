// The daytime fetch over the platform's plain TCP calls.
#include "sync/daytime/daytime_fetch.h"

#include <algorithm>

#include "platform/clock.h"
#include "sync/daytime/daytime_reply.h"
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
  addresses.erase(std::remove_if(addresses.begin(), addresses.end(),
                                 [&](const plat::HostAddress& a) { return a.text == otherThan; }),
                  addresses.end());
  const std::int64_t left = kConnectTimeoutMs - (plat::MonotonicMs() - lookupStart);
  if (addresses.empty() || left <= 0) return plat::WaitEnd::Failed;
  if (!WaitForQueryTurn(addresses, RunMayWait)) return plat::WaitEnd::GaveUp;
  connectDeadlineMs_ = plat::MonotonicMs() + left;
  addresses_ = addresses;
  tried_.assign(addresses_.size(), false);
  return ConnectTo(addresses_, left);
}

plat::WaitEnd FetchHandles::ConnectTo(const std::vector<plat::HostAddress>& addresses,
                                      std::int64_t leftMs) {
  // Each address the platform tried counts as asked from the moment its
  // connect went, which for a later address is up to the stagger later.
  std::vector<std::int64_t> triedAt;
  const plat::WaitEnd end =
      plat::ConnectToHost(session, addresses, static_cast<std::uint32_t>(leftMs), kReplyBufferLength,
                          RunMayWait, &connection, &triedAt);
  for (std::size_t i = 0; i < addresses.size() && i < triedAt.size(); ++i) {
    if (triedAt[i] < 0) continue;
    NoteQuerySent(addresses[i].text, triedAt[i]);
    for (std::size_t k = 0; k < addresses_.size(); ++k)
      if (addresses_[k].text == addresses[i].text) tried_[k] = true;
  }
  if (end == plat::WaitEnd::Done) {
    const std::size_t i = plat::ConnectedAddress(connection);
    peerAddress = i < addresses.size() ? addresses[i].text : std::string();
  }
  return end;
}

plat::WaitEnd FetchHandles::ConnectUntried() {
  std::vector<plat::HostAddress> untried;
  for (std::size_t k = 0; k < addresses_.size(); ++k)
    if (!tried_[k]) untried.push_back(addresses_[k]);
  const std::int64_t left = connectDeadlineMs_ - plat::MonotonicMs();
  if (untried.empty() || left <= 0) return plat::WaitEnd::Failed;
  plat::CloseConnection(connection);
  connection = 0;
  peerAddress.clear();
  return ConnectTo(untried, left);
}

bool FetchHandles::ReadReply(std::string& buffer) {
  buffer.assign(kReplyBufferLength, ' ');
  plat::ReplyBytes got;
  for (;;) {
    if (plat::ReadReply(connection, kReplyTimeoutMs, RunMayWait, &got) == plat::WaitEnd::GaveUp)
      return false;
    // A server that ended the connection before its first byte (a reset,
    // or a close without a word: Wine tells the one from the other by
    // nothing) fails its address as a refusal would: an address of the
    // name not tried yet gets its turn. Those tried already are not asked
    // again, for the 4 s rule.
    const bool endedAtOnce = got.end == plat::ReplyEnd::Reset || got.end == plat::ReplyEnd::Closed;
    if (!got.bytes.empty() || !endedAtOnce) break;
    const plat::WaitEnd next = ConnectUntried();
    if (next == plat::WaitEnd::GaveUp) return false;
    if (next != plat::WaitEnd::Done) break;  // none left: read as a cut line
  }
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
