// Whole runs over NTS against the scripted module: the set and its texts,
// the other operator's word on the first answer of a relaxed key exchange,
// the certificates' floor, the failures' texts, Stop, and the tray tip.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "schedule/sync_schedule.h"
#include "platform/sim/sim.h"
#include "settings/settings_table.h"
#include "sync/auto_runs.h"
#include "sync/ntp/ntp_packet.h"
#include "sync/nts/nts_run.h"
#include "sync/protocol.h"
#include "sync/query_spacing.h"
#include "sync/retry_policy.h"
#include "sync/run_state.h"
#include "sync/second_opinion.h"
#include "sync/sync_run.h"
#include "sync/run_memory.h"
#include "ui/tray_tip.h"
#include "test_world.h"

namespace zv {
namespace {

using Lines = std::vector<std::string>;
constexpr std::int64_t kMs = 10000;  // 100 ns per ms
const std::string kFirst = kNtsServers[0];
const std::string kSecond = kNtsServers[1];

// The FILETIME count of a day's start.
std::int64_t Ticks(const DateTime& day) {
  return (ToSerialSeconds(day) - ToSerialSeconds({1601, 1, 1, 0, 0, 0})) * 10000000;
}

class NtsRun : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ResetWorld();
    FormReady = true;
    ChosenProtocol = Protocol::Nts;
    Form1::ShowServerList(0, 0);  // the list shows NTS's own servers
    sim::Control(Ctl::VScroll1).value = 11;  // one hour
    // A set that two servers confirmed an hour ago: a change of a few
    // seconds needs no second server.
    LastConfirmedSetMs = sim::MonotonicNow() - 3600 * 1000;
  }
  static std::string Status() { return sim::Control(Ctl::Label1).text; }
};

TEST_F(NtsRun, SetsTheClockFromTheAuthenticatedAnswer) {
  sim::QueueNtsAnswer(kFirst, {plat::NtsEnd::Good, 1500 * kMs, 7, false, 40});
  SyncNow();
  EXPECT_EQ(Status(), "Successful synchronization!");
  EXPECT_EQ(sim::LogWith("AskNtsTime"), Lines{"AskNtsTime " + kFirst + " 4460 10000 relaxed"});
  EXPECT_EQ(sim::LogWith("SetSystemTime"), Lines{"SetSystemTime 2026,12,0,18,10,0,1,540 -> ok"});
  EXPECT_EQ(LastOffset100ns, 1500 * kMs);
  EXPECT_EQ(LastAccuracyMs, 7);
  EXPECT_TRUE(LastSetAuthenticated);
  EXPECT_TRUE(sim::ConnectedHosts().empty());  // neither daytime nor plain NTP asked
  EXPECT_TRUE(sim::UdpRequests().empty());
  EXPECT_FALSE(Syncing);
  // The set is the floor from now on, and the clock counts for the next.
  EXPECT_EQ(sim::SettingGet("Options", kKeyAuthenticatedTime),
            std::to_string(ToSerialSeconds({2026, 12, 18, 10, 0, 1}) * 1000 + 540));
  EXPECT_TRUE(NtsClockTrusted);
  sim::QueueNtsAnswer(kFirst, {plat::NtsEnd::Good, 0, 7, false, 40});
  sim::PassTime(5000);
  SyncNow();
  EXPECT_EQ(sim::LogWith("AskNtsTime").back(), "AskNtsTime " + kFirst + " 4460 10000 trusted");
}

