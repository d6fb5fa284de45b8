// The tray as the clock service's client: the connection and its checks,
// the service's state and steps shown in the window and the tray, and the
// commands of the buttons and the tray menu sent to it.
#include "ui/service_client.h"

#include <vector>

#include "pipe/messages.h"
#include "platform/process.h"
#include "platform/service_pipe.h"
#include "platform/timer.h"
#include "platform/tray.h"
#include "platform/window.h"
#include "schedule/sync_schedule.h"
#include "sync/auto_runs.h"
#include "sync/run_state.h"
#include "sync/run_steps.h"
#include "sync/sync_run.h"
#include "ui/form1.h"
#include "ui/tray.h"
#include "sync/run_report.h"
#include "ui/tray_rights.h"

namespace zv {

namespace {

constexpr Ctl kLamps[pipe::kLamps] = {Ctl::Shape1, Ctl::Shape2, Ctl::Shape3, Ctl::Shape4,
                                      Ctl::Shape5, Ctl::Shape6, Ctl::Shape7};
constexpr const char* kByPolicy = ": Set by your organisation";
constexpr const char* kSuccessText = "Successful synchronization!";
// Commands kept for their answers; a service that answers none is not
// remembered without end.
constexpr std::size_t kMostPending = 32;

bool g_connected = false;
ServiceSettings g_view;
std::string g_tip;  // the service's tip, UTF-8; "" before its first
// A run's busy picture came and its Busy on not yet: the status that comes
// between is the run's first, not an outcome at rest.
bool g_runOpening = false;
std::uint32_t g_lookTimer = 0;
// Commands sent and not yet answered, oldest first.
std::vector<pipe::Command> g_pending;
// The protocol that waits for the elevated copy to send it, and the one the
// copy under way sends.
Protocol g_weakerProtocol = Protocol::Daytime;
Protocol g_sentWeaker = Protocol::Daytime;

void StopLooking() {
  if (g_lookTimer == 0) return;
  plat::KillTimer(g_lookTimer);
  g_lookTimer = 0;
}

void LookTick() {
  if (g_connected) return StopLooking();
  // The program's own run goes on to its end; the next look may connect.
  if (Syncing || FormClosed) return;
  ConnectToService();
}

void LookAgainLater() {
  if (g_lookTimer == 0 && !FormClosed && plat::ServiceInstalled())
    g_lookTimer = plat::SetTimer(kServiceLookMs, &LookTick);
}

bool Send(pipe::Type type, std::uint8_t value = 0) {
  pipe::Command c;
  c.type = type;
  c.version = type == pipe::Type::Hello ? pipe::kVersion : 0;
  c.value = value;
  if (!g_connected) return false;
  if (!plat::SendToService(pipe::Encode(c))) {
    Form1::Service_Gone();
    return false;
  }
  if (type != pipe::Type::Hello) {
    if (g_pending.size() == kMostPending) g_pending.erase(g_pending.begin());
    g_pending.push_back(c);
  }
  return true;
}

void ShowPicture(pipe::Picture p) {
  const Ctl picture = p == pipe::Picture::Busy ? Ctl::Image1 : p == pipe::Picture::Warning ? Ctl::Image4 : Ctl::Image2;
  const std::uintptr_t icon = plat::PictureIcon(picture);
  if (TrayData.cbSize == 0 || TrayData.hIcon == icon) return;
  TrayData.hIcon = icon;
  if (!TrayIconAdded()) return;  // the add that comes later carries it
  plat::NotifyIconData record = TrayData;
  record.uFlags = kNifIcon;
  plat::Shell_NotifyIconA(plat::kNimModify, record);
}

// The service's run stands for a run of the program's own: the controls
// swapped, and no run of its own may start meanwhile.
void ShowBusy(bool busy) {
  g_view.busy = busy;
  Syncing = busy;
  SetRunControls(busy);
}

// At rest: the warning while a failure that needs the user stands (the
// window's status says which), else the clock face.
void ShowPictureAtRest() { Form1::ChangeIcon(true); }

// The server list shows the servers of the protocol the service asks by.
void FollowServiceProtocol() {
  if (g_view.protocol == ChosenProtocol) return;
  const int nist = Form1::NistListIndex(), nts = Form1::NtsListIndex();
  ChosenProtocol = g_view.protocol;
  Form1::ShowServerList(nist, nts);
}

void ApplyState(const pipe::State& s) {
  g_runOpening = false;
  g_view.periodHours = s.periodHours;
  g_view.protocol = static_cast<Protocol>(s.protocol);
  FollowServiceProtocol();
  g_view.syncAtStart = s.syncAtStart;
  g_view.notices = s.notices;
  g_view.policy = s.policy;
  // The list shows the service's choice; selecting it sends nothing back.
  g_view.serverIndex = s.serverIndex;
  if (s.serverIndex < plat::ListCount(Ctl::Combo1)) plat::SetListIndex(Ctl::Combo1, s.serverIndex);
  // Whom the service's last run asked: the tip and the notices name it.
  LastRunServer = s.lastServer;
  plat::SetText(Ctl::Label1, s.status.empty() ? "Ready" : s.status);
  plat::SetText(Ctl::Label4, s.before);
  plat::SetText(Ctl::Label5, s.after);
  for (int n = 0; n < pipe::kLamps; ++n)
    plat::SetFillColor(kLamps[n], (s.lampsLit >> n & 1u) ? plat::SysColor::Highlight : plat::SysColor::ButtonFace);
  ShowBusy(s.busy);
  if (s.picture == pipe::Picture::Busy)
    ShowPicture(pipe::Picture::Busy);
  else
    ShowPictureAtRest();
  Form1::ShowTrayTip();
}

// The service tells of a failed run with its status; whether a balloon
// comes, and what it advises, is the tray's own rule (once in a row, not
// while the window shows). The service sends it only with its notices on.
void ShowNotice(const std::string& status) {
  const bool own = Form1::NoticesOption;
  Form1::NoticesOption = true;
  Form1::ShowRunOutcome(status);
  Form1::NoticesOption = own;
}

// Shows one step; true when the tray tip is to follow it (once for all the
// steps of one message: each change of the tip costs the shell a round trip).
bool ApplyStep(const pipe::Step& s) {
  switch (s.kind) {
    case pipe::StepKind::Lamp:
      if (s.number >= 1 && s.number <= pipe::kLamps)
        plat::SetFillColor(kLamps[s.number - 1], s.on ? plat::SysColor::Highlight : plat::SysColor::ButtonFace);
      return false;
    case pipe::StepKind::Status:
      plat::SetText(Ctl::Label1, s.text);
      if (g_view.busy || g_runOpening) return false;
      ShowPictureAtRest();
      // A success ends what was told: the next failure is told again.
      if (s.text == kSuccessText) Form1::ShowRunOutcome(s.text);
      return true;
    case pipe::StepKind::Before: plat::SetText(Ctl::Label4, s.text); return false;
    case pipe::StepKind::After: plat::SetText(Ctl::Label5, s.text); return false;
    case pipe::StepKind::Busy:
      g_runOpening = false;
      ShowBusy(s.on);
      // As for a run of its own: "Synchronizing..." only once the run has
      // gone on for the busy picture's delay (the picture's timer brings
      // it), and a quick run's tip changes only to its outcome.
      return !s.on;
    case pipe::StepKind::Picture:
      // The busy picture after the tray's own delay, as for a run of its own.
      g_runOpening = static_cast<pipe::Picture>(s.number) == pipe::Picture::Busy && !g_view.busy;
      if (static_cast<pipe::Picture>(s.number) == pipe::Picture::Busy)
        Form1::ChangeIcon(false);
      else
        ShowPictureAtRest();
      return false;
    case pipe::StepKind::Notice: ShowNotice(s.text); return false;
    case pipe::StepKind::Tip:
      g_tip = s.text;
      return true;
    // Named in the tip with the outcome, whose status brings it.
    case pipe::StepKind::Server: LastRunServer = s.text; return false;
  }
  return false;
}

// The service's answer to the oldest command of that kind: its value holds
// now, unless the service refused it.
void ApplyResult(const pipe::Result& r) {
  for (auto it = g_pending.begin(); it != g_pending.end(); ++it) {
    if (it->type != r.command) continue;
    const pipe::Command c = *it;
    g_pending.erase(it);
    if (r.code == pipe::ResultCode::ByPolicy) {
      const std::uint8_t bit = c.type == pipe::Type::SetPeriod      ? pipe::kPolicyPeriod
                               : c.type == pipe::Type::SetProtocol  ? pipe::kPolicyProtocol
                               : c.type == pipe::Type::SetSyncAtStart ? pipe::kPolicySyncAtStart
                               : c.type == pipe::Type::SetNotices   ? pipe::kPolicyNotices
                                                                    : 0;
      g_view.policy |= bit;
    } else if (r.code == pipe::ResultCode::NeedsAdmin && c.type == pipe::Type::SetProtocol) {
      // Its token did not pass: the change goes through the elevated copy.
      g_weakerProtocol = static_cast<Protocol>(c.value);
      Form1::PostWeakeningProtocol();
    } else if (r.code != pipe::ResultCode::Ok && c.type == pipe::Type::SetServer) {
      // Not taken: the list goes back to the service's choice.
      plat::SetListIndex(Ctl::Combo1, g_view.serverIndex);
    } else if (r.code == pipe::ResultCode::Ok) {
      switch (c.type) {
        case pipe::Type::SetPeriod: g_view.periodHours = c.value; break;
        case pipe::Type::SetProtocol: g_view.protocol = static_cast<Protocol>(c.value); break;
        case pipe::Type::SetSyncAtStart: g_view.syncAtStart = c.value != 0; break;
        case pipe::Type::SetNotices: g_view.notices = c.value != 0; break;
        case pipe::Type::SetServer: g_view.serverIndex = c.value; break;
        default: break;
      }
    }
    Form1::ShowTrayTip();
    return;
  }
}

// The elevated copy has ended, or the system's prompt was not passed.
void WeakeningAnswered(plat::ElevatedStart started, std::uint32_t code) {
  if (FormClosed || started == plat::ElevatedStart::Declined) return;
  if (started == plat::ElevatedStart::Started && code == static_cast<std::uint32_t>(pipe::ResultCode::Ok)) {
    if (g_connected) g_view.protocol = g_sentWeaker;
    return;
  }
  plat::WarningBox(code == static_cast<std::uint32_t>(pipe::ResultCode::ByPolicy)
                       ? "The protocol is set by your organisation."
                       : "The clock service did not take the change of protocol.",
                   "Zavavizu");
}

}  // namespace

bool ServiceConnected() { return g_connected; }
const ServiceSettings& ServiceView() { return g_view; }

void ConnectToService() {
  if (g_connected || FormClosed) return;
  if (plat::OpenServicePipe(&Form1::Service_Message, &Form1::Service_Gone) != plat::ServicePipe::Opened) {
    // Nothing, or a process that is not the service: believed in nothing,
    // and the program goes on as without a service.
    plat::CloseServicePipe();
    LookAgainLater();
    return;
  }
  g_connected = true;
  g_pending.clear();
  g_tip.clear();
  // The set of a run of the program's own is not what the service's
  // status tells: no tip or stored record may join the two.
  LastSetLocal = {};
  StopLooking();
  // The service's runs stand in for the program's own.
  if (TimerID != 0) plat::KillTimer(TimerID);
  StopAutomaticRuns();
  Send(pipe::Type::Hello);
}

std::string ServiceTipText(std::size_t maxChars) {
  if (!g_tip.empty()) {
    const std::string tip = plat::AnsiText(g_tip);
    return tip.size() <= maxChars ? tip : tip.substr(0, maxChars);
  }
  // The name, the run under way or the last outcome, and the service's period.
  const int hours = g_view.periodHours;
  const std::string head = plat::AnsiText(kFormTag);
  const std::string next = hours <= 0 ? "Manual" : hours == 1 ? "Every hour" : "Every " + std::to_string(hours) + " hours";
  std::string state = plat::AnsiText(g_view.busy ? std::string("Synchronizing...") : plat::GetText(Ctl::Label1));
  const std::size_t used = head.size() + 2 + next.size();
  const std::size_t room = used < maxChars ? maxChars - used : 0;
  // The outcome names the server that gave it where that fits.
  const std::string named = state + " (" + plat::AnsiText(LastRunServer) + ")";
  if (!g_view.busy && !LastRunServer.empty() && named.size() <= room) state = named;
  if (state.size() > room) state = room > 3 ? state.substr(0, room - 3) + "..." : state.substr(0, room);
  return head + "\n" + state + "\n" + next;
}

int SendProtocolAsAdministrator(int protocol) {
  if (protocol < 0 || protocol > 2) return kHelperBadArgument;
  if (plat::OpenServicePipe(nullptr, nullptr) != plat::ServicePipe::Opened) {
    plat::CloseServicePipe();
    return kHelperNoService;
  }
  pipe::Command hello{pipe::Type::Hello, pipe::kVersion, 0};
  pipe::Command change{pipe::Type::SetProtocol, 0, static_cast<std::uint8_t>(protocol)};
  int code = kHelperNoAnswer;
  if (plat::SendToService(pipe::Encode(hello)) && plat::SendToService(pipe::Encode(change))) {
    // The state and any steps of a run come first; a bounded number of them.
    std::vector<std::uint8_t> m;
    for (int read = 0; read < 1000 && plat::ReadFromService(m, 5000); ++read) {
      pipe::Message msg;
      if (pipe::Decode(m.data(), m.size(), msg) != pipe::DecodeError::None) break;
      if (msg.type == pipe::Type::Result && msg.result.command == pipe::Type::SetProtocol) {
        code = static_cast<int>(msg.result.code);
        break;
      }
    }
  }
  plat::CloseServicePipe();
  return code;
}

void ResetServiceClient() {
  g_connected = false;
  g_view = ServiceSettings{};
  g_tip.clear();
  g_runOpening = false;
  g_lookTimer = 0;
  g_pending.clear();
  g_weakerProtocol = Protocol::Daytime;
  g_sentWeaker = Protocol::Daytime;
}

namespace Form1 {

void Service_Message(const std::uint8_t* data, std::size_t size) {
  if (!g_connected || FormClosed) return;
  pipe::Message m;
  if (pipe::Decode(data, size, m) != pipe::DecodeError::None || pipe::IsCommand(m.type)) {
    // A service that says what no service says is not believed further.
    plat::CloseServicePipe();
    Service_Gone();
    return;
  }
  switch (m.type) {
    case pipe::Type::State: ApplyState(m.state); break;
    case pipe::Type::Step:
      if (ApplyStep(m.step)) ShowTrayTip();
      break;
    case pipe::Type::Batch: {
      bool tip = false;
      for (const pipe::Step& s : m.steps) {
        tip = ApplyStep(s) || tip;
        if (!g_connected || FormClosed) return;  // a notice's handler may have gone on to close it
      }
      if (tip) ShowTrayTip();
      break;
    }
    case pipe::Type::Result: ApplyResult(m.result); break;
    default: break;
  }
}

void Service_Gone() {
  if (!g_connected) return;
  g_connected = false;
  g_runOpening = false;
  g_pending.clear();
  g_tip.clear();
  plat::CloseServicePipe();
  Syncing = false;
  if (!FormClosed) {
    if (g_view.busy) {
      ResetProgressLamps();
      plat::SetText(Ctl::Label1, kServiceStoppedText);
    }
    // The tip's outcome is the one the window shows.
    LastRunStatus = plat::GetText(Ctl::Label1);
    ShowBusy(false);
    ShowPictureAtRest();
    // On its own again until the service is back: its period as before.
    const int hours = 12 - plat::ScrollValue(Ctl::VScroll1);
    if (hours >= 1) ChangeInterval(hours);
    ShowTrayTip();
  }
  LookAgainLater();
}

void SyncRequested() {
  if (g_connected && Send(pipe::Type::SyncNow)) return;
  SyncNow();
}

void StopRequestedByUser() {
  if (g_connected && Send(pipe::Type::Stop)) return;
  StopRequested = true;
}

bool ServiceTakesPeriod(int hours) {
  if (!g_connected) return false;
  if ((g_view.policy & pipe::kPolicyPeriod) == 0 && hours != g_view.periodHours)
    Send(pipe::Type::SetPeriod, static_cast<std::uint8_t>(hours));
  return true;
}

bool ServiceTakesSyncAtStart() {
  if (!g_connected) return false;
  if ((g_view.policy & pipe::kPolicySyncAtStart) == 0) Send(pipe::Type::SetSyncAtStart, g_view.syncAtStart ? 0 : 1);
  return true;
}

bool ServiceTakesNotices() {
  if (!g_connected) return false;
  if ((g_view.policy & pipe::kPolicyNotices) == 0) Send(pipe::Type::SetNotices, g_view.notices ? 0 : 1);
  return true;
}

bool ServiceTakesProtocol(Protocol chosen) {
  if (!g_connected) return false;
  if ((g_view.policy & pipe::kPolicyProtocol) != 0 || chosen == g_view.protocol) return true;
  if (WeakensCheck(g_view.protocol, chosen) && !plat::IsElevated()) {
    // Only an elevated administrator's client may: the system asks.
    g_weakerProtocol = chosen;
    PostWeakeningProtocol();
    return true;
  }
  Send(pipe::Type::SetProtocol, static_cast<std::uint8_t>(chosen));
  return true;
}

bool ServiceTakesServer(int index) {
  if (!g_connected) return false;
  if (index >= 0 && index <= 0xFF && index != g_view.serverIndex)
    Send(pipe::Type::SetServer, static_cast<std::uint8_t>(index));
  return true;
}

void SendWeakeningProtocol() {
  if (!g_connected) return;
  // The window goes on answering while the system asks and the copy runs;
  // a prompt already up stands for this one.
  if (plat::StartElevatedCopy(std::string(kSetProtocolSwitch) + " " + ProtocolText(g_weakerProtocol), true,
                              &WeakeningAnswered))
    g_sentWeaker = g_weakerProtocol;
}

void ShowServiceChecks() {
  ShowRestartItem();
  const bool on = g_connected;
  const std::uint8_t policy = on ? g_view.policy : 0;
  // Greyed where the organisation set it, the value still marked, and the
  // item saying so; every item as the program's own without the service.
  const auto byPolicy = [](Ctl item, bool set) {
    plat::SetText(item, set ? std::string(Def(item).caption) + kByPolicy : Def(item).caption);
  };
  const bool period = (policy & pipe::kPolicyPeriod) != 0;
  byPolicy(Ctl::mPopEvery, period);
  for (int h = 0; h < kPeriodItemCount; ++h) {
    plat::SetEnabled(PeriodItem(h), !period);
    if (on) plat::SetChecked(PeriodItem(h), h == g_view.periodHours);
  }
  const bool atStart = (policy & pipe::kPolicySyncAtStart) != 0;
  byPolicy(Ctl::mPopSyncAtStart, atStart);
  plat::SetEnabled(Ctl::mPopSyncAtStart, !atStart);
  const bool notices = (policy & pipe::kPolicyNotices) != 0;
  byPolicy(Ctl::mPopNotices, notices);
  plat::SetEnabled(Ctl::mPopNotices, !notices);
  const bool protocol = (policy & pipe::kPolicyProtocol) != 0;
  byPolicy(Ctl::mPopProtocol, protocol);
  const Ctl items[] = {Ctl::mPopProtoDaytime, Ctl::mPopProtoNtp, Ctl::mPopProtoNts};
  for (int p = 0; p < 3; ++p) {
    const Protocol which = static_cast<Protocol>(p);
    // A weaker choice asks for an administrator's rights.
    plat::SetShield(items[p], on && !plat::IsElevated() && WeakensCheck(g_view.protocol, which));
    if (!on) continue;  // the program's own marks and module check stand
    plat::SetChecked(items[p], which == g_view.protocol);
    plat::SetEnabled(items[p], !protocol);
    if (which == Protocol::Nts) plat::SetText(items[p], Def(items[p]).caption);  // the service has its module
  }
  if (!on) {
    plat::SetEnabled(Ctl::mPopProtoDaytime, true);
    plat::SetEnabled(Ctl::mPopProtoNtp, true);
  } else {
    plat::SetChecked(Ctl::mPopSyncAtStart, g_view.syncAtStart);
    plat::SetChecked(Ctl::mPopNotices, g_view.notices);
  }
}

}  // namespace Form1

}  // namespace zv
