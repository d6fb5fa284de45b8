// A run over NTP: the same lamps, stop tests and texts as the daytime run
// where it has the same stages. Lamps: 1 the socket is ready, 2 the request
// is out, 3 a good reply is in, 4 its sample is taken and the socket closed,
// 5 the before time is read, 6 right after it, 7 the clock is set.
#include "sync/ntp/ntp_run.h"

#include "platform/clock.h"
#include "platform/precise_clock.h"
#include "platform/window.h"
#include "schedule/sync_schedule.h"
#include "schedule/time_stamp.h"
#include "sync/clock_correction.h"
#include "sync/ntp/ntp_packet.h"
#include "sync/ntp/ntp_query.h"
#include "sync/auto_runs.h"
#include "sync/plausibility.h"
#include "sync/run_state.h"
#include "sync/run_steps.h"
#include "sync/second_opinion.h"
#include "sync/sync_run.h"
#include "sync/run_report.h"

namespace zv {

namespace {
constexpr std::int64_t kHourMs = 3600000;

// Ends the run for an exchange that did not bring a good reply.
void EndExchange(NtpEnd end, NtpQuery& query) {
  if (end == NtpEnd::GaveUp && FormClosed) return EndAfterClose(query);
  switch (end) {
    case NtpEnd::NoSession: EndSync("Cannot preconfigure the connection!"); break;
    case NtpEnd::Unhealthy: EndSync("Inaccurate time from server!"); break;
    case NtpEnd::Refused: EndSync("Server refused service!"); break;
    case NtpEnd::GaveUp: EndSync("Synchronization aborted."); break;
    default: EndSync("Cannot find host!"); break;
  }
  query.Close();
}
// The other server's word on a large change, asked over NTP too.
Answer AskNtpServerTime(const std::string& host, const std::string& otherThan, ServerTime* time) {
  NtpResult other;
  switch (AskNtpTime(host, otherThan, RunMayWait, LongestRatePauseMs(), &other)) {
    case NtpEnd::Good:
      *time = NtpServerTime(other.offset100ns, other.address);
      return BeforeEarliestDay(time->utcMs) ? Answer::NoTime : Answer::Time;
    case NtpEnd::GaveUp:
      return Answer::GaveUp;
    default:
      return Answer::NoTime;
  }
}
}  // namespace

std::int64_t LongestRatePauseMs() {
  const int hours = 12 - plat::ScrollValue(Ctl::VScroll1);
  return (hours > 0 ? hours : 12) * kHourMs;
}

void RunNtpStages(const std::string& host) {
  NtpQuery query(LongestRatePauseMs());
  NtpEnd end = query.Open(host, {}, RunMayWait);
  if (end != NtpEnd::Good) return EndExchange(end, query);
  if (!LightLamp(1)) return EndAfterClose(query);
  if (StoppedHere(query)) return;

  end = query.SendFirst(RunMayWait);
  if (end != NtpEnd::Good) return EndExchange(end, query);
  if (!LightLamp(2)) return EndAfterClose(query);
  if (StoppedHere(query)) return;

  NtpResult result;
  end = query.AwaitReply(RunMayWait, &result);
  if (end != NtpEnd::Good) return EndExchange(end, query);
  if (!LightLamp(3)) return EndAfterClose(query);
  if (StoppedHere(query)) return;

  query.Close();
  if (!LightLamp(4)) return EndAfterClose(query);
  if (StoppedHere(query)) return;

  plat::SystemTime before{};
  ReadBeforeTime(before);
  if (!LightLamp(5) || !LightLamp(6)) return EndAfterClose(query);
  if (StoppedHere(query)) return;

  // One server's word sets no time before the build and no large change;
  // the other server's query waits with Stop live.
  const Verdict verdict = WeighServerTime(host, NtpServerTime(result.offset100ns, result.address), AskNtpServerTime);
  if (verdict == Verdict::GaveUp) {
    if (FormClosed) return EndAfterClose(query);
    return EndSync("Synchronization aborted.");
  }
  if (verdict != Verdict::Believed) return EndSync(RefusalText(verdict));

  if (!SetClockByOffset(result.offset100ns, result.accuracyMs, before, false))
    return EndAfterClose(query);
}

// The server's time as of now: our own precise reading plus the offset,
// which holds for the local clock at any moment.
ServerTime NtpServerTime(std::int64_t offset100ns, const std::string& address) {
  return {SerialMs(SetRecordAt100ns(plat::PreciseUtcNow100ns() + offset100ns)), plat::MonotonicMs(), address};
}

bool SetClockByOffset(std::int64_t offset100ns, std::int32_t accuracyMs,
                      const plat::SystemTime& before, bool authenticated) {
  // From here on the run can no longer be stopped. The offset holds for
  // the local clock at any moment, so it is added to a reading taken last
  // thing before the set: however long the run was held up since the reply
  // came, that time is in the reading. The reading is taken on a whole
  // millisecond of the server's time, which the record then holds exactly;
  // the set is made ready before it, so that the call follows the reading.
  plat::PrepareClockSet();
  const plat::SystemTime record = RecordOnTheMillisecond(offset100ns);
  const plat::SetClockResult answer = plat::SetSystemTime(record);
  plat::SystemTime after{};
  plat::GetLocalTime(after);
  switch (answer) {
    case plat::SetClockResult::Ok:
      NoteClockSet();
      break;
    case plat::SetClockResult::NoPrivilege:
      EndSync("Cannot set the PC clock: administrator rights are needed!");
      return true;
    default:
      EndSync("Cannot set the PC clock!");
      return true;
  }
  LastOffset100ns = offset100ns;
  LastAccuracyMs = accuracyMs;
  LastSetAuthenticated = authenticated;
  LastSetLocal = after;
  return EndWithSuccess(before, after);
}

}  // namespace zv
