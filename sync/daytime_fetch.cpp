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

plat::WaitEnd FetchHandles::Connect(const std::string& host) {
  NoteQuerySent(host, plat::MonotonicMs());
  return plat::ConnectToHost(session, host, kDaytimePort, kConnectTimeoutMs, kReplyBufferLength,
                             RunMayWait, &connection);
}

bool FetchHandles::ReadReply(std::string& buffer) {
  buffer.assign(kReplyBufferLength, ' ');
  plat::ReplyBytes got;
  if (plat::ReadReply(connection, kReplyTimeoutMs, RunMayWait, &got) == plat::WaitEnd::GaveUp)
    return false;
  if (got.pieces.empty()) return true;
  const DaytimeLineEnd line = FindDaytimeLineEnd(got.bytes);
  // A reset before the line had ended: what came is a cut-off reply, not a
  // shorter one, and it reads as none.
  if (got.end == plat::ReplyEnd::Reset && !line.lineFeed) return true;
  // The correction starts from the byte that ends the line: bytes the server
  // sent after it (padding, a second line) say nothing about its time.
  replyArrivedMs = got.pieces.back().arrivedMs;
  if (line.index != std::string::npos) {
    for (const plat::ReplyBytes::Piece& p : got.pieces) {
      if (p.endCount > line.index) {
        replyArrivedMs = p.arrivedMs;
        break;
      }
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
