// The tray tip: the outcome and next-run lines, the fit into the tray
// record's 63 characters, and the shell told only when the text changes.
#include <cstring>

#include "sync/auto_runs.h"
#include "sync/sync_run.h"
#include "test_world.h"
#include "sync/run_report.h"
#include "ui/tray_tip.h"

namespace zv::test {
namespace {

const plat::SystemTime kAt{2026, 12, 5, 18, 14, 3, 7, 640};

TEST(TrayTipText, OutcomeLines) {
  struct Case {
    const char* status;
    std::int64_t offset100ns;
    std::int32_t accuracyMs;
    std::size_t room;
    std::string text;
  };
  const std::string ok = "Successful synchronization!";
  const Case cases[] = {
      {ok.c_str(), 21000000, -1, 63, "Set 14:03:07, was 2.1 s slow"},
      {ok.c_str(), -21400000, -1, 63, "Set 14:03:07, was 2.1 s fast"},
      {ok.c_str(), 21500000, -1, 63, "Set 14:03:07, was 2.2 s slow"},   // halves away from zero
      {ok.c_str(), -499999, -1, 63, "Set 14:03:07, was 0.0 s off"},
      {ok.c_str(), 36000000000LL, -1, 63, "Set 14:03:07, was 3600.0 s slow"},
      {ok.c_str(), 21340000, 12, 63, "Set 14:03:07, was 2.134 s slow, \xB1" "12 ms"},
      {ok.c_str(), -50000, 3, 63, "Set 14:03:07, was 0.005 s fast, \xB1" "3 ms"},
      // No room for the accuracy: the offset alone.
      {ok.c_str(), 21340000, 12, 32, "Set 14:03:07, was 2.134 s slow"},
      {"Cannot find host!", 21000000, -1, 63, "Cannot find host!"},
      {"Cannot set the PC clock: administrator rights are needed!", 0, -1, 43,
       "Cannot set the PC clock: administrator..."},
      {"Cannot set the PC clock: administrator rights are needed!", 0, -1, 36,
       "Cannot set the PC clock..."},
  };
  for (const Case& c : cases) {
    const std::string line = OutcomeText(c.status, kAt, c.offset100ns, c.accuracyMs, c.room);
    EXPECT_EQ(line, c.text) << c.status << " " << c.offset100ns;
    EXPECT_LE(line.size(), c.room);
  }
}

TEST(TrayTipText, NextLines) {
  const std::int64_t now = 1000000;
  struct Case {
    std::int64_t retryDue, regularDue;
    const char* text;
  };
  const Case cases[] = {
      {now + 143000, now + 3600000, "Next try 14:05:30"},  // a waiting retry comes first
      {-1, now + 3600000, "Next 15:03"},
      {-1, now + 36000000, "Next 00:03"},  // past midnight
      {-1, -1, "Manual"},
  };
  for (const Case& c : cases) EXPECT_EQ(NextText(kAt, now, c.retryDue, c.regularDue), c.text);
}

using TrayTip = UiWorld;

std::string TipOf(const sim::TrayCall& call) {
  return std::string(call.data.szTip, strnlen(call.data.szTip, sizeof call.data.szTip));
}

TEST_F(TrayTip, StartUpRunsAndRetriesChangeItAndOnlyChangesAreSent) {
  Start();
  // Added as always, then the three lines, the tip alone.
  ASSERT_GE(sim::TrayCalls().size(), 2u);
  const sim::TrayCall tip = sim::TrayCalls().back();
  EXPECT_EQ(tip.message, plat::kNimModify);
  EXPECT_EQ(tip.data.uFlags, kNifTip);
  EXPECT_EQ(TipOf(tip), "Zavavizu\nReady\nNext 11:00");
  EXPECT_EQ(TrayData.uFlags, 7u);  // the record keeps what the add gave it

  SyncNow();  // no server
  EXPECT_EQ(TipOf(sim::TrayCalls().back()), "Zavavizu\nCannot find host!\nNext try 10:00:15");

  // Nothing new to tell: the shell is not called.
  const std::size_t calls = sim::TrayCalls().size();
  Form1::ShowTrayTip();
  EXPECT_EQ(sim::TrayCalls().size(), calls);

  sim::SetServer(kServerHosts[1], {DaytimeLine(26, 12, 18, 10, 0, 17)});
  sim::PassTime(15000);
  for (const auto& t : sim::LiveTimers())
    if (t.intervalMs == 15000) sim::FireTimer(t.id);
  // The server was 2 s ahead of the clock's 10:00:15.
  EXPECT_EQ(TipOf(sim::TrayCalls().back()), "Zavavizu\nSet 10:00:16, was 2.0 s slow\nNext 11:00");

  plat::SetScrollValue(Ctl::VScroll1, 12);  // manual
  EXPECT_EQ(TipOf(sim::TrayCalls().back()), "Zavavizu\nSet 10:00:16, was 2.0 s slow\nManual");
}

TEST_F(TrayTip, AStoredStatusAndALongFailureFitTheRecord) {
  sim::SettingPut("Data", "Status", "Cannot set the PC clock: administrator rights are needed!");
  Start();
  const std::string tip = TipOf(sim::TrayCalls().back());
  EXPECT_EQ(tip, "Zavavizu\nCannot set the PC clock: administrator...\nNext 11:00");
  EXPECT_LE(tip.size(), kTipMaxChars);
  EXPECT_EQ(sim::TrayCalls().back().data.szTip[tip.size()], '\0');
}

// The longest line each outcome can make, beside the longest next line it
// can have: every tip keeps to the record's 63 characters and its NUL.
TEST_F(TrayTip, TheLongestLinesOfEachOutcomeFitTheRecord) {
  struct Case {
    const char* name;
    const char* status;
    std::int64_t offset100ns;
    std::int32_t accuracyMs;
    bool manual;
    std::string tip;
  };
  const std::string ok = "Successful synchronization!";
  const std::string pm = "\xB1";
  const Case cases[] = {
      // 20 characters for the rest: 43 left, the accuracy does not fit.
      {"NTP, a day slow", ok.c_str(), 864001230000LL, 1234, false,
       "Zavavizu\nSet 14:03:07, was 86400.123 s slow\nNext 11:00"},
      {"NTP, a day fast", ok.c_str(), -864001230000LL, 1234, false,
       "Zavavizu\nSet 14:03:07, was 86400.123 s fast\nNext 11:00"},
      // "Manual" leaves 47: 44 with the accuracy.
      {"NTP, a day slow, by hand", ok.c_str(), 864001230000LL, 1234, true,
       "Zavavizu\nSet 14:03:07, was 86400.123 s slow, " + pm + "1234 ms\nManual"},
      {"daytime, a day fast", ok.c_str(), -864001230000LL, -1, false,
       "Zavavizu\nSet 14:03:07, was 86400.1 s fast\nNext 11:00"},
      {"the longest failure", "Cannot set the PC clock: administrator rights are needed!", 0, -1, false,
       "Zavavizu\nCannot set the PC clock: administrator...\nNext 11:00"},
  };
  for (const Case& c : cases) {
    SetUp();
    SCOPED_TRACE(c.name);
    Start();
    if (c.manual) plat::SetScrollValue(Ctl::VScroll1, 12);
    LastRunStatus = c.status;
    LastSetLocal = kAt;
    LastOffset100ns = c.offset100ns;
    LastAccuracyMs = c.accuracyMs;
    Form1::ShowTrayTip();
    const std::string tip = TipOf(sim::TrayCalls().back());
    EXPECT_EQ(tip, c.tip);
    EXPECT_LE(tip.size(), kTipMaxChars);
    EXPECT_EQ(sim::TrayCalls().back().data.szTip[tip.size()], '\0');
  }
  // A failure that arms a retry: "Next try" and its seconds, 17 characters.
  SetUp();
  Start();
  RunEnded("Cannot confirm the time with a second server!");
  const std::string tip = TipOf(sim::TrayCalls().back());
  EXPECT_EQ(tip, "Zavavizu\nCannot confirm the time with a...\nNext try 10:00:15");
  EXPECT_LE(tip.size(), kTipMaxChars);
}

// What a daytime set moved the clock by, without the time the run was held
// up between the reading before and the one after.
TEST_F(TrayTip, TheDaytimeOffsetLeavesOutAHoldUpBetweenTheReadings) {
  struct Case {
    int holdMs;
    const char* set;  // 09:59:59.950, moved on by the hold-up
  };
  for (const Case& c : {Case{0, "09:59:59"}, Case{5000, "10:00:04"}}) {
    SetUp();
    const int holdMs = c.holdMs;
    SCOPED_TRACE(holdMs);
    Start();
    // The line says 10:00:00 less its 50 ms advance; the clock is 188 ms slow.
    sim::SetServer(kServerHosts[0], {DaytimeLine(26, 12, 18, 10, 0, 0)});
    sim::SetLocalNow({2026, 12, 0, 18, 9, 59, 59, 762});
    const int before = sim::YieldCount();
    sim::AtYield(before + 10, [holdMs] { sim::PassTime(holdMs); });  // around lamp 5
    SyncNow();
    ASSERT_EQ(Text(Ctl::Label1), "Successful synchronization!");
    const std::string tip = TipOf(sim::TrayCalls().back());
    EXPECT_EQ(tip.substr(0, tip.rfind('\n')),
              "Zavavizu\nSet " + std::string(c.set) + ", was 0.2 s slow");
  }
}

TEST_F(TrayTip, AnAddThatWorksOnlyLaterCarriesTheTip) {
  sim::RefuseTrayAdd(true);
  Start();
  EXPECT_EQ(sim::TrayCalls().size(), 1u);  // the refused add, nothing sent beside it
  sim::RefuseTrayAdd(false);
  ReAddTrayIcon();
  ASSERT_TRUE(sim::TrayIconPresent());
  EXPECT_EQ(sim::TrayCalls().back().message, plat::kNimAdd);
  EXPECT_EQ(TipOf(sim::TrayCalls().back()), "Zavavizu\nReady\nNext 11:00");
}

TEST_F(TrayTip, AnNtpOutcomeShowsItsAccuracy) {
  Start();
  LastRunStatus = "Successful synchronization!";
  LastSetLocal = kAt;
  LastOffset100ns = -21340000;
  LastAccuracyMs = 12;
  Form1::ShowTrayTip();
  const std::string tip = TipOf(sim::TrayCalls().back());
  EXPECT_EQ(tip, "Zavavizu\nSet 14:03:07, was 2.134 s fast, \xB1" "12 ms\nNext 11:00");
  EXPECT_LE(tip.size(), kTipMaxChars);
}

}  // namespace
}  // namespace zv::test
