// The reply-to-set time in the simulated world: the logic's own work from the
// moment the seam hands over the reply to the moment it asks for the clock to
// be set, over many runs. The two seam calls are wrapped at link time
// (-Wl,--wrap), so the logic and the sim run as they are.
//   zv_bench_sim [runs]     prints p50, p99 and max in microseconds
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/net.h"
#include "platform/sim/sim.h"
#include "schedule/date_time.h"
#include "schedule/sync_schedule.h"
#include "sync/auto_runs.h"
#include "sync/plausibility.h"
#include "sync/query_spacing.h"
#include "sync/run_state.h"
#include "sync/second_opinion.h"
#include "sync/sync_run.h"
#include "ui/form1.h"
#include "ui/tray.h"

using Clock = std::chrono::steady_clock;
static Clock::time_point g_replyIn, g_setAsked;
static bool g_haveReply = false;

// The mangled names of zv::plat::ReadReply and zv::plat::SetSystemTime.
#define ZV_READ_REPLY _ZN2zv4plat9ReadReplyEmjPFbvEPNS0_10ReplyBytesE
#define ZV_SET_TIME _ZN2zv4plat13SetSystemTimeERKNS0_10SystemTimeE
#define ZV_CAT(a, b) a##b
#define ZV_WRAP(n) ZV_CAT(__wrap_, n)
#define ZV_REAL(n) ZV_CAT(__real_, n)

extern "C" {
zv::plat::WaitEnd ZV_REAL(ZV_READ_REPLY)(zv::plat::Connection, std::uint32_t, zv::plat::KeepWaiting,
                                         zv::plat::ReplyBytes*);
zv::plat::SetClockResult ZV_REAL(ZV_SET_TIME)(const zv::plat::SystemTime&);

zv::plat::WaitEnd ZV_WRAP(ZV_READ_REPLY)(zv::plat::Connection c, std::uint32_t t, zv::plat::KeepWaiting k,
                                         zv::plat::ReplyBytes* reply) {
  const zv::plat::WaitEnd end = ZV_REAL(ZV_READ_REPLY)(c, t, k, reply);
  g_replyIn = Clock::now();
  g_haveReply = true;
  return end;
}

zv::plat::SetClockResult ZV_WRAP(ZV_SET_TIME)(const zv::plat::SystemTime& utc) {
  g_setAsked = Clock::now();
  return ZV_REAL(ZV_SET_TIME)(utc);
}
}

namespace {

std::string Line() {
  const std::int64_t mjd =
      (zv::ToSerialSeconds({2026, 12, 18, 0, 0, 0}) - zv::ToSerialSeconds({1858, 11, 17, 0, 0, 0})) / 86400;
  return "\n" + std::to_string(mjd) + " 26-12-18 10:00:00 00 0 0  50.0 UTC(NIST) * \n";
}

void FreshProcess() {
  using namespace zv;
  sim::Reset();
  Syncing = StopRequested = FormReady = FormClosed = false;
  TimerID = 0;
  TimeError = 0;
  AdvanceTenths = 0;
  Form1::WindowShown = Form1::ClockDisplayOption = Form1::StartupOption = false;
  TrayData = {};
  ResetQuerySpacing();
  ResetAutomaticRuns();
  ResetRegularSchedule();
  LastConfirmedSetMs = kNoSetYet;
  UnconfirmedShiftMs = 0;
  StoredAnchorRead = false;
  EarliestServerDay = {2026, 12, 18, 0, 0, 0};  // the line's own day, whenever this is built
  Form1::Form_Load();
  sim::SetServer(kServerHosts[0], {Line()});
  sim::SetServer(kServerHosts[1], {Line()});
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 10000;
  std::vector<double> us;
  us.reserve(static_cast<std::size_t>(runs));
  for (int i = 0; i < runs; ++i) {
    FreshProcess();
    g_haveReply = false;
    const std::size_t sets = zv::sim::SetClockCalls().size();
    zv::SyncNow();
    if (!g_haveReply || zv::sim::SetClockCalls().size() != sets + 1) {
      std::fprintf(stderr, "run %d did not set the clock\n", i);
      return 1;
    }
    us.push_back(std::chrono::duration<double, std::micro>(g_setAsked - g_replyIn).count());
  }
  std::sort(us.begin(), us.end());
  auto at = [&](double p) { return us[static_cast<std::size_t>(p * static_cast<double>(us.size() - 1))]; };
  std::printf("sim reply_to_set_us runs=%d p50=%.1f p99=%.1f max=%.1f\n", runs, at(0.5), at(0.99), us.back());
  return 0;
}