TEST_F(NtsRun, TheFloorIsTheBuildDayOrALaterAuthenticatedTime) {
  EarliestServerDay = {2026, 12, 18, 0, 0, 0};
  const std::int64_t later = ToSerialSeconds({2027, 3, 1, 0, 0, 0}) * 1000;
  const std::string laterText = std::to_string(later);
  // The last millisecond a system time can name, and one past it.
  const std::int64_t last = ToSerialSeconds({9999, 12, 31, 23, 59, 59}) * 1000 + 999;
  const std::string lastText = std::to_string(last), pastText = std::to_string(last + 1);
  const std::string laterGarbled = laterText + "x";
  const std::int64_t buildDay = Ticks({2026, 12, 18, 0, 0, 0});
  const struct {
    const char* stored;  // nullptr: nothing stored
    std::int64_t floor;
  } cases[] = {{nullptr, buildDay},
               {"garbage", buildDay},
               {"1000", buildDay},  // before the build day
               {laterText.c_str(), Ticks({2027, 3, 1, 0, 0, 0})},
               {laterGarbled.c_str(), buildDay},
               {lastText.c_str(), Ticks({9999, 12, 31, 23, 59, 59}) + 999 * kMs},
               {pastText.c_str(), buildDay},
               {"1152921504606846976", buildDay},  // 2^60 ms: no wrap to 1601
               {"9223372036854775807", buildDay},
               {"99999999999999999999", buildDay},
               {"-9223372036854775808", buildDay}};
  for (const auto& c : cases) {
    SetUp();
    EarliestServerDay = {2026, 12, 18, 0, 0, 0};
    if (c.stored) sim::SettingPut("Options", kKeyAuthenticatedTime, c.stored);
    SyncNow();
    ASSERT_EQ(sim::NtsAsks().size(), 1u);
    EXPECT_EQ(sim::NtsAsks()[0].ask.floor100ns, c.floor) << (c.stored ? c.stored : "<none>");
  }
}

TEST_F(NtsRun, TheFirstAnswerOfARelaxedKeyExchangeNeedsAnotherOperator) {
  struct Case {
    const char* name;
    bool otherAnswers;
    std::int64_t otherOffset100ns;
    const char* status;
  };
  const Case cases[] = {
      {"agrees", true, 1000 * kMs, "Successful synchronization!"},
      {"disagrees", true, 5000 * kMs, "The servers disagree: clock not changed!"},
      {"cannot be asked", false, 0, "Cannot confirm the time with a second server!"},
  };
  for (const Case& c : cases) {
    SetUp();
    SCOPED_TRACE(c.name);
    // A small change: large only because the certificates were not judged by the clock.
    sim::QueueNtsAnswer(kFirst, {plat::NtsEnd::Good, 0, 7, true, 40});
    if (c.otherAnswers) sim::QueueNtsAnswer(kSecond, {plat::NtsEnd::Good, c.otherOffset100ns, 9, true, 40});
    SyncNow();
    EXPECT_EQ(Status(), c.status);
    ASSERT_EQ(sim::NtsAsks().size(), 2u);
    EXPECT_EQ(sim::NtsAsks()[1].host, kSecond);
    EXPECT_EQ(sim::SetClockCalls().size(), std::string(c.status) == "Successful synchronization!" ? 1u : 0u);
    EXPECT_EQ(NtsClockTrusted, sim::SetClockCalls().size() == 1u);
  }
}

TEST_F(NtsRun, AnAnswerOfAFullCheckNeedsNoOtherServerForASmallChange) {
  sim::QueueNtsAnswer(kFirst, {plat::NtsEnd::Good, 900 * kMs, 7, false, 40});
  SyncNow();
  EXPECT_EQ(Status(), "Successful synchronization!");
  EXPECT_EQ(sim::NtsAsks().size(), 1u);
}

TEST_F(NtsRun, FailuresEndWithTheirTextsAndTheRetriedOnesAreRetried) {
  const struct {
    plat::NtsEnd end;
    const char* status;
    bool retried;
  } cases[] = {
      {plat::NtsEnd::NoModule, "Cannot authenticate the server!", true},
      {plat::NtsEnd::NotFound, "Cannot find host!", true},
      {plat::NtsEnd::Unauthenticated, "Cannot authenticate the server!", true},
      {plat::NtsEnd::Unhealthy, "Inaccurate time from server!", true},
      {plat::NtsEnd::KissDeny, "Server refused service!", false},
      {plat::NtsEnd::KissRate, "Server refused service!", false},
  };
  for (const auto& c : cases) {
    SetUp();
    if (c.end == plat::NtsEnd::NoModule) sim::SetNtsModuleBeside(false);
    else sim::QueueNtsAnswer(kFirst, {c.end, 0, 7, false, 40});
    SyncNow();
    EXPECT_EQ(Status(), c.status);
    EXPECT_EQ(IsRetryableFailure(c.status), c.retried) << c.status;
    EXPECT_TRUE(sim::SetClockCalls().empty());
    EXPECT_FALSE(Syncing);
    EXPECT_FALSE(LastSetAuthenticated);
  }
}

