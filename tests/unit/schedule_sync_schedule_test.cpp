// The sync timer, the period selector's change handling and the next update.
#include <gtest/gtest.h>

#include <string>

#include "platform/sim/sim.h"
#include "schedule/sync_schedule.h"
#include "sync/run_state.h"
#include "ui/form1.h"

namespace zv {
namespace {

class SyncSchedule : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::Reset();
    Syncing = false;
    TimerID = 0;
    FormReady = true;
    FormClosed = false;
    sim::SetLocalNow({2026, 12, 0, 18, 23, 30, 0, 250});
  }
  static void Select(int value) {
    sim::Control(Ctl::VScroll1).value = value;
    Form1::VScroll1_Change();
  }
  static std::string Text(Ctl c) { return sim::Control(c).text; }
};

// The next update is shown as the local time it will be then: across the
// autumn change of summer time, three hours on the clock reads only two later.
TEST_F(SyncSchedule, NextUpdateAcrossTheAutumnChangeOfSummerTime) {
  sim::SetUtcOffsetMinutes(60);
  sim::SetEuSummerTime(true);
  sim::SetLocalNow({2024, 10, 0, 27, 1, 15, 0, 250});  // summer time, UTC 23:15 the day before
  Select(9);
  EXPECT_EQ(Text(Ctl::Label10), "10/27/24  3:15:00.250 AM");
  EXPECT_EQ(sim::LiveTimers().size(), 1u);
}

TEST_F(SyncSchedule, SelectorValueSetsPeriodTimerAndNextUpdate) {
  struct Case {
    int value;
    const char* shown;
    std::uint32_t intervalMs;
    const char* nextUpdate;
  };
  const Case cases[] = {
      {11, "1", 3600000u, "12/19/26  12:30:00.250 AM"},  // past midnight
      {9, "3", 10800000u, "12/19/26  2:30:00.250 AM"},
      {0, "12", 43200000u, "12/19/26  11:30:00.250 AM"},
  };
  for (const Case& c : cases) {
    SetUp();
    Select(c.value);
    EXPECT_EQ(Text(Ctl::Label7), c.shown);
    ASSERT_EQ(sim::LiveTimers().size(), 1u);
    EXPECT_EQ(sim::LiveTimers()[0].intervalMs, c.intervalMs);
    EXPECT_EQ(sim::LiveTimers()[0].id, TimerID);
    EXPECT_EQ(Text(Ctl::Label10), c.nextUpdate);
  }
}

TEST_F(SyncSchedule, ManualModeStopsTheTimerAndKeepsItsId) {
  Select(11);
  const std::uint32_t first = TimerID;
  Select(12);
  EXPECT_EQ(Text(Ctl::Label7), "0");
  EXPECT_TRUE(sim::LiveTimers().empty());
  EXPECT_EQ(Text(Ctl::Label10), "");
  EXPECT_EQ(TimerID, first);
  Select(11);
  EXPECT_EQ(Text(Ctl::Label7), "1");
  ASSERT_EQ(sim::LiveTimers().size(), 1u);
  EXPECT_NE(TimerID, first);
  EXPECT_EQ(sim::LiveTimers()[0].intervalMs, 3600000u);
  EXPECT_EQ(Text(Ctl::Label10), "12/19/26  12:30:00.250 AM");
}

TEST_F(SyncSchedule, FocusMovesFirstOnlyOnceStartUpHasFinished) {
  Select(10);
  ASSERT_FALSE(sim::Log().empty());
  EXPECT_EQ(sim::Log().front(), "SetFocus Text1");
  SetUp();
  FormReady = false;
  Select(10);
  EXPECT_TRUE(sim::LogWith("SetFocus").empty());
  EXPECT_EQ(sim::LiveTimers().size(), 1u);
}

TEST_F(SyncSchedule, ChangeIntervalReplacesTheTimerAndIgnoresZero) {
  Form1::ChangeInterval(2);
  Form1::ChangeInterval(5);
  ASSERT_EQ(sim::LiveTimers().size(), 1u);
  EXPECT_EQ(sim::LiveTimers()[0].intervalMs, 5u * 3600000u);
  sim::Log().clear();
  Form1::ChangeInterval(0);
  EXPECT_TRUE(sim::Log().empty());
  EXPECT_EQ(sim::LiveTimers().size(), 1u);
}

TEST_F(SyncSchedule, ATickStartsARunAndARefusedTimerStillShowsTheNextUpdate) {
  Form1::ChangeInterval(1);
  sim::Control(Ctl::Combo1).listIndex = 1;  // a host the sim does not know
  sim::FireTimer(TimerID);
  EXPECT_EQ(Text(Ctl::Label1), "Cannot find host!");

  // The failed tick armed its first retry beside the sync timer.
  ASSERT_EQ(sim::LiveTimers().size(), 2u);
  EXPECT_EQ(sim::LiveTimers()[1].intervalMs, 15000u);

  sim::RefuseTimers(true);
  Form1::ChangeInterval(3);
  EXPECT_EQ(TimerID, 0u);
  ASSERT_EQ(sim::LiveTimers().size(), 1u);  // the sync timer is gone; the retry waits on
  EXPECT_EQ(sim::LiveTimers()[0].intervalMs, 15000u);
  EXPECT_EQ(Text(Ctl::Label10), "12/19/26  2:30:00.250 AM");
}

}  // namespace
}  // namespace zv
