// What the tray tells of the runs: the busy picture after its delay, the
// warning until the next success, the tip during a run and its wait, and the
// balloon once per failure that needs the user.
#include <cstring>

#include "settings/settings_table.h"
#include "sync/sync_run.h"
#include "test_world.h"
#include "ui/tray_notice.h"
#include "sync/run_report.h"

namespace zv::test {
namespace {

constexpr const char* kNoRights = "Cannot set the PC clock: administrator rights are needed!";
constexpr const char* kDisagree = "The servers disagree: clock not changed!";

class TrayState : public UiWorld {
 protected:
  // The first server only; the second is set where a run needs it.
  void SetUp() override {
    UiWorld::SetUp();
    sim::SetServer(kServerHosts[0], TrueServer());
  }

  static std::uint32_t Picture() { return TrayData.hIcon; }
  static std::uintptr_t Icon(Ctl c) { return plat::PictureIcon(c); }

  // The busy picture's delay runs out, if it is armed.
  static bool FireBusyDelay() {
    for (const auto& t : sim::LiveTimers())
      if (t.intervalMs == Form1::kBusyPictureDelayMs) {
        sim::FireTimer(t.id);
        return true;
      }
    return false;
  }

  static bool SwappedTo(Ctl picture) {
    for (const auto& call : sim::TrayCalls())
      if (call.message == plat::kNimModify && call.data.uFlags == kNifIcon && call.data.hIcon == Icon(picture))
        return true;
    return false;
  }

  static std::string ShortTip() { return std::string(TrayData.szTip, strnlen(TrayData.szTip, sizeof TrayData.szTip)); }
  static std::string LongTip() {
    for (auto it = sim::LongTrayCalls().rbegin(); it != sim::LongTrayCalls().rend(); ++it)
      if (it->flags == kNifTip) return it->tip;
    return "";
  }