TEST_F(NtsRun, RetriesGoRoundEveryNtsServer) {
  // None answers; each retry asks the next of the three, then the first again.
  for (const char* host : kNtsServers)
    for (int i = 0; i < 4; ++i) sim::QueueNtsAnswer(host, {plat::NtsEnd::NotFound, 0, 7, false, 40});
  SyncNow();
  for (int retry = 0; retry < 3; ++retry) {
    ASSERT_GT(RetryDueMs(), 0) << retry;
    sim::PassTime(static_cast<int>(RetryDueMs() - sim::MonotonicNow()));
    for (const auto& t : sim::LiveTimers())
      if (t.id != TimerID) {
        sim::FireTimer(t.id);
        break;
      }
  }
  std::vector<std::string> asked;
  for (const auto& a : sim::NtsAsks()) asked.push_back(a.host);
  EXPECT_EQ(asked, (std::vector<std::string>{kNtsServers[0], kNtsServers[1], kNtsServers[2], kNtsServers[0]}));
}

TEST_F(NtsRun, ARefusingServerIsNotAskedAgain) {
  sim::QueueNtsAnswer(kFirst, {plat::NtsEnd::KissDeny, 0, 7, false, 40});
  SyncNow();
  sim::PassTime(5000);
  SyncNow();
  EXPECT_EQ(Status(), "Server refused service!");
  EXPECT_EQ(sim::NtsAsks().size(), 1u);
}

// As over NTP: DENY for good, RATE for a minute, twice as long after each
// further RATE in a row, and an answer in between ends the streak.
TEST_F(NtsRun, KissOfDeathPausesTheServerAndAnAnswerEndsTheRateStreak) {
  const struct {
    int waitMs;        // time passed before the run
    bool asked;        // whether the run asks the server
    plat::NtsEnd end;  // and what it answers then
    const char* status;
  } steps[] = {
      {0, true, plat::NtsEnd::KissRate, "Server refused service!"},
      {59999, false, {}, "Server refused service!"},
      {1, true, plat::NtsEnd::KissRate, "Server refused service!"},  // the second RATE: two minutes
      {119999, false, {}, "Server refused service!"},
      {1, true, plat::NtsEnd::Good, "Successful synchronization!"},  // answered: the streak ends
      {4000, true, plat::NtsEnd::KissRate, "Server refused service!"},
      {60000, true, plat::NtsEnd::Good, "Successful synchronization!"},  // a first RATE again
      {4000, true, plat::NtsEnd::KissDeny, "Server refused service!"},
      {24 * 3600 * 1000, false, {}, "Server refused service!"},  // DENY: never again
  };
  for (const auto& s : steps) {
    SCOPED_TRACE("after " + std::to_string(s.waitMs) + " ms");
    sim::PassTime(s.waitMs);
    if (s.asked) sim::QueueNtsAnswer(kFirst, {s.end, 0, 7, false, 40});
    const std::size_t before = sim::NtsAsks().size();
    SyncNow();
    EXPECT_EQ(Status(), s.status);
    EXPECT_EQ(sim::NtsAsks().size() - before, s.asked ? 1u : 0u);
  }
}

