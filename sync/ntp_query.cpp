// The SNTP exchange with one server over the platform's UDP calls.
#include "sync/ntp_query.h"

#include "platform/clock.h"
#include "sync/ntp_packet.h"
#include "sync/query_spacing.h"
#include "sync/server_refusals.h"

namespace zv {

NtpEnd NtpQuery::Open(const std::string& host, plat::KeepWaiting keepWaiting) {
  host_ = host;
  if (ServerRefusesNow(host, plat::MonotonicMs())) return NtpEnd::Refused;
  session_ = plat::OpenNetSession();
  if (session_ == 0) return NtpEnd::NoSession;
  switch (plat::OpenUdpLink(session_, host, kNtpPort, kNtpLookupTimeoutMs, keepWaiting, &link_)) {
    case plat::WaitEnd::Done: return NtpEnd::Good;
    case plat::WaitEnd::Failed: return NtpEnd::NotFound;
    case plat::WaitEnd::GaveUp: default: return NtpEnd::GaveUp;
  }
}

NtpEnd NtpQuery::Send(plat::KeepWaiting keepWaiting) {
  // Waits out the gap since the last query to this server, whoever sent it.
  for (std::int64_t wait; (wait = QueryWaitMs(host_, plat::MonotonicMs())) > 0;)
    if (plat::PauseLive(static_cast<std::uint32_t>(wait), keepWaiting) == plat::WaitEnd::GaveUp)
      return NtpEnd::GaveUp;
  do nonce_ = plat::RandomNonce64();
  while (nonce_ == 0);  // a zero originate is what an unanswered field holds
  ++sent_;
  NoteQuerySent(host_, plat::MonotonicMs());
  if (!plat::SendDatagram(link_, NtpRequest(nonce_), &sent100ns_, &sentMs_)) return NtpEnd::NotFound;
  return NtpEnd::Good;
}

NtpEnd NtpQuery::SendFirst(plat::KeepWaiting keepWaiting) { return Send(keepWaiting); }

NtpEnd NtpQuery::AwaitReply(plat::KeepWaiting keepWaiting, NtpResult* result) {
  bool unhealthy = false;
  for (;;) {
    const std::int64_t deadline = sentMs_ + kNtpReplyWaitMs;
    for (std::int64_t left; (left = deadline - plat::MonotonicMs()) > 0;) {
      plat::Datagram d;
      const plat::WaitEnd w =
          plat::ReceiveDatagram(link_, static_cast<std::uint32_t>(left), keepWaiting, &d);
      if (w == plat::WaitEnd::GaveUp) return NtpEnd::GaveUp;
      if (w == plat::WaitEnd::Failed) break;
      switch (JudgeNtpReply(d.bytes, d.fromServer, nonce_)) {
        case NtpVerdict::Dropped:
          continue;
        case NtpVerdict::Unhealthy:
          unhealthy = true;
          continue;
        case NtpVerdict::KissDeny:
          NoteServerDenied(host_);
          return NtpEnd::Refused;
        case NtpVerdict::KissRate:
          NoteServerRate(host_, plat::MonotonicMs(), longestRatePauseMs_);
          return NtpEnd::Refused;
        case NtpVerdict::Good:
          break;
      }
      const NtpPacket p = *ReadNtpPacket(d.bytes);
      const NtpSample s = SampleOf(sent100ns_, NtpStampTo100ns(p.receive),
                                   NtpStampTo100ns(p.transmit), d.arrived100ns);
      if (s.delay100ns < 0) continue;  // no real path is shorter than nothing
      result->offset100ns = s.offset100ns;
      result->delay100ns = s.delay100ns;
      result->accuracyMs = AccuracyMs(s.delay100ns, p.rootDispersion);
      result->arrivedMs = d.arrivedMs;
      NoteServerAnswered(host_);
      return NtpEnd::Good;
    }
    if (sent_ >= kNtpMaxRequests) return unhealthy ? NtpEnd::Unhealthy : NtpEnd::NotFound;
    const NtpEnd next = Send(keepWaiting);
    if (next != NtpEnd::Good) return next;
  }
}

void NtpQuery::Close() {
  if (link_ != 0) plat::CloseUdpLink(link_);
  link_ = 0;
  if (session_ != 0) plat::CloseNetSession(session_);
  session_ = 0;
}

NtpEnd AskNtpTime(const std::string& host, plat::KeepWaiting keepWaiting,
                  std::int64_t longestRatePauseMs, NtpResult* result) {
  NtpQuery q(longestRatePauseMs);
  NtpEnd end = q.Open(host, keepWaiting);
  if (end == NtpEnd::Good) end = q.SendFirst(keepWaiting);
  if (end == NtpEnd::Good) end = q.AwaitReply(keepWaiting, result);
  return end;
}

}  // namespace zv
