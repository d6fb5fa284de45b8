// A run over NTS. The first authenticated answer after a key exchange whose
// certificates were judged without the PC clock counts as a large change:
// an NTS server of another operator must agree. Lamps 1 to 4 come once the
// module's answer is in.
#include "sync/nts/nts_run.h"

#include <optional>

#include "platform/nts.h"
#include "platform/precise_clock.h"
#include "sync/clock_correction.h"
#include "sync/ntp/ntp_packet.h"
#include "sync/ntp/ntp_run.h"
#include "sync/nts/nts_ke_records.h"
#include "sync/query_spacing.h"
#include "sync/run_memory.h"
#include "sync/run_steps.h"
#include "sync/second_opinion.h"
#include "sync/server_refusals.h"

namespace zv {

namespace {
constexpr std::uint32_t kKeTimeoutMs = 10000;  // as the daytime connect

// Nothing is held open between the stages: the module closes its sockets.
struct Nothing {
  void Close() {}
};

// The certificates' floor: the build day, or the latest authenticated time
// this program set, whichever is later; as FILETIME counts.
// A stored time outside the years a system time can name (1601 to 9999) is
// no time this program wrote, and is passed over; inside them the count
// below stays far from the 64-bit limit.
std::int64_t Floor100ns() {
  const std::int64_t epochMs = ToSerialSeconds({1601, 1, 1, 0, 0, 0}) * 1000;
  const std::int64_t lastMs = ToSerialSeconds({9999, 12, 31, 23, 59, 59}) * 1000 + 999;
  std::int64_t floorMs = ToSerialSeconds(EarliestServerDay) * 1000;
  const std::optional<std::int64_t> storedMs = RecallNumber(kKeyAuthenticatedTime, epochMs, lastMs);
  if (storedMs && *storedMs > floorMs) floorMs = *storedMs;
  return (floorMs - epochMs) * 10000;
}

plat::NtsAsk Ask() {
  plat::NtsAsk ask;
  ask.floor100ns = Floor100ns();
  ask.clockTrusted = NtsClockTrusted;
  // Each request waits for its server's turn, whoever asked it last.
  ask.takeTurn = TakeQueryTurn;
  return ask;
}

// An NTS server is its name: its kisses are authenticated by the keys of
// the certificate issued to that name, wherever its NTP answers come from.
// A server in a Kiss-o'-Death pause is not asked at all, whether for the
// run's own time or for another operator's word, as NTP leaves such an
// address out; an answer ends a streak of RATEs.
plat::NtsEnd AskNts(const std::string& host, plat::NtsAnswer* answer) {
  if (ServerRefusesNow(host, plat::MonotonicMs())) return plat::NtsEnd::KissDeny;
  const plat::NtsAsk ask = Ask();
  const plat::NtsEnd end = plat::AskNtsTime(host, kNtsKePort, kKeTimeoutMs, ask, RunMayWait, answer);
  if (end == plat::NtsEnd::KissDeny) NoteServerDenied(host);
  if (end == plat::NtsEnd::KissRate) NoteServerRate(host, plat::MonotonicMs(), LongestRatePauseMs());
  if (end == plat::NtsEnd::Good) NoteServerAnswered(host);
  return end;
}

// Another operator's NTS server, for a large change. An authenticated
// answer speaks for the name its certificate was issued to, whatever address
// it came from: the name stands for the server.
Answer AskOtherNts(const std::string& host, const std::string&, ServerTime* time) {
  plat::NtsAnswer other;
  switch (AskNts(host, &other)) {
    case plat::NtsEnd::Good:
      *time = NtpServerTime(other.offset100ns, host);
      return BeforeEarliestDay(time->utcMs) ? Answer::NoTime : Answer::Time;
    case plat::NtsEnd::GaveUp:
      return Answer::GaveUp;
    default:
      return Answer::NoTime;
  }
}

// The run's text for each end but Good, in the order of plat::NtsEnd.
const char* const kFailureTexts[] = {
    "", "Cannot authenticate the server!", "Cannot find host!", "Cannot authenticate the server!",
    "Inaccurate time from server!", "Server refused service!", "Server refused service!",
    "Synchronization aborted."};
static_assert(sizeof kFailureTexts / sizeof kFailureTexts[0] ==
                  static_cast<int>(plat::NtsEnd::GaveUp) + 1,
              "a text for every end");
}  // namespace

// A key exchange started for the other operator and not used by the run's
// end is cancelled then, whichever way the run ends.
struct PreparedKeyExchange {
  PreparedKeyExchange() = default;
  PreparedKeyExchange(const PreparedKeyExchange&) = delete;
  PreparedKeyExchange& operator=(const PreparedKeyExchange&) = delete;
  ~PreparedKeyExchange() { plat::CancelPreparedNts(); }
};

void RunNtsStages(int serverIndex) {
  Nothing held;
  if (serverIndex < 0 || serverIndex >= kNtsServerCount) serverIndex = 0;
  const std::string host = kNtsServers[serverIndex];
  const std::string other = kNtsServers[(serverIndex + 1) % kNtsServerCount];
  // Until the clock has been set from NTS every answer comes from a relaxed
  // check and so needs the other operator's word: its key exchange goes
  // alongside this one's instead of after it. A server in a Kiss-o'-Death
  // pause is not asked (AskNts), so nothing is readied for one.
  PreparedKeyExchange prepared;
  if (!ServerRefusesNow(host, plat::MonotonicMs()) && !NtsClockTrusted &&
      !ServerRefusesNow(other, plat::MonotonicMs()))
    plat::PrepareNtsKeyExchange(other, kNtsKePort, kKeTimeoutMs, Ask());
  plat::NtsAnswer answer;
  const plat::NtsEnd end = AskNts(host, &answer);
  if (end != plat::NtsEnd::Good) {
    if (end == plat::NtsEnd::GaveUp && FormClosed) return EndAfterClose(held);
    return EndSync(kFailureTexts[static_cast<int>(end)]);
  }
  for (int lamp = 1; lamp <= 4; ++lamp) {
    if (!LightLamp(lamp)) return EndAfterClose(held);
    if (StoppedHere(held)) return;
  }

  plat::SystemTime before{};
  ReadBeforeTime(before);
  if (!LightLamp(5) || !LightLamp(6)) return EndAfterClose(held);
  if (StoppedHere(held)) return;

  const Verdict verdict =
      WeighServerTimeWith(other, NtpServerTime(answer.offset100ns, host), AskOtherNts, answer.relaxed);
  if (verdict == Verdict::GaveUp) {
    if (FormClosed) return EndAfterClose(held);
    return EndSync("Synchronization aborted.");
  }
  if (verdict != Verdict::Believed) return EndSync(RefusalText(verdict));

  // Only a set that the clock took marks the answer as authenticated again.
  LastSetAuthenticated = false;
  const bool ended = SetClockByOffset(answer.offset100ns, answer.accuracyMs, before, true);
  if (LastSetAuthenticated) {
    // From now on the certificates are judged by the clock too; keys from a
    // relaxed check are dropped by the module at the next ask.
    NtsClockTrusted = true;
    KeepNumber(kKeyAuthenticatedTime, SerialMs(SetRecordAt100ns(plat::PreciseUtcNow100ns())));
  }
  if (!ended) return EndAfterClose(held);
}

}  // namespace zv