// Another operator's word on a large change is not asked of a server in a
// Kiss-o'-Death pause, as NTP leaves such an address out: the change stays
// unconfirmed, and nothing is started for it alongside the first.
TEST_F(NtsRun, AnOperatorInAKissPauseIsNotAskedForItsWord) {
  const struct {
    const char* name;
    plat::NtsEnd kiss;  // what the other operator sent when asked first
    int waitMs;         // time passed before the run that needs its word
    bool asked;
    const char* status;
  } cases[] = {
      {"DENY", plat::NtsEnd::KissDeny, 24 * 3600 * 1000, false, "Cannot confirm the time with a second server!"},
      {"RATE, within its minute", plat::NtsEnd::KissRate, 30000, false,
       "Cannot confirm the time with a second server!"},
      {"RATE, after its minute", plat::NtsEnd::KissRate, 60000, true, "Successful synchronization!"},
  };
  for (const auto& c : cases) {
    SetUp();
    SCOPED_TRACE(c.name);
    Form1::ShowServerList(0, 1);
    sim::QueueNtsAnswer(kSecond, {c.kiss, 0, 7, false, 40});
    SyncNow();
    ASSERT_EQ(Status(), "Server refused service!");
    sim::PassTime(c.waitMs);
    Form1::ShowServerList(0, 0);
    sim::Log().clear();
    // A small change, large only because the certificates were not judged by the clock.
    sim::QueueNtsAnswer(kFirst, {plat::NtsEnd::Good, 0, 7, true, 40});
    sim::QueueNtsAnswer(kSecond, {plat::NtsEnd::Good, 0, 7, true, 40});
    SyncNow();
    EXPECT_EQ(Status(), c.status);
    const Lines asked = sim::LogWithAny({"PrepareNts", "AskNtsTime"});
    const Lines first{"AskNtsTime " + kFirst + " 4460 10000 relaxed"};
    const Lines both{"PrepareNts " + kSecond + " relaxed", "AskNtsTime " + kFirst + " 4460 10000 relaxed",
                     "AskNtsTime " + kSecond + " 4460 10000 relaxed"};
    EXPECT_EQ(asked, c.asked ? both : first);
    EXPECT_EQ(sim::SetClockCalls().size(), c.asked ? 1u : 0u);
  }
}

TEST_F(NtsRun, StopDuringTheAskEndsTheRun) {
  sim::QueueNtsAnswer(kFirst, {plat::NtsEnd::Good, 0, 7, false, 2000});
  sim::OnEveryNetWait([](int) { StopRequested = true; });
  SyncNow();
  EXPECT_EQ(Status(), "Synchronization aborted.");
  EXPECT_TRUE(sim::SetClockCalls().empty());
  EXPECT_FALSE(Syncing);
}

TEST_F(NtsRun, TheTrayTipSaysNtsAfterAnAuthenticatedSetOnly) {
  sim::QueueNtsAnswer(kFirst, {plat::NtsEnd::Good, 1500 * kMs, 7, false, 40});
  SyncNow();
  // Both records: the first one's 63 characters and the larger one's.
  for (const std::size_t room : {kTipMaxChars, plat::kLongTipChars}) {
    const std::string tip = TrayTipText(room);
    EXPECT_NE(tip.find("\nNTS Set "), std::string::npos) << tip;
    EXPECT_LE(tip.size(), room);
  }
  LastSetAuthenticated = false;
  EXPECT_EQ(TrayTipText(plat::kLongTipChars).find("NTS"), std::string::npos);
}

TEST_F(NtsRun, TheOtherOperatorsKeyExchangeGoesAlongsideTheFirst) {
  // Each key exchange takes 250 ms, each request 50 ms after it.
  sim::QueueNtsAnswer(kFirst, {plat::NtsEnd::Good, 0, 7, true, 300, 250});
  sim::QueueNtsAnswer(kSecond, {plat::NtsEnd::Good, 500 * kMs, 9, true, 300, 250});
  const std::int64_t start = sim::MonotonicNow();
  SyncNow();
  EXPECT_EQ(Status(), "Successful synchronization!");
  EXPECT_EQ(sim::LogWithAny({"PrepareNts", "AskNtsTime", "CancelNts"}),
            (Lines{"PrepareNts " + kSecond + " relaxed", "AskNtsTime " + kFirst + " 4460 10000 relaxed",
                   "AskNtsTime " + kSecond + " 4460 10000 relaxed"}));
  // The other's key exchange was done when the first answer came: its
  // answer took only its request's 50 ms.
  EXPECT_EQ(sim::MonotonicNow() - start, 350);

  // Once the clock is trusted a small change needs no other operator, so
  // nothing is started for one.
  sim::Log().clear();
  sim::PassTime(5000);
  sim::QueueNtsAnswer(kFirst, {plat::NtsEnd::Good, 300 * kMs, 7, false, 300, 250});
  SyncNow();
  EXPECT_EQ(Status(), "Successful synchronization!");
  EXPECT_EQ(sim::LogWithAny({"PrepareNts", "AskNtsTime", "CancelNts"}),
            Lines{"AskNtsTime " + kFirst + " 4460 10000 trusted"});
}

