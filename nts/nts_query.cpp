// The module keeps, per key-exchange host, the keys and the cookie jar of
// its last key exchange, in memory only. A NAK, an empty jar or the caller's
// word starts a new key exchange, on a thread of its own; the window's
// thread only waits for it, and the requests' waits are the program's.
#include "nts/nts_query.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <psa/crypto.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "nts/nts_ke.h"
#include "platform/precise_clock.h"
#include "sync/ntp/ntp_packet.h"
#include "sync/ntp/wire_stamps.h"
#include "sync/nts/nts_cert_times.h"
#include "sync/nts/nts_cookie_jar.h"
#include "sync/nts/nts_packet.h"
#include "sync/query_spacing.h"

namespace zv::nts {

namespace {

constexpr int kMaxRequests = 3;
// A request's reply is taken until the next request goes, at its turn under
// the program's spacing; the last one's is waited for as long.
constexpr ULONGLONG kReplyWaitMs = kMinQueryGapMs + kQueryWaitMarginMs;
constexpr std::uint32_t kLookupTimeoutMs = 10000;
// How much longer than its own deadline a key exchange's thread is waited
// for: it ends itself at the deadline, but a lookup cannot be cut short.
constexpr ULONGLONG kKeGraceMs = 1000;
constexpr int kMaxDatagram = 4096;
// A reply the last round trip says is due is looked for directly from this
// long before it, and this long after it at most: the window is held that
// long, where news of it through the wait comes a tenth of a millisecond
// late under Wine.
constexpr std::int64_t kDueLeadMs = 2;
constexpr std::int64_t kDueWatchUs = 2 * kDueLeadMs * 1000;

const WireClock kClock{plat::PreciseUtcNow100ns, plat::SteadyUs};

struct Crypto {
  Crypto() { LockCrypto(); }
  ~Crypto() { UnlockCrypto(); }
  Crypto(const Crypto&) = delete;
  Crypto& operator=(const Crypto&) = delete;
};

struct Session {
  std::string c2s, s2c;
  NtsCookieJar jar;
  std::string server;
  std::uint16_t port = 123;
  bool relaxed = false;
  std::vector<CertValidity> times;  // the chain's, for a look with the clock trusted
  std::int64_t lastDelay100ns = 0;  // the last answer's round trip, 0 for none
  KeTask* pending = nullptr;        // a key exchange under way
  bool pendingRelaxed = false;
  ULONGLONG pendingDeadline = 0;
  void Forget() {
    c2s.assign(c2s.size(), '\0');
    s2c.assign(s2c.size(), '\0');
    c2s.clear();
    s2c.clear();
    jar.Clear();
    times.clear();
  }
  void DropPending() {
    ReleaseKeTask(pending);
    pending = nullptr;
  }
};

std::map<std::string, Session>& Sessions() {
  static std::map<std::string, Session> sessions;
  return sessions;
}

struct Udp {
  SOCKET s = INVALID_SOCKET;
  WSAEVENT event = WSA_INVALID_EVENT;
  ZvNtsAddress server{};
  ~Udp() { Close(); }
  void Close() {
    if (s != INVALID_SOCKET) closesocket(s);
    if (event != WSA_INVALID_EVENT) WSACloseEvent(event);
    s = INVALID_SOCKET;
    event = WSA_INVALID_EVENT;
  }
};

bool SameAddress(const ZvNtsAddress& server, const sockaddr_storage& from) {
  const auto& to = reinterpret_cast<const sockaddr_storage&>(server.bytes);
  if (from.ss_family != to.ss_family) return false;
  if (from.ss_family == AF_INET) {
    const auto& a = reinterpret_cast<const sockaddr_in&>(from);
    const auto& b = reinterpret_cast<const sockaddr_in&>(to);
    return a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
  }
  const auto& a = reinterpret_cast<const sockaddr_in6&>(from);
  const auto& b = reinterpret_cast<const sockaddr_in6&>(to);
  return a.sin6_port == b.sin6_port && std::memcmp(&a.sin6_addr, &b.sin6_addr, 16) == 0;
}

std::uint64_t RandomTransmit() {
  Crypto lock;
  std::uint64_t v = 0;
  // A zero originate is what an unanswered field holds.
  while (v == 0)
    if (psa_generate_random(reinterpret_cast<std::uint8_t*>(&v), sizeof v) != PSA_SUCCESS) return 0;
  return v;
}

std::string Random(std::size_t n) {
  Crypto lock;
  std::string out(n, '\0');
  if (psa_generate_random(reinterpret_cast<std::uint8_t*>(&out[0]), n) != PSA_SUCCESS) return {};
  return out;
}

// Keys from a check without the PC clock stay usable once the clock is
// trusted only while every certificate of their chain is valid by it: what
// a new key exchange's check would ask of the same chain.
void JudgeKeptKeys(Session& s, const ZvNtsQueryIn& in) {
  if (!in.clockTrusted || !s.relaxed) return;
  if (!s.jar.Empty() && CertTimesOk(s.times, in.floor100ns, plat::PreciseUtcNow100ns(), true))
    s.relaxed = false;
  else
    s.Forget();
}

// A new key exchange for `s`, under way on its own thread. False when none
// could be started.
bool StartKeyExchange(Session& s, const ZvNtsQueryIn& in, bool ahead = false) {
  s.DropPending();
  s.Forget();
  s.pendingDeadline = GetTickCount64() + in.keTimeoutMs;
  s.pendingRelaxed = in.clockTrusted == 0;
  s.pending = nts::StartKeyExchange(in.host, in.kePort, s.pendingDeadline, in.floor100ns,
                                    plat::PreciseUtcNow100ns(), in.clockTrusted != 0, ahead);
  return s.pending != nullptr;
}

class Exchange {
 public:
  Exchange(const ZvNtsQueryIn& in, ZvNtsQueryOut* out) : in_(in), out_(out) {}

