// A fresh simulated world and fresh process state for every test that runs
// the program's handlers.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/sim/sim.h"
#include "schedule/date_time.h"
#include "settings/settings_table.h"
#include "schedule/sync_schedule.h"
#include "sync/auto_runs.h"
#include "sync/query_spacing.h"
#include "sync/run_state.h"
#include "sync/second_opinion.h"
#include "sync/protocol.h"
#include "sync/query_spacing.h"
#include "sync/run_state.h"
#include "sync/nts/nts_run.h"
#include "sync/plausibility.h"
#include "sync/server_refusals.h"
#include "ui/form1.h"
#include "ui/tray.h"
#include "ui/service_client.h"
#include "ui/tray_notice.h"

namespace zv::test {

// The daytime line of a healthy server stating `utc` (20yy) with an
// advance of `advance` ("msADV" as the line has it), its day number to match.
inline std::string DaytimeLine(int yy, int mo, int da, int hh, int mi, int ss,
                               const char* advance = " 50.0") {
  const std::int64_t mjd =
      (ToSerialSeconds({2000 + yy, mo, da, 0, 0, 0}) - ToSerialSeconds({1858, 11, 17, 0, 0, 0})) / 86400;
  char line[80];
  std::snprintf(line, sizeof line, "\n%05d %02d-%02d-%02d %02d:%02d:%02d 00 0 0 %s UTC(NIST) * \n",
                static_cast<int>(mjd), yy, mo, da, hh, mi, ss, advance);
  return line;
}

// A daytime server that tells the sim clock's own time, whenever it is
// asked, as NIST's do: the coming second, sent early by the time left to it
// as its advance, so that a set by it changes the clock by nothing.
inline sim::Server TrueServer() {
  sim::Server s;
  s.tellTime = [] {
    const plat::SystemTime now = sim::UtcNow();
    const int leftMs = now.wMilliseconds == 0 ? 0 : 1000 - now.wMilliseconds;
    plat::SystemTime t = now;
    if (leftMs > 0) {
      const DateTime next = FromSerialSeconds(ToSerialSeconds(FromSystemTime(now)) + 1);
      t = {static_cast<std::uint16_t>(next.year), static_cast<std::uint16_t>(next.month), 0,
           static_cast<std::uint16_t>(next.day), static_cast<std::uint16_t>(next.hour),
           static_cast<std::uint16_t>(next.minute), static_cast<std::uint16_t>(next.second), 0};
    }
    char advance[8];
    std::snprintf(advance, sizeof advance, "%3d.0", leftMs);
    return DaytimeLine(t.wYear % 100, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, advance);
  };
  return s;
}

// A daytime server whose time is `aheadS` seconds after the sim clock's.
inline sim::Server Ahead(int aheadS) {
  sim::Server s;
  s.tellTime = [aheadS] {
    const plat::SystemTime t = SystemTimeAtSerialMs(SerialMs(sim::UtcNow()) + aheadS * 1000LL);
    return DaytimeLine(t.wYear % 100, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
  };
  return s;
}

// The world as a new process finds it.
inline void ResetWorld() {
  sim::Reset();
  // A user who has started the program before: the first start's notice
  // has tests of its own.
  sim::SettingPut(kSectionOptions, kKeyWelcomed, "1");
  Syncing = false;
  StopRequested = false;
  TimerID = 0;
  TimeError = 0;
  AdvanceTenths = 0;
  FormReady = false;
  FormClosed = false;
  LastConfirmedSetMs = kNoSetYet;
  UnconfirmedShiftMs = 0;
  StoredAnchorRead = false;
  LastWeighedChangeMs = 0;
  LastWeighedOther.clear();
  ResetQuerySpacing();
  // The replies the tests script are from 2023 on: a floor before them all.
  EarliestServerDay = {2023, 1, 1, 0, 0, 0};
  LastOffset100ns = 0;
  LastAccuracyMs = -1;
  LastSetAuthenticated = false;
  NtsClockTrusted = false;
  ChosenProtocol = Protocol::Daytime;
  ResetServerRefusals();
  Form1::WindowShown = false;
  Form1::ClockDisplayOption = false;
  Form1::StartupOption = false;
  Form1::NoticesOption = true;
  TrayData = {};
  ResetNotices();
  ResetServiceClient();
  ResetAutomaticRuns();
  ResetRegularSchedule();
}

class UiWorld : public ::testing::Test {
 protected:
  void SetUp() override { ResetWorld(); }

  // Start-up as the platform runs it when the window loads, and the steps
  // it queued, as the message loop then carries them out.
  static void Start() {
    Form1::Form_Load();
    sim::RunPostedCommands();
  }

  static std::string Text(Ctl c) { return sim::Control(c).text; }
  static std::string Stored(const char* section, const char* key) {
    return sim::SettingGet(section, key).value_or("<none>");
  }
  // The first server answers with the current time, as the sim clock has it.
  static void ServeCurrentTime() {
    for (const char* host : kServerHosts) sim::SetServer(host, TrueServer());
  }
};

}  // namespace zv::test