TEST_F(NtsRun, TheOthersKeyExchangeEndsWithARunThatDoesNotUseIt) {
  const struct {
    const char* name;
    plat::NtsEnd first;
    bool stop;
    const char* status;
  } cases[] = {
      {"Stop during the first ask", plat::NtsEnd::Good, true, "Synchronization aborted."},
      {"the first not found", plat::NtsEnd::NotFound, false, "Cannot find host!"},
      // A kiss ends the run: there is no time for another operator to confirm.
      {"the first sends DENY", plat::NtsEnd::KissDeny, false, "Server refused service!"},
      {"the first sends RATE", plat::NtsEnd::KissRate, false, "Server refused service!"},
  };
  for (const auto& c : cases) {
    SetUp();
    SCOPED_TRACE(c.name);
    sim::QueueNtsAnswer(kFirst, {c.first, 0, 7, true, 2000, 1500});
    sim::QueueNtsAnswer(kSecond, {plat::NtsEnd::Good, 0, 7, true, 2000, 1500});
    if (c.stop) sim::OnEveryNetWait([](int) { StopRequested = true; });
    SyncNow();
    EXPECT_EQ(Status(), c.status);
    EXPECT_EQ(sim::LogWithAny({"PrepareNts", "AskNtsTime", "CancelNts"}),
              (Lines{"PrepareNts " + kSecond + " relaxed", "AskNtsTime " + kFirst + " 4460 10000 relaxed",
                     "CancelNts " + kSecond}));
    EXPECT_TRUE(sim::SetClockCalls().empty());
    EXPECT_FALSE(Syncing);
    sim::OnEveryNetWait(nullptr);
  }
}

// A plain NTP server that answers at once with our own time.
sim::UdpServer PlainNtp() {
  return [](const std::string& request) {
    NtpPacket p;
    p.stratum = 1;
    p.refId = 0x4e495354;  // "NIST"
    p.rootDispersion = 0x0100;
    p.originate = ReadNtpPacket(request) ? ReadNtpPacket(request)->transmit : 0;
    p.receive = NtpStampFrom100ns(sim::UtcNow100ns() + 10 * kMs);
    p.transmit = p.receive;
    return std::vector<sim::UdpReply>{{WriteNtpPacket(p), 20, true, ""}};
  };
}

TEST_F(NtsRun, RequestsKeepTheSpacingOfEveryProtocolAtTheirAddress) {
  // The NTS server's NTP address is also an NTP server's.
  const std::string address = "192.0.2.1";
  sim::SetHostAddresses(kServerHosts[0], {address});
  sim::SetUdpServer(address, PlainNtp());
  ChosenProtocol = Protocol::Ntp;
  Form1::ShowServerList(0, 0);  // the list shows NIST's servers
  SyncNow();
  ASSERT_EQ(Status(), "Successful synchronization!");
  ASSERT_EQ(sim::UdpRequests().size(), 1u);
  const std::int64_t ntpAt = sim::UdpRequests()[0].atMs;

  sim::PassTime(1000);
  ChosenProtocol = Protocol::Nts;
  Form1::ShowServerList(0, 0);
  sim::QueueNtsAnswer(kFirst, {plat::NtsEnd::Good, 0, 7, false, 40, 20, address});
  SyncNow();
  EXPECT_EQ(Status(), "Successful synchronization!");
  ASSERT_EQ(sim::NtsRequests().size(), 1u);
  // 4 s and the quarter second of a wait for a turn, from the NTP query.
  EXPECT_EQ(sim::NtsRequests()[0].atMs - ntpAt, 4250);

  // And the other way round: NTP waits for NTS's request.
  ChosenProtocol = Protocol::Ntp;
  Form1::ShowServerList(0, 0);  // the list shows NIST's servers
  SyncNow();
  EXPECT_EQ(Status(), "Successful synchronization!");
  ASSERT_EQ(sim::UdpRequests().size(), 2u);
  EXPECT_EQ(sim::UdpRequests()[1].atMs - sim::NtsRequests()[0].atMs, 4250);
  // Another address is not held up.
  EXPECT_EQ(QueryWaitMs("192.0.2.2", sim::MonotonicNow()), 0);
}

}  // namespace
}  // namespace zv