  // One run through the menu's "Sync now", with the clock's answer given.
  static void RunWith(plat::SetClockResult answer) {
    sim::SetClockAnswer(answer);
    SyncNow();
    sim::PassTime(5000);  // past NIST's 4 s for the next one
  }
  static void RunDisagreeing() {
    sim::Server ahead;
    ahead.tellTime = [] {
      const plat::SystemTime t = sim::UtcNow();
      return DaytimeLine(t.wYear % 100, t.wMonth, t.wDay, t.wHour + 1, t.wMinute, t.wSecond);
    };
    sim::SetServer(kServerHosts[0], ahead);
    sim::SetServer(kServerHosts[1], TrueServer());
    SyncNow();
    sim::SetServer(kServerHosts[0], TrueServer());
    sim::PassTime(5000);
  }
};

TEST_F(TrayState, AQuickRunNeverSwapsAndASlowOneShowsTheBusyPictureLate) {
  Start();
  sim::Log().clear();
  SyncNow();
  EXPECT_EQ(Text(Ctl::Label1), "Successful synchronization!");
  EXPECT_TRUE(sim::LogWith("Shell_NotifyIconA 1 flags 2").empty());  // no picture swap at all
  for (const auto& call : sim::LongTrayCalls())  // nor a tip that said it ran
    EXPECT_EQ(call.tip.find("Synchronizing..."), std::string::npos) << call.tip;
  EXPECT_FALSE(FireBusyDelay());  // and the delay is gone with the run
  sim::PassTime(5000);

  // Slow: the delay runs out inside the run, and the busy picture shows
  // until the run's end brings the normal one back.
  bool busyDuring = false;
  sim::AtYield(sim::YieldCount() + 3, [&] {
    EXPECT_TRUE(FireBusyDelay());
    busyDuring = Picture() == Icon(Ctl::Image1);
  });
  SyncNow();
  EXPECT_TRUE(busyDuring);
  EXPECT_TRUE(SwappedTo(Ctl::Image1));
  EXPECT_EQ(Picture(), Icon(Ctl::Image2));
  EXPECT_EQ(sim::TrayCalls().back().data.hIcon, Icon(Ctl::Image2));
}

TEST_F(TrayState, TheWarningStandsFromAFailureThatNeedsTheUserUntilTheNextSuccess) {
  Start();
  RunWith(plat::SetClockResult::NoPrivilege);
  EXPECT_EQ(Text(Ctl::Label1), kNoRights);
  EXPECT_EQ(Picture(), Icon(Ctl::Image4));
  EXPECT_TRUE(SwappedTo(Ctl::Image4));

  // A failure that needs nothing of the user leaves it, and so does a stop.
  sim::Control(Ctl::Combo1).listIndex = 1;  // a server the sim does not know
  RunWith(plat::SetClockResult::Ok);
  EXPECT_EQ(Text(Ctl::Label1), "Cannot find host!");
  EXPECT_EQ(Picture(), Icon(Ctl::Image4));
  sim::Control(Ctl::Combo1).listIndex = 0;
  sim::AtYield(sim::YieldCount() + 2, [] { sim::UserClick(Ctl::Command2); });
  RunWith(plat::SetClockResult::Ok);
  EXPECT_EQ(Text(Ctl::Label1), "Synchronization aborted.");
  EXPECT_EQ(Picture(), Icon(Ctl::Image4));

  RunWith(plat::SetClockResult::Ok);
  EXPECT_EQ(Text(Ctl::Label1), "Successful synchronization!");
  EXPECT_EQ(Picture(), Icon(Ctl::Image2));
}

TEST_F(TrayState, TheTipSaysARunIsUnderWayAndWhenItWaitsForTheServersTurn) {
  Start();
  std::string during, longDuring;
  // Before the busy delay the shell hears nothing; after it, the tip says so.
  std::string early;
  const int atStart = sim::YieldCount();
  sim::AtYield(atStart + 1, [&] { early = LongTip(); });
  sim::AtYield(atStart + 2, [&] {
    EXPECT_TRUE(FireBusyDelay());
    during = ShortTip();
    longDuring = LongTip();
  });
  RunWith(plat::SetClockResult::NoPrivilege);
  EXPECT_EQ(early.find("Synchronizing..."), std::string::npos);
  EXPECT_EQ(during, "Zavavizu\nSynchronizing...\nNext 11:00");
  EXPECT_EQ(longDuring, during);
  // After it: the outcome, whole in the larger record's tip, cut at a word
  // in the first record's.
  EXPECT_EQ(LongTip(), std::string("Zavavizu\n") + kNoRights + " (" + kServerHosts[0] + ")\nNext 11:00");
  EXPECT_EQ(ShortTip(), "Zavavizu\nCannot set the PC clock: administrator...\nNext 11:00");

  // A run within 4 s of the last query waits, and says so meanwhile.
  SyncNow();
  std::string waiting;
  sim::OnEveryLiveWaitTurn([&](int) {
    if (WaitingForServerTurn) waiting = LongTip();
  });
  SyncNow();
  EXPECT_EQ(waiting, "Zavavizu\nWaiting for the server's turn...\nNext 11:00");
  EXPECT_FALSE(WaitingForServerTurn);
  EXPECT_EQ(LongTip(), std::string("Zavavizu\n") + kNoRights + " (" + kServerHosts[0] + ")\nNext 11:00");
}

TEST_F(TrayState, AShellWithoutTheLargerRecordKeepsTheFirstRecordsTip) {
  sim::RefuseLongRecord(true);
  Start();
  RunWith(plat::SetClockResult::NoPrivilege);
  EXPECT_EQ(ShortTip(), "Zavavizu\nCannot set the PC clock: administrator...\nNext 11:00");
  EXPECT_EQ(sim::TrayCalls().back().data.uFlags, kNifTip);  // the first record's tip went
  ASSERT_EQ(sim::Balloons().size(), 1u);
  EXPECT_FALSE(sim::Balloons()[0].answered);
}

TEST_F(TrayState, ABalloonOncePerFailureInARowNeverAfterAStopNorWithTheWindowShown) {
  Start();
  RunWith(plat::SetClockResult::NoPrivilege);
  ASSERT_EQ(sim::Balloons().size(), 1u);
  EXPECT_EQ(sim::Balloons()[0].title, kNoRights);
  EXPECT_EQ(sim::Balloons()[0].text,
            "Click here to restart Zavavizu as administrator, or choose 'Restart as administrator' in this menu.");
  EXPECT_TRUE(sim::Balloons()[0].answered);

  RunWith(plat::SetClockResult::NoPrivilege);  // the same again: told already
  EXPECT_EQ(sim::Balloons().size(), 1u);
  sim::AtYield(sim::YieldCount() + 2, [] { sim::UserClick(Ctl::Command2); });
  RunWith(plat::SetClockResult::NoPrivilege);  // stopped: nothing
  EXPECT_EQ(Text(Ctl::Label1), "Synchronization aborted.");
  EXPECT_EQ(sim::Balloons().size(), 1u);

  RunDisagreeing();  // another failure that needs the user: its own, once
  EXPECT_EQ(Text(Ctl::Label1), kDisagree);
  ASSERT_EQ(sim::Balloons().size(), 2u);
  EXPECT_EQ(sim::Balloons()[1].title, kDisagree);
  EXPECT_EQ(sim::Balloons()[1].text,
            std::string(kServerHosts[0]) + " says this PC's clock is 60 min behind; " + kServerHosts[1] +
                " gave another time.\nThe clock was not changed.\nClick to ask both again.");
  RunDisagreeing();
  EXPECT_EQ(sim::Balloons().size(), 2u);

  // A success in between: the first one tells again, but not while the
  // window is shown (its status box says it), nor later for that streak.
  RunWith(plat::SetClockResult::Ok);
  plat::SetFormState(plat::WindowState::Normal);
  plat::SetFormVisible(true);
  RunWith(plat::SetClockResult::NoPrivilege);
  EXPECT_EQ(sim::Balloons().size(), 2u);
  plat::SetFormState(plat::WindowState::Minimized);
  RunWith(plat::SetClockResult::NoPrivilege);
  EXPECT_EQ(sim::Balloons().size(), 2u);
  RunWith(plat::SetClockResult::Ok);
  RunWith(plat::SetClockResult::NoPrivilege);
  EXPECT_EQ(sim::Balloons().size(), 3u);
}

TEST_F(TrayState, NoticesTurnedOffInTheMenuAreStoredAndStayOff) {
  Start();
  EXPECT_TRUE(Form1::NoticesOption);  // on when nothing is stored
  sim::OnPopup([] { sim::UserClick(Ctl::mPopNotices); });
  sim::TrayEvent(517);
  EXPECT_FALSE(Form1::NoticesOption);
  EXPECT_EQ(Stored(kSectionOptions, kKeyNotices), "0");
  RunWith(plat::SetClockResult::NoPrivilege);
  EXPECT_TRUE(sim::Balloons().empty());
  EXPECT_EQ(Picture(), Icon(Ctl::Image4));  // the picture still tells

  // The next start reads it; "1", or nothing stored, is on.
  sim::UserClose();
  ResetWorld();
  sim::SettingPut(kSectionOptions, kKeyNotices, "0");
  Start();
  EXPECT_FALSE(Form1::NoticesOption);
  bool checkedInMenu = true;
  sim::OnPopup([&] { checkedInMenu = sim::Control(Ctl::mPopNotices).checked; });
  sim::TrayEvent(517);
  EXPECT_FALSE(checkedInMenu);
  ResetWorld();
  Start();
  EXPECT_TRUE(Form1::NoticesOption);
}

}  // namespace
}  // namespace zv::test
