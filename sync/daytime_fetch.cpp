// The daytime fetch over the platform's plain TCP calls.
#include "sync/daytime_fetch.h"

#include <algorithm>

#include "platform/clock.h"
#include "sync/daytime_reply.h"
#include "sync/query_spacing.h"
#include "sync/run_state.h"

namespace zv {

namespace {
// A wait goes on while the run may: no stop asked for, the window still there.
bool RunMayWait() { return !StopRequested && !FormClosed; }
}  // namespace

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
  std::string bytes;
  std::int64_t lastByte = 0;
  if (plat::ReadReply(connection, kReplyTimeoutMs, RunMayWait, &bytes, &lastByte) ==
      plat::WaitEnd::GaveUp)
    return false;
  if (!bytes.empty()) replyArrivedMs = lastByte;
  std::copy_n(bytes.begin(), std::min(bytes.size(), kReplyBufferLength), buffer.begin());
  return true;
}

void FetchHandles::Close() {
  if (connection != 0) plat::CloseConnection(connection);
  connection = 0;
  if (session != 0) plat::CloseNetSession(session);
  session = 0;
}

}  // namespace zv
