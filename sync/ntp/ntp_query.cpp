// The SNTP exchange with one server over the platform's UDP calls.
#include "sync/ntp/ntp_query.h"

#include <algorithm>

#include "platform/clock.h"
#include "sync/ntp/ntp_packet.h"
#include "sync/server_refusals.h"

namespace zv {

NtpEnd NtpQuery::Open(const std::string& host, const std::string& otherThan,
                      plat::KeepWaiting keepWaiting) {
  session_ = plat::OpenNetSession();
  if (session_ == 0) return NtpEnd::NoSession;
  const std::int64_t start = plat::MonotonicMs();
  switch (plat::LookUpHost(session_, host, kNtpPort, kNtpLookupTimeoutMs, keepWaiting, &addresses_)) {
    case plat::WaitEnd::Done: break;
    case plat::WaitEnd::Failed: return NtpEnd::NotFound;
    case plat::WaitEnd::GaveUp: default: return NtpEnd::GaveUp;
  }
  addresses_.erase(std::remove_if(addresses_.begin(), addresses_.end(),
                                  [&](const plat::HostAddress& a) { return a.text == otherThan; }),
                   addresses_.end());
  if (addresses_.empty()) return NtpEnd::NotFound;
  const std::int64_t now = plat::MonotonicMs();
  addresses_.erase(std::remove_if(addresses_.begin(), addresses_.end(),
                                  [&](const plat::HostAddress& a) { return ServerRefusesNow(a.text, now); }),
                   addresses_.end());
  if (addresses_.empty()) return NtpEnd::Refused;
  refused_.assign(addresses_.size(), false);
  const std::int64_t left = kNtpLookupTimeoutMs - (now - start);
  switch (plat::OpenUdpLink(session_, addresses_, static_cast<std::uint32_t>(std::max<std::int64_t>(left, 1)),
                            keepWaiting, &link_)) {
    case plat::WaitEnd::Done: return NtpEnd::Good;
    case plat::WaitEnd::Failed: return NtpEnd::NotFound;
    case plat::WaitEnd::GaveUp: default: return NtpEnd::GaveUp;
  }
}

std::int64_t NtpQuery::NextSendDueMs() const {
  const std::int64_t now = plat::MonotonicMs();
  // Whoever asked that address last, this run or another query.
  std::int64_t due = now + QueryTurnMs(addresses_[next_].text, now);
  // The last request's reply is waited for until then, unless its address
  // refused it.
  if (sent_ > 0 && !lastRefused_) due = std::max(due, sentMs_ + kNtpRequestGapMs);
  return due;
}

bool NtpQuery::SkipRefused() {
  for (std::size_t tries = 0; tries < addresses_.size(); ++tries) {
    if (!refused_[next_]) return true;
    next_ = (next_ + 1) % addresses_.size();
  }
  return false;
}

void NtpQuery::NoteRefused(const std::string& address) {
  for (std::size_t i = 0; i < addresses_.size(); ++i)
    if (addresses_[i].text == address) refused_[i] = true;
}

NtpEnd NtpQuery::Send(plat::KeepWaiting keepWaiting) {
  // An address the platform cannot send to (of a kind this machine has no
  // route for) gives its turn to the next; with none left, not found.
  for (std::size_t tries = 0; tries < addresses_.size(); ++tries) {
    // An address that refused a request this run is not asked again.
    if (!SkipRefused()) return NtpEnd::NotFound;
    // Before the first request the wait is the server's turn under the 4 s
    // rule, and the tip says so; later ones are the run's own spacing.
    const bool turn = sent_ == 0 && NextSendDueMs() > plat::MonotonicMs();
    if (turn) ShowWaitingForTurn(true);
    plat::WaitEnd waited = plat::WaitEnd::Done;
    for (std::int64_t wait; waited != plat::WaitEnd::GaveUp &&
                            (wait = NextSendDueMs() - plat::MonotonicMs()) > 0;)
      waited = plat::PauseLive(static_cast<std::uint32_t>(wait), keepWaiting);
    if (turn) ShowWaitingForTurn(false);
    if (waited == plat::WaitEnd::GaveUp) return NtpEnd::GaveUp;
    do nonce_ = plat::RandomNonce64();
    while (nonce_ == 0);  // a zero originate is what an unanswered field holds
    const std::size_t address = next_;
    next_ = (next_ + 1) % addresses_.size();
    asked_ = addresses_[address].text;
    NoteQuerySent(asked_, plat::MonotonicMs());
    if (plat::SendDatagram(link_, address, NtpRequest(nonce_), &sent100ns_, &sentMs_)) {
      ++sent_;
      lastRefused_ = false;
      return NtpEnd::Good;
    }
  }
  return NtpEnd::NotFound;
}

NtpEnd NtpQuery::SendFirst(plat::KeepWaiting keepWaiting) { return Send(keepWaiting); }

NtpEnd NtpQuery::AwaitReply(plat::KeepWaiting keepWaiting, NtpResult* result) {
  bool unhealthy = false;
  for (;;) {
    const std::string askedAddress = asked_;
    // A slow path's reply is still taken until the next request goes; the
    // last one's is waited for as long as the others'.
    const std::int64_t deadline = sent_ < kNtpMaxRequests ? NextSendDueMs() : sentMs_ + kNtpRequestGapMs;
    for (std::int64_t left; (left = deadline - plat::MonotonicMs()) > 0;) {
      plat::Datagram d;
      const plat::WaitEnd w =
          plat::ReceiveDatagram(link_, static_cast<std::uint32_t>(left), keepWaiting, &d);
      if (w == plat::WaitEnd::GaveUp) return NtpEnd::GaveUp;
      if (w == plat::WaitEnd::Failed) break;
      if (d.refused) {
        // Nothing listens at that address: it has failed this run, and if
        // it is the one asked last, the next request need not wait.
        NoteRefused(d.fromAddress);
        if (d.fromAddress != askedAddress) continue;
        lastRefused_ = true;
        break;
      }
      const bool fromServer = d.fromServerPort && d.fromAddress == askedAddress;
      switch (JudgeNtpReply(d.bytes, fromServer, nonce_)) {
        case NtpVerdict::Dropped:
          continue;
        case NtpVerdict::Unhealthy:
          unhealthy = true;
          continue;
        case NtpVerdict::KissDeny:
          NoteServerDenied(askedAddress);
          return NtpEnd::Refused;
        case NtpVerdict::KissRate:
          NoteServerRate(askedAddress, plat::MonotonicMs(), longestRatePauseMs_);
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
      result->address = askedAddress;
      NoteServerAnswered(askedAddress);
      return NtpEnd::Good;
    }
    if (sent_ >= kNtpMaxRequests || !SkipRefused()) return unhealthy ? NtpEnd::Unhealthy : NtpEnd::NotFound;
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

NtpEnd AskNtpTime(const std::string& host, const std::string& otherThan, plat::KeepWaiting keepWaiting,
                  std::int64_t longestRatePauseMs, NtpResult* result) {
  NtpQuery q(longestRatePauseMs);
  NtpEnd end = q.Open(host, otherThan, keepWaiting);
  if (end == NtpEnd::Good) end = q.SendFirst(keepWaiting);
  if (end == NtpEnd::Good) end = q.AwaitReply(keepWaiting, result);
  return end;
}

}  // namespace zv
