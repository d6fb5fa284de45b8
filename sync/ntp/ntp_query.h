// Asking one server for its time over SNTP: the lookup, up to three requests
// 4 s and a quarter apart, the first to the name's first address and each
// further one to the next, the outstanding request's reply taken until the
// next goes (after the last, as long again), and the offset and delay of the
// first good one. A reply counts only from the address its request went to.
// An address that answers "port unreachable" has failed the run at once: the
// next request goes without the wait, and never to it again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/net.h"
#include "platform/udp.h"
#include "sync/query_spacing.h"

namespace zv {

inline constexpr std::uint32_t kNtpLookupTimeoutMs = 10000;
inline constexpr int kNtpMaxRequests = 3;
// From one request of a run to the next, and how long the last one's reply
// is waited for: NIST's 4 s with the margin every wait for a turn keeps.
inline constexpr std::int64_t kNtpRequestGapMs = kMinQueryGapMs + kQueryWaitMarginMs;

enum class NtpEnd : std::uint8_t {
  Good,       // a good reply is in
  NoSession,  // the platform gave no network session
  NotFound,   // the name is not found, no address is left, or no good reply in time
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
  std::string address;           // the server address that gave it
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

  // Looks `host` up and readies a socket for its addresses, leaving out
  // `otherThan` and those in a Kiss-o'-Death pause. Good, Refused (every
  // address is in a pause: nothing will be sent), NoSession, NotFound or
  // GaveUp.
  NtpEnd Open(const std::string& host, const std::string& otherThan, plat::KeepWaiting keepWaiting);
  // The first request, once the server may be asked again. Good, NotFound
  // (it could not be sent) or GaveUp.
  NtpEnd SendFirst(plat::KeepWaiting keepWaiting);
  // Waits for a good reply, sending the further requests as their turn
  // comes. Any end but GaveUp.
  NtpEnd AwaitReply(plat::KeepWaiting keepWaiting, NtpResult* result);
  void Close();

 private:
  NtpEnd Send(plat::KeepWaiting keepWaiting);
  // When the next request may go: a gap after the last (none when its
  // address refused it), and its address's turn.
  std::int64_t NextSendDueMs() const;
  // Moves the next request on past the addresses that refused one; false
  // when every address has.
  bool SkipRefused();
  void NoteRefused(const std::string& address);

  std::int64_t longestRatePauseMs_;
  std::vector<plat::HostAddress> addresses_;  // those that may be asked, in the lookup's order
  std::vector<bool> refused_;    // which of them answered a request with "port unreachable"
  bool lastRefused_ = false;     // the last request's address refused it
  plat::NetSession session_ = 0;
  plat::UdpLink link_ = 0;
  int sent_ = 0;                 // requests sent so far
  std::size_t next_ = 0;         // the address the next request goes to
  std::string asked_;            // the address the last request went to
  std::uint64_t nonce_ = 0;      // the last request's transmit stamp
  std::int64_t sent100ns_ = 0;   // T1 of the last request
  std::int64_t sentMs_ = 0;      // and its monotonic time
};

// The whole exchange with `host` at its addresses but `otherThan`, no
// lamps: for asking a server beside the run's own. `result` is filled on Good.
NtpEnd AskNtpTime(const std::string& host, const std::string& otherThan, plat::KeepWaiting keepWaiting,
                  std::int64_t longestRatePauseMs, NtpResult* result);

}  // namespace zv