  void Run() {
    Session& s = Sessions()[in_.host];
    if (in_.freshKeys) {
      s.DropPending();
      s.Forget();
    }
    // A key exchange started ahead (prepare) is taken up here.
    if (s.pending && !AwaitKeyExchange(s)) return;
    JudgeKeptKeys(s, in_);
    if (s.jar.Empty() && !KeyExchange(s)) return;
    if (!OpenUdp(s)) return;
    bool nakSeen = false;
    for (int sent = 0; sent < kMaxRequests;) {
      if (s.jar.Empty()) {
        if (!KeyExchange(s) || !OpenUdp(s)) return;
        continue;
      }
      if (in_.calls.turn && in_.calls.turn(in_.calls.context, &udp_.server) != 0)
        return End(ZV_NTS_Q_GAVE_UP);
      const std::string cookie = *s.jar.Take();
      NtsRequestParts parts;
      parts.transmit = RandomTransmit();
      parts.uniqueId = Random(kNtsUniqueIdBytes);
      parts.nonce = Random(kNtsNonceBytes);
      parts.cookie = cookie;
      parts.placeholders = s.jar.Wanted();
      parts.c2sKey = s.c2s;
      std::optional<std::string> request;
      {
        Crypto lock;
        request = NtsRequest(parts);
      }
      if (!request || parts.transmit == 0) return End(ZV_NTS_Q_UNAUTHENTICATED);
      ++sent;
      // What is in from before this request answers none of it.
      arrivals_.clear();
      readFailed_ = false;
      sending_ = &*request;
      const SentStamps stamps = SendStamped(kClock, SendRequest, this);
      if (!stamps.sent) continue;
      // A near server's reply is looked for directly, before any wait.
      WatchAfterSend(kClock, stamps.after100ns, ReadInArrivals, this);
      const std::int64_t t1 = stamps.stamp100ns;
      switch (AwaitReply(s, parts, t1)) {
        case Awaited::Ended: return;
        case Awaited::Nak:
          // The server no longer knows our cookies: new keys, once.
          if (nakSeen) return End(ZV_NTS_Q_UNAUTHENTICATED);
          nakSeen = true;
          s.Forget();
          if (!KeyExchange(s) || !OpenUdp(s)) return;
          break;
        case Awaited::Nothing: break;
      }
    }
    // Requests that nothing answered are a server not found, as for NTP;
    // only a reply to our request that failed its check blames the server.
    End(unhealthy_         ? ZV_NTS_Q_UNHEALTHY
        : unauthenticated_ ? ZV_NTS_Q_UNAUTHENTICATED
                           : ZV_NTS_Q_NOT_FOUND);
  }

 private:
  enum class Awaited { Ended, Nak, Nothing };

  void End(int end) { out_->end = end; }

  bool KeyExchange(Session& s) {
    if (!StartKeyExchange(s, in_)) return End(ZV_NTS_Q_NOT_FOUND), false;
    return AwaitKeyExchange(s);
  }

