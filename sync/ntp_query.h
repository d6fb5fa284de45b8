// Asking one server for its time over SNTP: the lookup, up to three requests
// at least four seconds apart to that server, the wait of up to 2 s for a
// reply to each, and the offset and delay of the first good one.
#pragma once

#include <cstdint>
#include <string>

#include "platform/net.h"
#include "platform/udp.h"

namespace zv {

inline constexpr std::uint32_t kNtpLookupTimeoutMs = 10000;
inline constexpr std::uint32_t kNtpReplyWaitMs = 2000;
inline constexpr int kNtpMaxRequests = 3;

enum class NtpEnd : std::uint8_t {
  Good,       // a good reply is in
  NoSession,  // the platform gave no network session
  NotFound,   // the name is not found, or no good reply after the last request
  Unhealthy,  // the server answered, but said its time is not to be used
  Refused,    // the server refused us (Kiss-o'-Death), now or in an earlier run
  GaveUp      // keepWaiting said no during a wait
};

// What a good reply gave.
struct NtpResult {
  std::int64_t offset100ns = 0;  // server clock less ours (positive: ours is slow)
  std::int64_t delay100ns = 0;   // the round trip, less the server's own time
  std::int32_t accuracyMs = -1;  // half the round trip plus the root dispersion, rounded up
  std::int64_t arrivedMs = 0;    // monotonic time (plat::MonotonicMs) the reply came
};

// One exchange with one server, in stages so that a run can show its lamps
// between them. Close() (and the destructor) releases the socket, then the
// session.
class NtpQuery {
 public:
  // The longest pause after a run of "RATE" replies, ms.
  explicit NtpQuery(std::int64_t longestRatePauseMs) : longestRatePauseMs_(longestRatePauseMs) {}
  NtpQuery(const NtpQuery&) = delete;
  NtpQuery& operator=(const NtpQuery&) = delete;
  ~NtpQuery() { Close(); }

  // Good, Refused (the server is in a pause: nothing is sent or looked
  // up), NoSession, NotFound or GaveUp.
  NtpEnd Open(const std::string& host, plat::KeepWaiting keepWaiting);
  // The first request, once the server may be asked again. Good, NotFound
  // (it could not be sent) or GaveUp.
  NtpEnd SendFirst(plat::KeepWaiting keepWaiting);
  // Waits for a good reply, sending the further requests as their turn
  // comes. Any end but GaveUp.
  NtpEnd AwaitReply(plat::KeepWaiting keepWaiting, NtpResult* result);
  void Close();

 private:
  NtpEnd Send(plat::KeepWaiting keepWaiting);

  std::int64_t longestRatePauseMs_;
  std::string host_;
  plat::NetSession session_ = 0;
  plat::UdpLink link_ = 0;
  int sent_ = 0;                 // requests sent so far
  std::uint64_t nonce_ = 0;      // the last request's transmit stamp
  std::int64_t sent100ns_ = 0;   // T1 of the last request
  std::int64_t sentMs_ = 0;      // and its monotonic time
};

// The whole exchange with `host`, no lamps: for asking a server beside the
// run's own. `result` is filled on Good.
NtpEnd AskNtpTime(const std::string& host, plat::KeepWaiting keepWaiting,
                  std::int64_t longestRatePauseMs, NtpResult* result);

}  // namespace zv
