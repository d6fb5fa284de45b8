// A server's turn is judged when the query goes: 4 s and the margin after
// the last query to that address, whether or not the run had to wait, and
// for each address a connect went to, at the moment it went.
#include "sync/query_spacing.h"
#include "sync/sync_run.h"
#include "test_world.h"

namespace zv::test {
namespace {

constexpr std::int64_t kTurnMs = kMinQueryGapMs + kQueryWaitMarginMs;

TEST(QueryTurn, IsFourSecondsAndTheMarginFromTheLastQuery) {
  ResetQuerySpacing();
  EXPECT_EQ(QueryTurnMs("a", 1000), 0);  // never asked
  NoteQuerySent("a", 10000);
  struct Case {
    const char* host;
    std::int64_t now, turn;
  };
  const Case cases[] = {
      {"a", 10000, 4250}, {"a", 13000, 1250}, {"a", 13999, 251},
      {"a", 14000, 250},  // the 4 s are over, the margin is not
      {"a", 14249, 1},    {"a", 14250, 0},    {"a", 99000, 0},
      {"b", 10000, 0},    {"a", 9000, 4250},  // a clock that ran back: never more than the turn
  };
  for (const Case& c : cases) EXPECT_EQ(QueryTurnMs(c.host, c.now), c.turn) << c.host << " " << c.now;
}

class QueryTurnRuns : public UiWorld {
 protected:
  static std::int64_t LastAttemptTo(const std::string& address) {
    std::int64_t at = -1;
    for (const sim::ConnectAttempt& a : sim::ConnectAttempts())
      if (a.address == address) at = a.atMs;
    return at;
  }
};

TEST_F(QueryTurnRuns, ALookupThatEndsPastFourSecondsStillLeavesTheMargin) {
  // However long the lookup took, the connect keeps the whole turn.
  for (const int lookupMs : {4000, 4100, 4249}) {
    SetUp();
    SCOPED_TRACE(lookupMs);
    ServeCurrentTime();
    Start();
    SyncNow();
    const std::int64_t first = LastAttemptTo(kServerHosts[0]);
    ASSERT_GE(first, 0);
    sim::SetLookupMs(lookupMs);
    SyncNow();
    EXPECT_EQ(Text(Ctl::Label1), "Successful synchronization!");
    EXPECT_EQ(LastAttemptTo(kServerHosts[0]) - first, kTurnMs);
  }
}

TEST_F(QueryTurnRuns, AConnectThatLandsOnTheSecondAddressCountsFromWhenItWent) {
  // The first address never answers; the platform tries the second beside
  // it once the first has had its share, and that one serves.
  const std::string name = kServerHosts[0];
  sim::SetHostAddresses(name, {"192.0.2.1", "192.0.2.2"});
  sim::SetServer("192.0.2.2", TrueServer());
  Start();
  SyncNow();
  ASSERT_EQ(Text(Ctl::Label1), "Successful synchronization!");
  const std::int64_t firstAsked = LastAttemptTo("192.0.2.1");
  const std::int64_t secondAsked = LastAttemptTo("192.0.2.2");
  ASSERT_GT(secondAsked, firstAsked);
  // The name now leads to the second address alone: its turn counts from
  // its own connect, not from the first address's.
  sim::SetHostAddresses(name, {"192.0.2.2"});
  SyncNow();
  EXPECT_EQ(Text(Ctl::Label1), "Successful synchronization!");
  EXPECT_EQ(LastAttemptTo("192.0.2.2") - secondAsked, kTurnMs);
}

TEST_F(QueryTurnRuns, AnAddressNeverTriedHasNoTurnToWaitFor) {
  // The first address serves at once: the second was never asked, and a
  // run that finds only it asks at once.
  const std::string name = kServerHosts[0];
  sim::SetHostAddresses(name, {"192.0.2.1", "192.0.2.2"});
  sim::SetServer("192.0.2.1", TrueServer());
  sim::SetServer("192.0.2.2", TrueServer());
  Start();
  SyncNow();
  ASSERT_EQ(LastAttemptTo("192.0.2.2"), -1);
  sim::SetHostAddresses(name, {"192.0.2.2"});
  const std::int64_t before = sim::MonotonicNow();
  SyncNow();
  EXPECT_EQ(Text(Ctl::Label1), "Successful synchronization!");
  EXPECT_EQ(LastAttemptTo("192.0.2.2"), before);
}

}  // namespace
}  // namespace zv::test
