// One synchronisation run: its stages in order with the yields, stop tests,
// progress lamps and status texts between them, and its early ending.
#include "sync/sync_run.h"

#include "platform/clock.h"
#include "platform/window.h"
#include "schedule/sync_schedule.h"
#include "schedule/time_stamp.h"
#include "sync/auto_runs.h"
#include "sync/clock_correction.h"
#include "sync/daytime/daytime_fetch.h"
#include "sync/daytime/daytime_reply.h"
#include "sync/daytime/daytime_time.h"
#include "sync/ntp/ntp_run.h"
#include "sync/nts/nts_run.h"
#include "sync/protocol.h"
#include "sync/run_state.h"
#include "sync/run_steps.h"
#include "sync/second_opinion.h"
#include "sync/run_report.h"

namespace zv {

namespace {
constexpr Ctl kLamps[] = {Ctl::Shape1, Ctl::Shape2, Ctl::Shape3, Ctl::Shape4,
                          Ctl::Shape5, Ctl::Shape6, Ctl::Shape7};

// Lets other handlers run; true when the window was unloaded meanwhile, after
// which neither the window nor the tray icon may be touched again.
bool YieldClosedWindow() {
  plat::Yield();
  return FormClosed;
}
}  // namespace

void SetRunControls(bool busy) {
  plat::SetPointer(busy ? plat::Pointer::Hourglass : plat::Pointer::Arrow);
  plat::SetEnabled(Ctl::Command1, !busy);
  plat::SetEnabled(Ctl::mPopSync, !busy);
  plat::SetEnabled(Ctl::Command2, busy);
  plat::SetEnabled(Ctl::mPopStop, busy);
}

bool LightLamp(int number) {
  if (YieldClosedWindow()) return false;
  plat::SetFillColor(kLamps[number - 1], plat::SysColor::Highlight);
  return !YieldClosedWindow();
}

namespace {

// A wait for the server was given up: the window closed, or a stop came.
void EndWaitGivenUp(FetchHandles& handles) {
  if (FormClosed) return EndAfterClose(handles);
  EndSync("Synchronization aborted.");
  handles.Close();
}

// Local milliseconds of a time record, for differences between two of them.
std::int64_t LocalMs(const plat::SystemTime& t) {
  return ToSerialSeconds(FromSystemTime(t)) * 1000 + t.wMilliseconds;
}
}  // namespace

void ResetProgressLamps() {
  for (Ctl lamp : kLamps) plat::SetFillColor(lamp, plat::SysColor::ButtonFace);
}

void EndSync(std::string sMessage) {
  if (!FormClosed) {
    ResetProgressLamps();
    plat::SetText(Ctl::Label1, sMessage);
    SetRunControls(false);
    Form1::ChangeIcon(true);
  }
  Syncing = false;
  RunEnded(sMessage);
}

void SyncNow() { RunSync(-1); }
void SyncTimerTick() { SyncNow(); }

void RunSync(int serverIndex) {
  if (Syncing || FormClosed) return;
  Syncing = true;
  StopRequested = false;
  // Read once: a choice made in the list during the run counts for the next.
  // A retry names its own server and leaves the list's choice alone.
  const std::string host = serverIndex >= 0 && serverIndex < kServerCount ? kServerHosts[serverIndex]
                                                                           : plat::GetText(Ctl::Combo1);
  const Protocol protocol = ChosenProtocol;
  // The list shows NTS's own servers while NTS is in force.
  if (protocol == Protocol::Nts && serverIndex < 0) serverIndex = plat::ListIndex(Ctl::Combo1);
  if (protocol == Protocol::Nts && (serverIndex < 0 || serverIndex >= kNtsServerCount)) serverIndex = 0;
  LastRunServer = protocol == Protocol::Nts ? kNtsServers[serverIndex] : host;
  Form1::ChangeIcon(false);
  plat::SetText(Ctl::Label1, "Synchronizing; please wait...");
  plat::SetText(Ctl::Label4, "");
  plat::SetText(Ctl::Label5, "");

  FetchHandles handles;
  if (YieldClosedWindow()) return EndAfterClose(handles);
  SetRunControls(true);
  // NTS asks servers of its own, with its own spacing.
  if (protocol == Protocol::Nts) return RunNtsStages(serverIndex);
  if (StoppedHere(handles)) return;
  if (protocol == Protocol::Ntp) return RunNtpStages(host);

  if (!handles.OpenSession()) {
    EndSync("Cannot preconfigure the connection!");
    return;
  }
  if (!LightLamp(1)) return EndAfterClose(handles);
  if (StoppedHere(handles)) return;

  // The waits for the server (its name, its turn under the 4 s rule, the
  // connection) let other handlers run; a stop or a close there ends the
  // run at once.
  switch (handles.Connect(host)) {
    case plat::WaitEnd::Done:
      break;
    case plat::WaitEnd::Failed:
      EndSync("Cannot find host!");
      handles.Close();
      return;
    case plat::WaitEnd::GaveUp:
      return EndWaitGivenUp(handles);
  }
  if (!LightLamp(2)) return EndAfterClose(handles);
  if (StoppedHere(handles)) return;

  std::string reply;
  if (!handles.ReadReply(reply)) return EndWaitGivenUp(handles);
  if (!LightLamp(3)) return EndAfterClose(handles);
  if (StoppedHere(handles)) return;

  handles.Close();
  if (!LightLamp(4)) return EndAfterClose(handles);
  if (StoppedHere(handles)) return;

  plat::SystemTime before{};
  ReadBeforeTime(before);
  const std::int64_t beforeReadMs = plat::MonotonicMs();
  if (!LightLamp(5) || !LightLamp(6)) return EndAfterClose(handles);
  if (StoppedHere(handles)) return;

  // From here on only the wait for a second server can be stopped.
  const DateTime serverUtc = ParseDaytimeReply(reply);
  if (TimeError == 2) {
    EndSync("Inaccurate time from server!");
    return;
  }
  if (TimeError != 0) {
    EndSync("Time error!");
    return;
  }

  // One server's word sets no time before the build and no large change;
  // the other server's query waits with Stop live.
  const Verdict verdict = WeighServerTime(
      host, DaytimeServerTime(serverUtc, AdvanceTenths, handles.replyArrivedMs, handles.peerAddress),
      AskDaytimeTime);
  if (verdict == Verdict::GaveUp) return EndWaitGivenUp(handles);
  if (verdict != Verdict::Believed) {
    EndSync(RefusalText(verdict));
    return;
  }

  plat::SystemTime after{};
  // The clock moves on by however long the run took since the reply came.
  switch (SetClock(serverUtc, AdvanceTenths, handles.replyArrivedMs, after)) {
    case plat::SetClockResult::Ok:
      NoteClockSet();
      break;
    case plat::SetClockResult::NoPrivilege:
      EndSync("Cannot set the PC clock: administrator rights are needed!");
      return;
    default:
      EndSync("Cannot set the PC clock!");
      return;
  }

  // What the set moved the clock by: the new reading less the old one
  // carried forward by the time between the two readings.
  LastOffset100ns = (LocalMs(after) - LocalMs(before) - (plat::MonotonicMs() - beforeReadMs)) * 10000;
  LastAccuracyMs = -1;
  LastSetAuthenticated = false;
  LastSetLocal = after;

  if (!EndWithSuccess(before, after)) return EndAfterClose(handles);
}

bool EndWithSuccess(const plat::SystemTime& before, const plat::SystemTime& after) {
  SetRunControls(false);
  plat::SetText(Ctl::Label1, "Successful synchronization!");
  plat::SetText(Ctl::Label4, TimeStampText(before));
  plat::SetText(Ctl::Label5, TimeStampText(after));
  // The next automatic run comes one full period after this success.
  Form1::ChangeInterval(12 - plat::ScrollValue(Ctl::VScroll1));
  Form1::ChangeIcon(true);
  // The outcome is shown: now the store, before any other handler runs.
  KeepClockSetAnchor();
  if (!LightLamp(7)) return false;
  ResetProgressLamps();
  Syncing = false;
  RunEnded("Successful synchronization!");
  return true;
}

}  // namespace zv
