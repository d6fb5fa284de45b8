// The clock service's state, its clients and their commands. The run itself
// is today's (sync/), reporting through the window-less form; this file
// turns what the form is told into steps for the clients.
#include "service/clock_service.h"

#include <algorithm>
#include <vector>

#include "platform/settings_store.h"
#include "platform/timer.h"
#include "platform/window.h"
#include "schedule/sync_schedule.h"
#include "settings/settings_table.h"
#include "sync/auto_runs.h"
#include "sync/protocol.h"
#include "sync/run_state.h"
#include "sync/sync_run.h"
#include "service/service_options.h"

namespace zv::service {

namespace {

struct Client {
  plat::ClientId id;
  bool greeted;  // it said Hello: steps and states go to it
};
std::vector<Client> g_clients;

// What a client that comes now is shown: the texts and lamps as the form
// holds them.
std::string g_status, g_before, g_after;
std::uint8_t g_lamps = 0;
bool g_busy = false;
pipe::Picture g_picture = pipe::Picture::Normal;
// The steps of this turn of the loop, for the clients in one message.
std::vector<pipe::Step> g_steps;

std::vector<Client>::iterator Find(plat::ClientId id) {
  return std::find_if(g_clients.begin(), g_clients.end(), [id](const Client& c) { return c.id == id; });
}

void Forget(plat::ClientId id) {
  const auto it = Find(id);
  if (it != g_clients.end()) g_clients.erase(it);
}

// A client that broke the rules or cannot be written to: it alone goes.
void Drop(plat::ClientId id) {
  Forget(id);
  plat::DropClient(id);
}

bool Put(plat::ClientId id, const std::vector<std::uint8_t>& bytes) {
  if (bytes.empty()) return true;  // nothing that fits to say
  if (plat::SendToClient(id, bytes.data(), bytes.size())) return true;
  Drop(id);
  return false;
}

// To every greeted client; one whose pipe fails is dropped, the rest go on.
void Broadcast(const std::vector<std::uint8_t>& bytes) {
  std::vector<plat::ClientId> targets;
  for (const Client& c : g_clients)
    if (c.greeted) targets.push_back(c.id);
  for (plat::ClientId id : targets) Put(id, bytes);
}

// Whatever else a client is told comes after the steps before it.
bool Send(plat::ClientId id, const std::vector<std::uint8_t>& bytes) {
  SendSteps();
  return Put(id, bytes);
}

void Answer(plat::ClientId id, pipe::Type command, pipe::ResultCode code) {
  Send(id, pipe::Encode(pipe::Result{command, code}));
}

pipe::ResultCode SetPeriod(std::uint8_t hours) {
  if (hours > 12) return pipe::ResultCode::BadValue;
  if (PolicyHolds(Option::Period)) return pipe::ResultCode::ByPolicy;
  StoreOption(Option::Period, hours);
  ApplyPeriod(hours);
  return pipe::ResultCode::Ok;
}

pipe::ResultCode SetSwitch(Option option, std::uint8_t value) {
  if (PolicyHolds(option)) return pipe::ResultCode::ByPolicy;
  StoreOption(option, value);
  if (option == Option::SyncAtStart) {
    SyncAtStartOption = value == 1;
    AutomaticRunsChanged();
  } else {
    NoticesOn = value == 1;
  }
  return pipe::ResultCode::Ok;
}

// A weaker check than the one in force (NTS to NTP or daytime, NTP to
// daytime) only an elevated administrator may choose.
pipe::ResultCode SetProtocol(plat::ClientId id, std::uint8_t value) {
  if (value > static_cast<std::uint8_t>(Protocol::Nts)) return pipe::ResultCode::BadValue;
  if (PolicyHolds(Option::Protocol)) return pipe::ResultCode::ByPolicy;
  const auto wanted = static_cast<Protocol>(value);
  if (static_cast<std::uint8_t>(wanted) < static_cast<std::uint8_t>(ChosenProtocol) &&
      !plat::ClientIsElevatedAdmin(id))
    return pipe::ResultCode::NeedsAdmin;
  ChosenProtocol = wanted;
  StoreOption(Option::Protocol, value);
  // The next run asks from the new protocol's list, at its own choice.
  ShowStoredServer();
  return pipe::ResultCode::Ok;
}

// Any client may choose: every entry is a server of the protocol in force,
// so the check is as strong whichever it asks. A run under way keeps the
// server it asks; the choice counts for the next.
pipe::ResultCode SetServer(std::uint8_t index) {
  if (index >= ServerListCount()) return pipe::ResultCode::BadValue;
  StoreServer(index);
  return pipe::ResultCode::Ok;
}

void Command(plat::ClientId id, const pipe::Command& c) {
  switch (c.type) {
    case pipe::Type::Hello: {
      // The steps so far are in the state it gets.
      SendSteps();
      const auto it = Find(id);
      if (it != g_clients.end()) it->greeted = true;
      Send(id, pipe::Encode(CurrentState()));
      return;
    }
    case pipe::Type::SyncNow:
      Answer(id, c.type, pipe::ResultCode::Ok);
      // During a run the request joins it: the client sees its steps.
      if (!Syncing) SyncNow();
      return;
    case pipe::Type::Stop:
      if (Syncing) StopRequested = true;
      Answer(id, c.type, pipe::ResultCode::Ok);
      return;
    default:
      break;
  }
  pipe::ResultCode code = pipe::ResultCode::BadValue;
  if (c.type == pipe::Type::SetPeriod) code = SetPeriod(c.value);
  if (c.type == pipe::Type::SetSyncAtStart) code = SetSwitch(Option::SyncAtStart, c.value);
  if (c.type == pipe::Type::SetNotices) code = SetSwitch(Option::Notices, c.value);
  if (c.type == pipe::Type::SetProtocol) code = SetProtocol(id, c.value);
  if (c.type == pipe::Type::SetServer) code = SetServer(c.value);
  Answer(id, c.type, code);
  // Every client shows the settings as they now are.
  if (code == pipe::ResultCode::Ok) {
    SendSteps();
    Broadcast(pipe::Encode(CurrentState()));
  }
}

int LampNumber(Ctl c) {
  constexpr Ctl kLampCtls[] = {Ctl::Shape1, Ctl::Shape2, Ctl::Shape3, Ctl::Shape4,
                               Ctl::Shape5, Ctl::Shape6, Ctl::Shape7};
  for (int i = 0; i < pipe::kLamps; ++i)
    if (kLampCtls[i] == c) return i + 1;
  return 0;
}

// A text as the pipe carries it: cut at its limit, never inside a UTF-8
// sequence.
std::string Fitted(const std::string& text) {
  if (text.size() <= pipe::kMaxTextBytes) return text;
  std::size_t n = pipe::kMaxTextBytes;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

}  // namespace

void Start() {
  LoadOptions();
  FormReady = true;
  FormClosed = false;
  ScheduleStartUpRun();
}

void Stop() {
  if (Syncing) StopRequested = true;
  plat::KillTimer(TimerID);
  StopAutomaticRuns();
  StoreTexts(g_status, g_before, g_after);
  // A run still in a yield must end without a word.
  FormClosed = true;
}

void ClientConnected(plat::ClientId client) {
  if (Find(client) == g_clients.end()) g_clients.push_back({client, false});
}

void ClientMessage(plat::ClientId client, const std::uint8_t* data, std::size_t size) {
  const auto it = Find(client);
  if (it == g_clients.end()) return;
  pipe::Message m;
  // Anything that is not a whole, known request closes that client alone;
  // and until it has said Hello it may say nothing else.
  if (pipe::Decode(data, size, m) != pipe::DecodeError::None || !pipe::IsCommand(m.type) ||
      (!it->greeted && m.type != pipe::Type::Hello))
    return Drop(client);
  Command(client, m.command);
}

void ClientGone(plat::ClientId client) { Forget(client); }

std::size_t ClientCount() { return g_clients.size(); }

pipe::State CurrentState() {
  pipe::State s;
  s.periodHours = static_cast<std::uint8_t>(12 - plat::ScrollValue(Ctl::VScroll1));
  s.protocol = static_cast<std::uint8_t>(ChosenProtocol);
  s.syncAtStart = SyncAtStartOption;
  s.notices = NoticesOn;
  s.busy = g_busy;
  s.policy = PolicyMask();
  s.picture = g_picture;
  s.lampsLit = g_lamps;
  const int chosen = plat::ListIndex(Ctl::Combo1);
  s.serverIndex = static_cast<std::uint8_t>(chosen >= 0 && chosen < ServerListCount() ? chosen : 0);
  s.status = Fitted(g_status);
  s.before = Fitted(g_before);
  s.after = Fitted(g_after);
  // The run's own record of whom it asked: a retry asks the server after the
  // one that failed, which the list's choice does not say.
  s.lastServer = Fitted(LastRunServer);
  return s;
}

void Push(const pipe::Step& step) {
  if (step.kind == pipe::StepKind::Picture) g_picture = static_cast<pipe::Picture>(step.number);
  pipe::Step s = step;
  s.text = Fitted(s.text);
  g_steps.push_back(std::move(s));
}

void SendSteps() {
  if (g_steps.empty()) return;
  // Taken first: a client dropped on the way must not send them again.
  const std::vector<pipe::Step> steps = std::move(g_steps);
  g_steps.clear();
  for (const auto& bytes : pipe::EncodeSteps(steps)) Broadcast(bytes);
}

void TextShown(Ctl control, const std::string& text) {
  std::string* held = control == Ctl::Label1   ? &g_status
                      : control == Ctl::Label4 ? &g_before
                      : control == Ctl::Label5 ? &g_after
                                               : nullptr;
  if (held == nullptr || *held == text) return;
  *held = text;
  const pipe::StepKind kind = control == Ctl::Label1   ? pipe::StepKind::Status
                              : control == Ctl::Label4 ? pipe::StepKind::Before
                                                       : pipe::StepKind::After;
  Push({kind, 0, false, text});
}

void ButtonEnabled(Ctl control, bool enabled) {
  // The stop button is live exactly while a run is under way.
  if (control != Ctl::Command2 || enabled == g_busy) return;
  g_busy = enabled;
  Push({pipe::StepKind::Busy, 0, enabled, ""});
}

void LampFilled(Ctl control, bool lit) {
  const int n = LampNumber(control);
  if (n == 0) return;
  const auto bit = static_cast<std::uint8_t>(1u << (n - 1));
  if (((g_lamps & bit) != 0) == lit) return;
  g_lamps = static_cast<std::uint8_t>(lit ? g_lamps | bit : g_lamps & ~bit);
  Push({pipe::StepKind::Lamp, static_cast<std::uint8_t>(n), lit, ""});
}

void ResetService() {
  g_clients.clear();
  g_status.clear();
  g_before.clear();
  g_after.clear();
  g_lamps = 0;
  g_busy = false;
  g_picture = pipe::Picture::Normal;
  g_steps.clear();
  ResetOptions();
}

}  // namespace zv::service
