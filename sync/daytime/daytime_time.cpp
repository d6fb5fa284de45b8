// One daytime query on its own, for the second-server check.
#include "sync/daytime/daytime_time.h"

#include "platform/clock.h"
#include "platform/net.h"
#include "sync/clock_correction.h"
#include "sync/daytime/daytime_fetch.h"
#include "sync/daytime/daytime_reply.h"
#include "sync/query_spacing.h"
#include "sync/run_state.h"

namespace zv {

ServerTime DaytimeServerTime(const DateTime& serverUtc, std::int16_t advanceTenths,
                             std::int64_t replyArrivedMs, const std::string& address) {
  return {SerialMs(SetRecordFor(serverUtc, advanceTenths)), replyArrivedMs, address};
}

Answer AskDaytimeTime(const std::string& host, const std::string& otherThan, ServerTime* time) {
  FetchHandles handles;
  if (!handles.OpenSession()) return Answer::NoTime;
  switch (handles.Connect(host, otherThan)) {
    case plat::WaitEnd::Done:
      break;
    case plat::WaitEnd::Failed:
      return Answer::NoTime;
    case plat::WaitEnd::GaveUp:
      return Answer::GaveUp;
  }
  std::string reply;
  if (!handles.ReadReply(reply)) return Answer::GaveUp;
  handles.Close();

  // The run's own parse outcome stays the first server's.
  const std::int32_t runTimeError = TimeError;
  const std::int16_t runAdvance = AdvanceTenths;
  const DateTime serverUtc = ParseDaytimeReply(reply);
  const bool good = TimeError == 0;
  const ServerTime t =
      DaytimeServerTime(serverUtc, AdvanceTenths, handles.replyArrivedMs, handles.peerAddress);
  TimeError = runTimeError;
  AdvanceTenths = runAdvance;
  if (!good || BeforeEarliestDay(t.utcMs)) return Answer::NoTime;
  *time = t;
  return Answer::Time;
}

}  // namespace zv
