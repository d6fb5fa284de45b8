// The tray tip: the outcome and next-run lines, the fit into the tray
// record's 63 characters, and the shell told only when the text changes.
#include <cstring>

#include "sync/auto_runs.h"
#include "sync/sync_run.h"
#include "test_world.h"
#include "ui/tray_picture.h"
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
