// The second opinion's own rules, apart from any protocol's ask: whose word
// counts as the second, and what a confirmed set does to the walk that one
// server's word made before it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/sim/sim.h"
#include "sync/plausibility.h"
#include "sync/second_opinion.h"
#include "sync/sync_run.h"
#include "test_world.h"

namespace zv {
namespace {

using Lines = std::vector<std::string>;

// What the scripted ask answers, and what it was asked.
struct AskScript {
  Answer answer = Answer::Time;
  std::int64_t offByMs = 0;  // from the first server's time
  std::string address;
  std::string askedHost, askedOtherThan;
};
AskScript g_ask;
ServerTime g_first;

Answer ScriptedAsk(const std::string& host, const std::string& otherThan, ServerTime* time) {
  g_ask.askedHost = host;
  g_ask.askedOtherThan = otherThan;
  if (g_ask.answer == Answer::Time)
    *time = {g_first.utcMs + g_ask.offByMs, g_first.atMonotonicMs, g_ask.address};
  return g_ask.answer;
}

// A large change (five minutes) weighed against an ask that may answer from
// any address, even the first's: the second word counts only from another
// one, whatever the ask did with the address it was told to avoid.
TEST(SecondOpinionRules, TheSecondWordCountsOnlyFromAnotherAddress) {
  struct Case {
    const char* name;
    Answer answer;
    std::string address;
    std::int64_t offByMs;
    Verdict verdict;
  };
  const std::string first = "192.0.2.1";
  const Case cases[] = {
      {"the first's own address", Answer::Time, first, 0, Verdict::Unconfirmed},
      {"another address", Answer::Time, "192.0.2.2", 0, Verdict::Believed},
      {"another address, 3 s off", Answer::Time, "192.0.2.2", 3000, Verdict::Disagree},
      {"the first's address, 3 s off", Answer::Time, first, 3000, Verdict::Unconfirmed},
      {"no time", Answer::NoTime, "", 0, Verdict::Unconfirmed},
      {"given up", Answer::GaveUp, "", 0, Verdict::GaveUp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ResetWorld();
    plat::SystemTime clock{};
    plat::GetSystemTime(clock);
    g_first = {SerialMs(clock) + 300000, plat::MonotonicMs(), first};
    g_ask = {c.answer, c.offByMs, c.address, "", ""};
    EXPECT_EQ(WeighServerTimeWith("other.example", g_first, ScriptedAsk, false), c.verdict);
    EXPECT_EQ(g_ask.askedHost, "other.example");
    EXPECT_EQ(g_ask.askedOtherThan, first);
    // Only two servers' word anchors the next change.
    NoteClockSet();
    KeepClockSetAnchor();
    EXPECT_EQ(LastConfirmedSetMs != kNoSetYet, c.verdict == Verdict::Believed);
  }
}

// Daytime runs in one process, each a minute after the one before, each
// finding the PC clock 1.5 s slow again. One server's word walks the clock
// until the walk is large; the other server then confirms, and from that set
// on the walk counts afresh.
TEST(SecondOpinionRules, AConfirmedSetStartsTheWalkAfresh) {
  test::ResetWorld();
  FormReady = true;
  sim::Control(Ctl::Combo1).listIndex = 0;
  const DateTime line = {2026, 12, 18, 11, 0, 0};
  const std::string text = test::DaytimeLine(26, 12, 18, 11, 0, 0);
  sim::SetServer(kServerHosts[0], {text});
  sim::SetServer(kServerHosts[1], {text});
  struct Step {
    int changeMs;
    bool asksSecond;
  };
  const Step steps[] = {
      {1500, false},  // 1.5 s on one word, of 2 s
      {1500, true},   // 3 s walked: the other server confirms
      {1500, false},  // 1.5 s from that confirmed set, of 2.06 s
      {1500, true},   // 3 s from it
      {-1500, false},
  };
  int n = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE("run " + std::to_string(++n));
    sim::PassTime(60000);
    // The line's time less its 50 ms advance, less the change a set makes.
    const std::int64_t ms = ToSerialSeconds(line) * 1000 - 50 - step.changeMs;
    const DateTime t = FromSerialSeconds(ms / 1000);
    sim::SetLocalNow({static_cast<std::uint16_t>(t.year), static_cast<std::uint16_t>(t.month), 0,
                      static_cast<std::uint16_t>(t.day), static_cast<std::uint16_t>(t.hour),
                      static_cast<std::uint16_t>(t.minute), static_cast<std::uint16_t>(t.second),
                      static_cast<std::uint16_t>(ms % 1000)});
    const std::size_t asked = sim::ConnectedHosts().size();
    const std::size_t sets = sim::SetClockCalls().size();
    SyncNow();
    EXPECT_EQ(sim::Control(Ctl::Label1).text, "Successful synchronization!");
    EXPECT_EQ(sim::ConnectedHosts().size() - asked, step.asksSecond ? 2u : 1u);
    EXPECT_EQ(sim::SetClockCalls().size() - sets, 1u);
  }
}

}  // namespace
}  // namespace zv