  // Waits with the window live for `s`'s key exchange and takes its keys.
  bool AwaitKeyExchange(Session& s) {
    KeTask* task = s.pending;
    s.pending = nullptr;
    const int w = in_.calls.wait(in_.calls.context, KeTaskDone(task), s.pendingDeadline + kKeGraceMs);
    if (w != ZV_NTS_SIGNALLED) {
      ReleaseKeTask(task);
      return End(w == ZV_NTS_GAVE_UP ? ZV_NTS_Q_GAVE_UP : ZV_NTS_Q_NOT_FOUND), false;
    }
    const ZvNtsKeOut& got = KeTaskResult(task);
    ++out_->keyExchanges;
    out_->why = got.why;
    int end = ZV_NTS_Q_GOOD;
    switch (got.end) {
      case ZV_NTS_KE_DONE: break;
      case ZV_NTS_KE_UNREACHED: end = ZV_NTS_Q_NOT_FOUND; break;
      case ZV_NTS_KE_GAVE_UP: end = ZV_NTS_Q_GAVE_UP; break;
      default: end = ZV_NTS_Q_UNAUTHENTICATED; break;
    }
    if (end == ZV_NTS_Q_GOOD) {
      s.c2s.assign(reinterpret_cast<const char*>(got.c2s), sizeof got.c2s);
      s.s2c.assign(reinterpret_cast<const char*>(got.s2c), sizeof got.s2c);
      for (int i = 0; i < got.cookieCount; ++i)
        s.jar.Add(std::string(reinterpret_cast<const char*>(got.cookies[i]), got.cookieLength[i]));
      s.server = got.server[0] ? std::string(got.server) : std::string(in_.host);
      s.port = got.port;
      s.relaxed = s.pendingRelaxed;
      for (int i = 0; i < got.timeCount; ++i) s.times.push_back({got.notBefore100ns[i], got.notAfter100ns[i]});
    }
    ReleaseKeTask(task);
    if (end != ZV_NTS_Q_GOOD) return End(end), false;
    return true;
  }

  bool OpenUdp(const Session& s) {
    udp_.Close();
    ZvNtsAddress addresses[ZV_NTS_MAX_ADDRESSES];
    const int n = in_.calls.resolve(in_.calls.context, s.server.c_str(), s.port, SOCK_DGRAM,
                                    kLookupTimeoutMs, addresses, ZV_NTS_MAX_ADDRESSES);
    if (n < 0) return End(ZV_NTS_Q_GAVE_UP), false;
    if (n == 0) return End(ZV_NTS_Q_NOT_FOUND), false;
    udp_.server = addresses[0];
    udp_.s = socket(udp_.server.family, SOCK_DGRAM, IPPROTO_UDP);
    udp_.event = WSACreateEvent();
    if (udp_.s == INVALID_SOCKET || udp_.event == WSA_INVALID_EVENT ||
        WSAEventSelect(udp_.s, udp_.event, FD_READ) != 0) {
      udp_.Close();
      return End(ZV_NTS_Q_NOT_FOUND), false;
    }
    return true;
  }

  // Sends the request, whole, to the server.
  static bool SendRequest(void* context) {
    const Exchange& e = *static_cast<Exchange*>(context);
    const std::string& request = *e.sending_;
    const auto* to = reinterpret_cast<const sockaddr*>(e.udp_.server.bytes);
    return sendto(e.udp_.s, request.data(), static_cast<int>(request.size()), 0, to,
                  e.udp_.server.length) == static_cast<int>(request.size());
  }

  Awaited AwaitReply(Session& s, const NtsRequestParts& parts, std::int64_t t1) {
    const ULONGLONG replyDeadline = GetTickCount64() + kReplyWaitMs;
    // A reply the last answer's round trip says is due is looked for
    // directly around that moment; a wake before it is taken as usual.
    if (arrivals_.empty()) {
      const std::int64_t dueInMs =
          MsUntilDueWatch(t1, s.lastDelay100ns, kClock.utc100ns(), kDueLeadMs);
      if (dueInMs > 0) {
        waitDeadline_ = std::min<ULONGLONG>(replyDeadline, GetTickCount64() + dueInMs);
        const int w = ReadInAtWake(kClock, WaitForReply, ZV_NTS_SIGNALLED, ReadInAfterWake, this);
        if (w == ZV_NTS_GAVE_UP) return End(ZV_NTS_Q_GAVE_UP), Awaited::Ended;
        if (w == ZV_NTS_TIMED_OUT)
          WatchFor(kClock, kClock.utc100ns(), kDueWatchUs, ReadInArrivals, this);
      }
    }
    waitDeadline_ = replyDeadline;
    for (;;) {
      if (arrivals_.empty()) {
        // A flood of datagrams that fail the checks ends the wait all the same.
        if (readFailed_ || GetTickCount64() >= waitDeadline_) return Awaited::Nothing;
        const int w = ReadInAtWake(kClock, WaitForReply, ZV_NTS_SIGNALLED, ReadInAfterWake, this);
        if (w == ZV_NTS_GAVE_UP) return End(ZV_NTS_Q_GAVE_UP), Awaited::Ended;
        if (w == ZV_NTS_TIMED_OUT) return Awaited::Nothing;
        continue;
      }
      const Arrival a = std::move(arrivals_.front());
      arrivals_.pop_front();
      const std::string& bytes = a.bytes;
      const bool fromServer = a.fromServer;
      const std::int64_t t4 = a.seen100ns;
      NtsReply r;
      {
        Crypto lock;
        r = JudgeNtsReply(bytes, fromServer, parts.transmit, parts.uniqueId, s.s2c);
      }
      switch (r.verdict) {
        case NtsVerdict::Dropped:
          // A reply to an earlier request, or to none, is no answer; one
          // to this request that fails the check is the server's failure.
          if (NtsAnswersRequest(bytes, fromServer, parts.transmit))
            unauthenticated_ = true;
          continue;
        case NtsVerdict::Nak: return Awaited::Nak;
        case NtsVerdict::KissDeny: return End(ZV_NTS_Q_KISS_DENY), Awaited::Ended;
        case NtsVerdict::KissRate: return End(ZV_NTS_Q_KISS_RATE), Awaited::Ended;
        case NtsVerdict::Unhealthy:
          unhealthy_ = true;
          for (const std::string& c : r.cookies) s.jar.Add(c);
          continue;
        case NtsVerdict::Good: break;
      }
      for (const std::string& c : r.cookies) s.jar.Add(c);
      const NtpSample sample = SampleOf(t1, NtpStampTo100ns(r.packet.receive),
                                        NtpStampTo100ns(r.packet.transmit), t4);
      if (sample.delay100ns < 0) continue;  // no real path is shorter than nothing
      s.lastDelay100ns = sample.delay100ns;
      out_->offset100ns = sample.offset100ns;
      out_->delay100ns = sample.delay100ns;
      out_->accuracyMs = AccuracyMs(sample.delay100ns, r.packet.rootDispersion);
      out_->relaxed = s.relaxed;
      End(ZV_NTS_Q_GOOD);
      return Awaited::Ended;
    }
  }

  // The program's wait for the socket's event, until the reply's deadline.
  static int WaitForReply(void* context) {
    Exchange& e = *static_cast<Exchange*>(context);
    return e.in_.calls.wait(e.in_.calls.context, e.udp_.event, e.waitDeadline_);
  }

  // Once the wait woke: the event is reset before the reads, so that what
  // comes after the last of them sets it again.
  static bool ReadInAfterWake(void* context, std::int64_t seen100ns) {
    Exchange& e = *static_cast<Exchange*>(context);
    WSANETWORKEVENTS events;
    WSAEnumNetworkEvents(e.udp_.s, e.udp_.event, &events);
    return ReadInArrivals(context, seen100ns);
  }

  // Reads every datagram that is in, each stamped `seen100ns`.
  static bool ReadInArrivals(void* context, std::int64_t seen100ns) {
    Exchange& e = *static_cast<Exchange*>(context);
    const std::size_t had = e.arrivals_.size();
    for (;;) {
      char buffer[kMaxDatagram];
      sockaddr_storage from{};
      int fromLength = sizeof from;
      const int n = recvfrom(e.udp_.s, buffer, sizeof buffer, 0,
                             reinterpret_cast<sockaddr*>(&from), &fromLength);
      if (n < 0) {
        // Nothing more in, or a "port unreachable" told once: the wait goes on.
        const int error = WSAGetLastError();
        if (error != WSAEWOULDBLOCK && error != WSAECONNRESET) e.readFailed_ = true;
        break;
      }
      e.arrivals_.push_back({std::string(buffer, static_cast<std::size_t>(n)),
                             SameAddress(e.udp_.server, from), seen100ns});
    }
    return e.arrivals_.size() != had;
  }

  struct Arrival {
    std::string bytes;
    bool fromServer;
    std::int64_t seen100ns;  // when the thread learnt it was in
  };

  const ZvNtsQueryIn& in_;
  ZvNtsQueryOut* out_;
  Udp udp_;
  std::deque<Arrival> arrivals_;
  const std::string* sending_ = nullptr;  // the request SendRequest sends
  ULONGLONG waitDeadline_ = 0;
  bool readFailed_ = false;
  bool unauthenticated_ = false, unhealthy_ = false;
};

}  // namespace

namespace {
bool CryptoReady() {
  Crypto lock;
  return psa_crypto_init() == PSA_SUCCESS;
}
}  // namespace

void Query(const ZvNtsQueryIn& in, ZvNtsQueryOut* out) {
  std::memset(out, 0, sizeof *out);
  out->end = ZV_NTS_Q_NOT_FOUND;
  out->accuracyMs = -1;
  if (!in.host || !in.calls.wait || !in.calls.resolve || !CryptoReady()) return;
  Exchange(in, out).Run();
}

void Prepare(const ZvNtsQueryIn& in) {
  if (!in.host || !CryptoReady()) return;
  Session& s = Sessions()[in.host];
  if (s.pending) return;
  if (in.freshKeys) s.Forget();
  JudgeKeptKeys(s, in);
  if (s.jar.Empty()) StartKeyExchange(s, in, true);
}

void CancelPrepared() {
  for (auto& entry : Sessions()) entry.second.DropPending();
}

}  // namespace zv::nts
