// The tray as the clock service's client, against a simulated pipe: whom it
// believes, what it shows of the service's runs, what each action sends,
// the weakening change through an elevated copy, the organisation's items,
// the service gone mid-run, and "Restart as administrator".
#include <cstring>

#include "pipe/messages.h"
#include "test_world.h"
#include "sync/run_report.h"
#include "ui/tray_notice.h"
#include "ui/tray_rights.h"

namespace zv::test {
namespace {

using pipe::Type;
using Bytes = std::vector<std::uint8_t>;

Bytes Said(const pipe::Step& s) { return pipe::Encode(s); }
pipe::Step StepOf(pipe::StepKind kind, std::uint8_t number, bool on, const std::string& text = "") {
  pipe::Step s;
  s.kind = kind;
  s.number = number;
  s.on = on;
  s.text = text;
  return s;
}

class ServiceClient : public UiWorld {
 protected:
  void SetUp() override {
    UiWorld::SetUp();
    ServeCurrentTime();
    state.status = "Ready for the service";
    state.periodHours = 3;
    state.protocol = 2;  // NTS
    // A service that says its state to a Hello and takes every setting.
    sim::SetServiceResponder([this](const Bytes& written) {
      pipe::Message m;
      std::vector<Bytes> out;
      if (pipe::Decode(written.data(), written.size(), m) != pipe::DecodeError::None) return out;
      if (m.type == Type::Hello) out.push_back(pipe::Encode(state));
      else if (m.type != Type::SyncNow && m.type != Type::Stop) out.push_back(pipe::Encode(pipe::Result{m.type, answer}));
      return out;
    });
  }
  // What the client wrote, decoded, from the `from`th on.
  static std::vector<pipe::Command> Written(std::size_t from = 0) {
    std::vector<pipe::Command> out;
    for (std::size_t i = from; i < sim::ServiceWritten().size(); ++i) {
      pipe::Message m;
      const Bytes& b = sim::ServiceWritten()[i];
      EXPECT_EQ(pipe::Decode(b.data(), b.size(), m), pipe::DecodeError::None);
      out.push_back(m.command);
    }
    return out;
  }
  // Opens the tray menu and, with its marks set, does `whileOpen`.
  static void InMenu(const std::function<void()>& whileOpen) {
    sim::OnPopup(whileOpen);
    sim::TrayEvent(517);
  }
  static std::string LongTip() {
    for (auto it = sim::LongTrayCalls().rbegin(); it != sim::LongTrayCalls().rend(); ++it)
      if (it->flags == kNifTip) return it->tip;
    return "";
  }
  pipe::State state;
  pipe::ResultCode answer = pipe::ResultCode::Ok;
};

TEST_F(ServiceClient, BelievesOnlyAPipeServedByTheService) {
  for (sim::PipeServer server : {sim::PipeServer::None, sim::PipeServer::Impostor, sim::PipeServer::Service}) {
    SetUp();
    sim::SetPipeServer(server);
    Start();
    const bool service = server == sim::PipeServer::Service;
    EXPECT_EQ(ServiceConnected(), service);
    // Not a word of a pipe whose server is not the service.
    EXPECT_EQ(sim::ServiceWritten().empty(), !service);
    sim::ServicePush(pipe::Encode(state));  // heard only from the service
    EXPECT_EQ(Text(Ctl::Label1), service ? "Ready for the service" : "Ready");
    EXPECT_EQ(sim::ServicePipeOpen(), service);
    sim::UserClick(Ctl::Command1);
    sim::RunPostedCommands();
    // The program's own run asks a server itself only without the service.
    EXPECT_EQ(sim::ConnectedHosts().empty(), service);
    if (service) {
      ASSERT_EQ(Written().size(), 2u);
      EXPECT_EQ(Written()[0].type, Type::Hello);
      EXPECT_EQ(Written()[0].version, pipe::kVersion);
      EXPECT_EQ(Written()[1].type, Type::SyncNow);
    }
  }
}

TEST_F(ServiceClient, TheServicesRunsStandInForTheProgramsOwn) {
  sim::SettingPut("HowOften", "Value", "2");
  sim::SettingPut("Options", "SyncAtStart", "1");
  sim::SetPipeServer(sim::PipeServer::Service);
  Start();
  // No timer of the program's own is left: neither the period's nor the start-up run's.
  EXPECT_TRUE(sim::LiveTimers().empty());
  Form1::Form_Resume();
  EXPECT_TRUE(sim::LiveTimers().empty());
  EXPECT_TRUE(sim::ConnectedHosts().empty());
}

TEST_F(ServiceClient, EveryPushedStepShowsInTheWindowAndTheTray) {
  sim::SetPipeServer(sim::PipeServer::Service);
  Start();
  sim::ServicePush(Said(StepOf(pipe::StepKind::Busy, 0, true)));
  EXPECT_FALSE(sim::Control(Ctl::Command1).enabled);
  EXPECT_FALSE(sim::Control(Ctl::mPopSync).enabled);
  EXPECT_TRUE(sim::Control(Ctl::Command2).enabled);
  EXPECT_TRUE(sim::Control(Ctl::mPopStop).enabled);
  EXPECT_EQ(sim::Form().pointer, plat::Pointer::Hourglass);
  const Ctl lamps[] = {Ctl::Shape1, Ctl::Shape2, Ctl::Shape3, Ctl::Shape4, Ctl::Shape5, Ctl::Shape6, Ctl::Shape7};
  for (int n = 1; n <= 7; ++n) {
    sim::ServicePush(Said(StepOf(pipe::StepKind::Lamp, static_cast<std::uint8_t>(n), true)));
    for (int k = 1; k <= 7; ++k)
      EXPECT_EQ(sim::Control(lamps[k - 1]).fill, k <= n ? plat::SysColor::Highlight : plat::SysColor::ButtonFace)
          << n << " " << k;
  }
  sim::ServicePush(Said(StepOf(pipe::StepKind::Lamp, 4, false)));
  EXPECT_EQ(sim::Control(Ctl::Shape4).fill, plat::SysColor::ButtonFace);

  struct Case {
    pipe::StepKind kind;
    Ctl shows;
  };
  for (const Case c : {Case{pipe::StepKind::Status, Ctl::Label1}, Case{pipe::StepKind::Before, Ctl::Label4},
                       Case{pipe::StepKind::After, Ctl::Label5}}) {
    const std::string text = "text " + std::to_string(static_cast<int>(c.kind));
    sim::ServicePush(Said(StepOf(c.kind, 0, false, text)));
    EXPECT_EQ(Text(c.shows), text);
  }
  // The busy picture after the tray's own delay, as for a run of its own.
  sim::ServicePush(Said(StepOf(pipe::StepKind::Picture, static_cast<std::uint8_t>(pipe::Picture::Busy), false)));
  EXPECT_EQ(TrayData.hIcon, plat::PictureIcon(Ctl::Image2));
  for (const sim::Timer& t : sim::LiveTimers())
    if (t.intervalMs == Form1::kBusyPictureDelayMs) sim::FireTimer(t.id);
  EXPECT_EQ(TrayData.hIcon, plat::PictureIcon(Ctl::Image1));
  EXPECT_EQ(sim::TrayCalls().back().data.hIcon, plat::PictureIcon(Ctl::Image1));
  // The tip from the service's state: the run under way, and its period.
  EXPECT_EQ(std::string(TrayData.szTip), "Zavavizu\nSynchronizing...\nEvery 3 hours");
  EXPECT_EQ(LongTip(), "Zavavizu\nSynchronizing...\nEvery 3 hours");

  // A failure that needs the user: at rest the warning, and the tray's own notice.
  const std::string disagree = "The servers disagree: clock not changed!";
  sim::ServicePush(Said(StepOf(pipe::StepKind::Busy, 0, false)));
  sim::ServicePush(Said(StepOf(pipe::StepKind::Status, 0, false, disagree)));
  sim::ServicePush(Said(StepOf(pipe::StepKind::Picture, static_cast<std::uint8_t>(pipe::Picture::Normal), false)));
  EXPECT_EQ(TrayData.hIcon, plat::PictureIcon(Ctl::Image4));
  EXPECT_EQ(std::string(TrayData.szTip), "Zavavizu\n" + disagree + "\nEvery 3 hours");
  sim::ServicePush(Said(StepOf(pipe::StepKind::Notice, 0, false, disagree)));
  ASSERT_EQ(sim::Balloons().size(), 1u);
  EXPECT_EQ(sim::Balloons()[0].title, disagree);
  EXPECT_EQ(sim::Balloons()[0].text, NoticeText(NoticeKind::ServersDisagree));
  sim::ServicePush(Said(StepOf(pipe::StepKind::Notice, 0, false, disagree)));
  EXPECT_EQ(sim::Balloons().size(), 1u);  // once in a row
  sim::ServicePush(Said(StepOf(pipe::StepKind::Status, 0, false, "Successful synchronization!")));
  EXPECT_EQ(TrayData.hIcon, plat::PictureIcon(Ctl::Image2));
  sim::ServicePush(Said(StepOf(pipe::StepKind::Notice, 0, false, disagree)));
  EXPECT_EQ(sim::Balloons().size(), 2u);  // after a success, told again

  sim::ServicePush(Said(StepOf(pipe::StepKind::Busy, 0, true)));
  sim::ServicePush(Said(StepOf(pipe::StepKind::Busy, 0, false)));
  EXPECT_TRUE(sim::Control(Ctl::Command1).enabled);
  EXPECT_FALSE(sim::Control(Ctl::Command2).enabled);
  EXPECT_EQ(sim::Form().pointer, plat::Pointer::Arrow);
}

// The tip changes the shell hears: calls that carry NIF_TIP.
std::size_t TipCalls() {
  std::size_t n = 0;
  for (const sim::TrayCall& c : sim::TrayCalls())
    if (c.data.uFlags & kNifTip) ++n;
  return n;
}

// A quick run's steps in one message: each shows as if it came alone, the
// tip tells only the outcome, once, and no busy picture comes after it.
TEST_F(ServiceClient, ARunsStepsInOneMessageShowAndTheTipChangesOnce) {
  sim::SetPipeServer(sim::PipeServer::Service);
  Start();
  const std::size_t tips = TipCalls();
  std::vector<pipe::Step> run = {StepOf(pipe::StepKind::Picture, static_cast<std::uint8_t>(pipe::Picture::Busy), false),
                                 StepOf(pipe::StepKind::Status, 0, false, "Synchronizing; please wait..."),
                                 StepOf(pipe::StepKind::Busy, 0, true)};
  for (std::uint8_t n = 1; n <= 6; ++n) run.push_back(StepOf(pipe::StepKind::Lamp, n, true));
  run.push_back(StepOf(pipe::StepKind::After, 0, false, "after"));
  run.push_back(StepOf(pipe::StepKind::Busy, 0, false));
  run.push_back(StepOf(pipe::StepKind::Status, 0, false, "Successful synchronization!"));
  sim::ServicePush(pipe::EncodeBatch(run));
  EXPECT_EQ(Text(Ctl::Label1), "Successful synchronization!");
  EXPECT_EQ(Text(Ctl::Label5), "after");
  EXPECT_EQ(sim::Control(Ctl::Shape6).fill, plat::SysColor::Highlight);
  EXPECT_EQ(sim::Control(Ctl::Shape7).fill, plat::SysColor::ButtonFace);
  EXPECT_TRUE(sim::Control(Ctl::Command1).enabled);
  EXPECT_FALSE(sim::Control(Ctl::Command2).enabled);
  EXPECT_EQ(TrayData.hIcon, plat::PictureIcon(Ctl::Image2));
  EXPECT_EQ(TipCalls(), tips + 1);
  EXPECT_EQ(std::string(TrayData.szTip), "Zavavizu\nSuccessful synchronization!\nEvery 3 hours");
  for (const sim::Timer& t : sim::LiveTimers()) EXPECT_NE(t.intervalMs, Form1::kBusyPictureDelayMs);

  // A longer run: its start says nothing in the tip until the busy
  // picture's delay is up, as a run of the tray's own.
  sim::ServicePush(pipe::EncodeBatch({run[0], run[1], run[2]}));
  EXPECT_EQ(TipCalls(), tips + 1);
  EXPECT_TRUE(sim::Control(Ctl::Command2).enabled);
  for (const sim::Timer& t : sim::LiveTimers())
    if (t.intervalMs == Form1::kBusyPictureDelayMs) sim::FireTimer(t.id);
  EXPECT_EQ(TipCalls(), tips + 2);
  EXPECT_EQ(std::string(TrayData.szTip), "Zavavizu\nSynchronizing...\nEvery 3 hours");
  EXPECT_EQ(TrayData.hIcon, plat::PictureIcon(Ctl::Image1));
}

TEST_F(ServiceClient, TheServicesNoticeFollowsItsSwitchNotTheUsersOwnAndNotWithTheWindowShown) {
  sim::SettingPut("Options", "Notices", "0");  // the user's own switch, for runs of the program's own
  sim::SetPipeServer(sim::PipeServer::Service);
  Start();
  const std::string refused = "Server refused service!";
  sim::ServicePush(Said(StepOf(pipe::StepKind::Status, 0, false, refused)));
  plat::SetFormVisible(true);
  sim::ServicePush(Said(StepOf(pipe::StepKind::Notice, 0, false, refused)));
  EXPECT_TRUE(sim::Balloons().empty());  // its status box says it
  plat::SetFormVisible(false);
  sim::ServicePush(Said(StepOf(pipe::StepKind::Status, 0, false, "Successful synchronization!")));
  sim::ServicePush(Said(StepOf(pipe::StepKind::Status, 0, false, refused)));
  sim::ServicePush(Said(StepOf(pipe::StepKind::Notice, 0, false, refused)));
  ASSERT_EQ(sim::Balloons().size(), 1u);
  EXPECT_EQ(sim::Balloons()[0].title, refused);
  EXPECT_FALSE(Form1::NoticesOption);  // the user's own switch is left as it was
}

// A click on a notice asks the service: "ask the other server" chooses it in
// the service's list before the run, so that run asks it.
TEST_F(ServiceClient, ANoticeClickAsksTheServiceForTheRunNotTheTraysOwn) {
  sim::SetPipeServer(sim::PipeServer::Service);
  Start();
  struct Case {
    const char* status;
    bool otherServer;
  };
  for (const Case c : {Case{"Server refused service!", true}, Case{"The servers disagree: clock not changed!", false},
                       Case{"Server refused service!", true}}) {
    plat::SetFormVisible(false);  // the click before showed it
    sim::ServicePush(Said(StepOf(pipe::StepKind::Status, 0, false, "Successful synchronization!")));
    sim::ServicePush(Said(StepOf(pipe::StepKind::Status, 0, false, c.status)));
    sim::ServicePush(Said(StepOf(pipe::StepKind::Notice, 0, false, c.status)));
    ASSERT_FALSE(sim::Balloons().empty()) << c.status;
    EXPECT_EQ(sim::Balloons().back().title, c.status);
    const int chosen = plat::ListIndex(Ctl::Combo1);
    const std::size_t before = sim::ServiceWritten().size();
    sim::TrayEvent(0x405);  // NIN_BALLOONUSERCLICK
    sim::RunPostedCommands();
    const auto sent = Written(before);
    ASSERT_EQ(sent.size(), c.otherServer ? 2u : 1u) << c.status;
    if (c.otherServer) {
      EXPECT_EQ(sent[0].type, Type::SetServer) << c.status;
      EXPECT_EQ(sent[0].value, (chosen + 1) % plat::ListCount(Ctl::Combo1)) << c.status;
    }
    EXPECT_EQ(sent.back().type, Type::SyncNow) << c.status;
    // The tray, without the right, asks no server itself.
    EXPECT_TRUE(sim::ConnectedHosts().empty()) << c.status;
    EXPECT_TRUE(sim::NtsAsks().empty()) << c.status;
  }
}

// The list shows the service's choice, at Hello and at each state; the
// user's choice goes to the service, and one it refuses is taken back.
TEST_F(ServiceClient, TheServerListIsTheServicesChoice) {
  sim::SettingPut("Servers", "NtsServer", "0");  // the user's own, for runs of the program's own
  state.serverIndex = 2;
  sim::SetPipeServer(sim::PipeServer::Service);
  Start();
  ASSERT_EQ(plat::ListCount(Ctl::Combo1), 3);  // NTS's list
  EXPECT_EQ(plat::ListIndex(Ctl::Combo1), 2);
  ASSERT_EQ(Written().size(), 1u);  // the Hello: the service's own choice is not sent back
  state.serverIndex = 1;
  sim::ServicePush(pipe::Encode(state));
  EXPECT_EQ(plat::ListIndex(Ctl::Combo1), 1);
  EXPECT_EQ(Written().size(), 1u);

  plat::SetListIndex(Ctl::Combo1, 0);  // as the user's pick raises it
  sim::DeliverServiceMessages();
  ASSERT_EQ(Written().size(), 2u);
  EXPECT_EQ(Written()[1].type, Type::SetServer);
  EXPECT_EQ(Written()[1].value, 0);
  EXPECT_EQ(plat::ListIndex(Ctl::Combo1), 0);
  answer = pipe::ResultCode::BadValue;
  plat::SetListIndex(Ctl::Combo1, 2);
  sim::DeliverServiceMessages();
  EXPECT_EQ(plat::ListIndex(Ctl::Combo1), 0);
  EXPECT_TRUE(sim::ConnectedHosts().empty());
}

TEST_F(ServiceClient, TheStateAtHelloShowsARunAlreadyUnderWay) {
  state.busy = true;
  state.lampsLit = 0b0000101;
  state.status = "Synchronizing; please wait...";
  state.before = "12/18/26  10:00:00.000 AM";
  state.picture = pipe::Picture::Busy;
  sim::SetPipeServer(sim::PipeServer::Service);
  Start();
  EXPECT_EQ(Text(Ctl::Label1), "Synchronizing; please wait...");
  EXPECT_EQ(Text(Ctl::Label4), "12/18/26  10:00:00.000 AM");
  EXPECT_EQ(sim::Control(Ctl::Shape1).fill, plat::SysColor::Highlight);
  EXPECT_EQ(sim::Control(Ctl::Shape2).fill, plat::SysColor::ButtonFace);
  EXPECT_EQ(sim::Control(Ctl::Shape3).fill, plat::SysColor::Highlight);
  EXPECT_TRUE(sim::Control(Ctl::Command2).enabled);
  EXPECT_EQ(TrayData.hIcon, plat::PictureIcon(Ctl::Image1));
}

// The tip and the notices name the server the service's run asked: the one
// the state says at Hello, then each run's own as it begins.
TEST_F(ServiceClient, TheTipAndTheNoticesNameTheServerTheServicesRunAsked) {
  state.status = "Cannot find host!";
  state.lastServer = kServerHosts[0];
  sim::SetPipeServer(sim::PipeServer::Service);
  Start();
  EXPECT_EQ(std::string(TrayData.szTip),
            std::string("Zavavizu\nCannot find host! (") + kServerHosts[0] + ")\nEvery 3 hours");
  const std::string refused = "Server refused service!";
  sim::ServicePush(Said(StepOf(pipe::StepKind::Server, 0, false, kServerHosts[1])));
  sim::ServicePush(Said(StepOf(pipe::StepKind::Picture, static_cast<std::uint8_t>(pipe::Picture::Busy), false)));
  sim::ServicePush(Said(StepOf(pipe::StepKind::Busy, 0, true)));
  for (const sim::Timer& t : sim::LiveTimers())
    if (t.intervalMs == Form1::kBusyPictureDelayMs) sim::FireTimer(t.id);
  // Under way, the tip names no server yet.
  EXPECT_EQ(std::string(TrayData.szTip), "Zavavizu\nSynchronizing...\nEvery 3 hours");
  sim::ServicePush(Said(StepOf(pipe::StepKind::Busy, 0, false)));
  sim::ServicePush(Said(StepOf(pipe::StepKind::Status, 0, false, refused)));
  sim::ServicePush(Said(StepOf(pipe::StepKind::Notice, 0, false, refused)));
  ASSERT_EQ(sim::Balloons().size(), 1u);
  EXPECT_EQ(sim::Balloons()[0].text.rfind(std::string(kServerHosts[1]) + " turned this PC away", 0), 0u)
      << sim::Balloons()[0].text;
  // A success names it where the longer tip has room.
  sim::ServicePush(Said(StepOf(pipe::StepKind::Status, 0, false, "Successful synchronization!")));
  EXPECT_EQ(LongTip(), std::string("Zavavizu\nSuccessful synchronization! (") + kServerHosts[1] +
                           ")\nEvery 3 hours");
}

// "Exit" while the service's run is under way: that run is the service's and
// goes on there; nothing here calls it aborted or asks it to stop.
TEST_F(ServiceClient, ExitDuringTheServicesRunStoresNoAbortAndStopsNothing) {
  sim::SettingPut("Data", "Status", "Cannot find host!");
  sim::SettingPut("Data", "Before", "12/18/26  9:00:00.000 AM");
  sim::SetPipeServer(sim::PipeServer::Service);
  Start();
  sim::ServicePush(Said(StepOf(pipe::StepKind::Busy, 0, true)));
  sim::ServicePush(Said(StepOf(pipe::StepKind::Status, 0, false, "Synchronizing; please wait...")));
  sim::ServicePush(Said(StepOf(pipe::StepKind::Before, 0, false, "")));
  const std::size_t written = sim::ServiceWritten().size();
  sim::UserClose();
  EXPECT_TRUE(sim::Form().closed);
  EXPECT_EQ(Stored("Data", "Status"), "Cannot find host!");
  EXPECT_EQ(Stored("Data", "Before"), "12/18/26  9:00:00.000 AM");
  for (const auto& w : Written(written)) EXPECT_NE(w.type, Type::Stop);
  EXPECT_FALSE(StopRequested);
}

TEST_F(ServiceClient, EachActionSendsItsCommand) {
  state.protocol = 0;  // daytime: every other choice is stronger
  state.syncAtStart = false;
  state.notices = true;
  sim::SetPipeServer(sim::PipeServer::Service);
  Start();
  sim::ServicePush(Said(StepOf(pipe::StepKind::Busy, 0, true)));  // Stop is live
  struct Case {
    Ctl item;
    bool inMenu;
    Type sent;
    int value;
  };
  const Case cases[] = {
      {Ctl::Command2, false, Type::Stop, 0},          {Ctl::mPopStop, true, Type::Stop, 0},
      {Ctl::mPopEvery7, true, Type::SetPeriod, 7},    {Ctl::mPopEvery0, true, Type::SetPeriod, 0},
      {Ctl::mPopSyncAtStart, true, Type::SetSyncAtStart, 1},
      {Ctl::mPopNotices, true, Type::SetNotices, 0},  {Ctl::mPopProtoNtp, true, Type::SetProtocol, 1},
      {Ctl::mPopProtoNts, true, Type::SetProtocol, 2},
  };
  for (const Case& c : cases) {
    const std::size_t before = sim::ServiceWritten().size();
    if (c.inMenu)
      InMenu([&] { sim::UserClick(c.item); });
    else
      sim::UserClick(c.item);
    sim::RunPostedCommands();
    const auto sent = Written(before);
    ASSERT_EQ(sent.size(), 1u) << Def(c.item).name;
    EXPECT_EQ(sent[0].type, c.sent) << Def(c.item).name;
    EXPECT_EQ(sent[0].value, c.value) << Def(c.item).name;
  }
  sim::ServicePush(Said(StepOf(pipe::StepKind::Busy, 0, false)));
  for (Ctl item : {Ctl::Command1, Ctl::mPopSync}) {
    const std::size_t before = sim::ServiceWritten().size();
    if (item == Ctl::mPopSync)
      InMenu([&] { sim::UserClick(item); });
    else
      sim::UserClick(item);
    sim::RunPostedCommands();
    ASSERT_EQ(Written(before).size(), 1u);
    EXPECT_EQ(Written(before)[0].type, Type::SyncNow);
  }
  // The service's answers hold in the menu; the program's own settings stay.
  bool everyNine = false, atStart = false, notices = true, nts = false;
  InMenu([&] {
    everyNine = sim::Control(Ctl::mPopEvery0).checked;
    atStart = sim::Control(Ctl::mPopSyncAtStart).checked;
    notices = sim::Control(Ctl::mPopNotices).checked;
    nts = sim::Control(Ctl::mPopProtoNts).checked;
  });
  EXPECT_TRUE(everyNine);
  EXPECT_TRUE(atStart);
  EXPECT_FALSE(notices);
  EXPECT_TRUE(nts);
  EXPECT_EQ(sim::Control(Ctl::VScroll1).value, 11);
  EXPECT_EQ(ChosenProtocol, Protocol::Daytime);
  EXPECT_TRUE(sim::ConnectedHosts().empty());
}

TEST_F(ServiceClient, AWeakeningChangeAsksForElevationAndTheShieldShowsIt) {
  struct Case {
    int from;
    Ctl chosen;
    bool weakens;
  };
  const Case cases[] = {{2, Ctl::mPopProtoNtp, true},  {2, Ctl::mPopProtoDaytime, true},
                        {1, Ctl::mPopProtoDaytime, true}, {1, Ctl::mPopProtoNts, false},
                        {0, Ctl::mPopProtoNtp, false}};
  for (const Case& c : cases) {
    SetUp();
    state.protocol = static_cast<std::uint8_t>(c.from);
    sim::SetPipeServer(sim::PipeServer::Service);
    Start();
    bool shield[3] = {};
    InMenu([&] {
      shield[0] = sim::Control(Ctl::mPopProtoDaytime).shield;
      shield[1] = sim::Control(Ctl::mPopProtoNtp).shield;
      shield[2] = sim::Control(Ctl::mPopProtoNts).shield;
      sim::UserClick(c.chosen);
    });
    for (int p = 0; p < 3; ++p) EXPECT_EQ(shield[p], p < c.from) << c.from << " " << p;
    const int to = c.chosen == Ctl::mPopProtoNts ? 2 : c.chosen == Ctl::mPopProtoNtp ? 1 : 0;
    if (c.weakens) {
      // Not sent from this unelevated tray: the elevated copy sends it.
      ASSERT_EQ(sim::ElevatedStarts().size(), 1u);
      EXPECT_EQ(sim::ElevatedStarts()[0], "--set-protocol " + std::to_string(to));
      for (const auto& w : Written(1)) EXPECT_NE(w.type, Type::SetProtocol);
    } else {
      EXPECT_TRUE(sim::ElevatedStarts().empty());
      ASSERT_FALSE(Written(1).empty());
      EXPECT_EQ(Written(1).back().type, Type::SetProtocol);
      EXPECT_EQ(Written(1).back().value, to);
    }
    bool marked = false;
    InMenu([&] { marked = sim::Control(c.chosen).checked; });
    EXPECT_TRUE(marked);
  }
}

TEST_F(ServiceClient, AWeakeningChangeTheUserDeclinesOrTheServiceRefusesChangesNothing) {
  for (bool declined : {true, false}) {
    SetUp();
    state.protocol = 2;
    if (declined)
      sim::SetElevatedAnswer(plat::ElevatedStart::Declined);
    else
      sim::SetElevatedAnswer(plat::ElevatedStart::Started, static_cast<std::uint32_t>(pipe::ResultCode::NeedsAdmin));
    sim::SetPipeServer(sim::PipeServer::Service);
    Start();
    InMenu([] { sim::UserClick(Ctl::mPopProtoDaytime); });
    bool nts = false;
    InMenu([&] { nts = sim::Control(Ctl::mPopProtoNts).checked; });
    EXPECT_TRUE(nts);
    EXPECT_EQ(sim::WarningBoxes().size(), declined ? 0u : 1u);
  }
}

// While the system asks for an administrator, the window and the tray go on
// answering; one prompt at a time; the copy's word comes once it is given.
TEST_F(ServiceClient, TheWindowAndTheTrayAnswerWhileTheSystemAsks) {
  state.protocol = 2;
  sim::SetPipeServer(sim::PipeServer::Service);
  Start();
  sim::HoldElevatedPrompt();
  InMenu([] { sim::UserClick(Ctl::mPopProtoNtp); });
  ASSERT_TRUE(sim::ElevatedPromptUp());
  ASSERT_EQ(sim::ElevatedStarts().size(), 1u);
  // The tray menu opens, and a second weakening choice asks nothing more.
  const int popups = sim::PopupCount();
  InMenu([] { sim::UserClick(Ctl::mPopProtoDaytime); });
  EXPECT_EQ(sim::PopupCount(), popups + 1);
  EXPECT_EQ(sim::ElevatedStarts().size(), 1u);
  // The window takes its button and the service's news.
  const std::size_t written = sim::ServiceWritten().size();
  sim::UserClick(Ctl::Command1);
  ASSERT_FALSE(Written(written).empty());
  EXPECT_EQ(Written(written).back().type, Type::SyncNow);
  sim::ServicePush(Said(StepOf(pipe::StepKind::Status, 0, false, "Cannot find host!")));
  EXPECT_EQ(Text(Ctl::Label1), "Cannot find host!");
  bool nts = false;
  InMenu([&] { nts = sim::Control(Ctl::mPopProtoNts).checked; });
  EXPECT_TRUE(nts);  // nothing taken before the copy's word
  // The copy's word: the service took NTP, the one the prompt was for.
  sim::SetElevatedAnswer(plat::ElevatedStart::Started, static_cast<std::uint32_t>(pipe::ResultCode::Ok));
  sim::AnswerElevatedPrompt();
  EXPECT_FALSE(sim::ElevatedPromptUp());
  bool ntp = false;
  InMenu([&] { ntp = sim::Control(Ctl::mPopProtoNtp).checked; });
  EXPECT_TRUE(ntp);
  EXPECT_TRUE(sim::WarningBoxes().empty());
  // Over: the next weakening choice asks again.
  InMenu([] { sim::UserClick(Ctl::mPopProtoDaytime); });
  EXPECT_EQ(sim::ElevatedStarts().size(), 2u);
}

TEST_F(ServiceClient, RestartAsAdministratorLeavesTheTrayLiveUntilItIsAnswered) {
  sim::SetClockRight(false);
  Start();
  sim::HoldElevatedPrompt();
  InMenu([] { sim::UserClick(Ctl::mPopRestartAdmin); });
  ASSERT_TRUE(sim::ElevatedPromptUp());
  EXPECT_FALSE(sim::Form().closed);
  const int popups = sim::PopupCount();
  InMenu([] {});
  EXPECT_EQ(sim::PopupCount(), popups + 1);
  sim::UserClick(Ctl::Command1);  // the window takes its clicks: a run of its own
  EXPECT_EQ(sim::ConnectedHosts().size(), 1u);
  sim::AnswerElevatedPrompt();
  EXPECT_TRUE(sim::Form().closed);  // started: this copy hands over
}

TEST_F(ServiceClient, AnElevatedTraySendsAWeakeningChangeItselfWithoutAShield) {
  sim::SetElevated(true);
  sim::SetPipeServer(sim::PipeServer::Service);
  Start();
  bool shield = true;
  InMenu([&] {
    shield = sim::Control(Ctl::mPopProtoDaytime).shield;
    sim::UserClick(Ctl::mPopProtoDaytime);
  });
  EXPECT_FALSE(shield);
  EXPECT_TRUE(sim::ElevatedStarts().empty());
  EXPECT_EQ(Written(1).back().type, Type::SetProtocol);
  EXPECT_EQ(Written(1).back().value, 0);
}

TEST_F(ServiceClient, ItemsSetByPolicyAreGreyedAndSaySo) {
  const struct {
    std::uint8_t bit;
    Ctl caption;
    std::vector<Ctl> greyed;
  } cases[] = {
      {pipe::kPolicyPeriod, Ctl::mPopEvery, {Ctl::mPopEvery0, Ctl::mPopEvery3, Ctl::mPopEvery12}},
      {pipe::kPolicyProtocol, Ctl::mPopProtocol, {Ctl::mPopProtoDaytime, Ctl::mPopProtoNtp, Ctl::mPopProtoNts}},
      {pipe::kPolicySyncAtStart, Ctl::mPopSyncAtStart, {Ctl::mPopSyncAtStart}},
      {pipe::kPolicyNotices, Ctl::mPopNotices, {Ctl::mPopNotices}},
  };
  const Ctl all[] = {Ctl::mPopEvery, Ctl::mPopProtocol, Ctl::mPopSyncAtStart, Ctl::mPopNotices};
  for (const auto& c : cases) {
    SetUp();
    state.policy = c.bit;
    sim::SetPipeServer(sim::PipeServer::Service);
    Start();
    std::map<Ctl, std::string> captions;
    std::map<Ctl, bool> enabled;
    bool periodMarked = false;
    InMenu([&] {
      for (Ctl item : all) captions[item] = Text(item);
      for (Ctl item : c.greyed) enabled[item] = sim::Control(item).enabled;
      periodMarked = sim::Control(Ctl::mPopEvery3).checked;
      for (Ctl item : c.greyed) sim::UserClick(item);
    });
    for (Ctl item : all)
      EXPECT_EQ(captions[item], std::string(Def(item).caption) + (item == c.caption ? ": Set by your organisation" : ""));
    for (Ctl item : c.greyed) EXPECT_FALSE(enabled[item]) << Def(item).name;
    EXPECT_TRUE(periodMarked);  // the value in force still shows
    EXPECT_EQ(sim::ServiceWritten().size(), 1u);  // the Hello alone
  }
  // Without the service, the program's own items again.
  sim::ServiceBreaks();
  InMenu([] {});
  EXPECT_EQ(Text(Ctl::mPopNotices), Def(Ctl::mPopNotices).caption);
  EXPECT_TRUE(sim::Control(Ctl::mPopNotices).enabled);
}

TEST_F(ServiceClient, TheServiceGoneMidRunIsSaidAndTakenUpWhenItIsBack) {
  sim::SettingPut("HowOften", "Value", "2");
  sim::SetServiceInstalled(true);
  sim::SetPipeServer(sim::PipeServer::Service);
  Start();
  sim::ServicePush(Said(StepOf(pipe::StepKind::Busy, 0, true)));
  sim::ServicePush(Said(StepOf(pipe::StepKind::Lamp, 1, true)));
  sim::ServicePush(Said(StepOf(pipe::StepKind::Status, 0, false, "Synchronizing; please wait...")));
  sim::ServiceBreaks();
  EXPECT_FALSE(ServiceConnected());
  EXPECT_EQ(Text(Ctl::Label1), kServiceStoppedText);
  EXPECT_EQ(sim::Control(Ctl::Shape1).fill, plat::SysColor::ButtonFace);
  EXPECT_TRUE(sim::Control(Ctl::Command1).enabled);
  EXPECT_FALSE(sim::Control(Ctl::Command2).enabled);
  EXPECT_NE(std::string(TrayData.szTip).find(kServiceStoppedText), std::string::npos);
  // On its own meanwhile: its period runs again, and it looks for the service.
  std::uint32_t look = 0;
  bool period = false;
  for (const sim::Timer& t : sim::LiveTimers()) {
    if (t.intervalMs == kServiceLookMs) look = t.id;
    if (t.intervalMs == 2u * 3600 * 1000) period = true;
  }
  ASSERT_NE(look, 0u);
  EXPECT_TRUE(period);
  sim::FireTimer(look);  // not back yet
  EXPECT_FALSE(ServiceConnected());

  state.status = "Successful synchronization!";
  sim::SetPipeServer(sim::PipeServer::Service);
  const std::size_t before = sim::ServiceWritten().size();
  sim::FireTimer(look);
  sim::DeliverServiceMessages();
  EXPECT_TRUE(ServiceConnected());
  ASSERT_FALSE(Written(before).empty());
  EXPECT_EQ(Written(before)[0].type, Type::Hello);
  EXPECT_EQ(Text(Ctl::Label1), "Successful synchronization!");
  for (const sim::Timer& t : sim::LiveTimers()) EXPECT_NE(t.intervalMs, kServiceLookMs);
  EXPECT_TRUE(sim::ConnectedHosts().empty());
}

TEST_F(ServiceClient, AServiceThatSaysWhatNoServiceSaysIsDropped) {
  sim::SetPipeServer(sim::PipeServer::Service);
  Start();
  const Bytes cases[] = {
      {0x82, 0x00, 0x09, 0x00, 0x01},                       // a step shorter than its header says
      {0x84, 0x00, 0x05, 0x00, 0x02, 0x05, 0x00, 0x01, 0x00},  // a batch that lacks its second step
      [] {  // a batch with a lamp no window has, after a good step
        Bytes b = pipe::EncodeBatch({StepOf(pipe::StepKind::Busy, 0, true), StepOf(pipe::StepKind::Lamp, 1, true)});
        b[10] = 8;
        return b;
      }(),
      Bytes(pipe::kMaxMessageBytes + 1, 0x84),               // longer than any message
      pipe::Encode(pipe::Command{Type::SyncNow, 0, 0}),     // a client's command
  };
  for (const Bytes& b : cases) {
    sim::SetPipeServer(sim::PipeServer::Service);
    ConnectToService();
    sim::DeliverServiceMessages();
    ASSERT_TRUE(ServiceConnected());
    sim::ServicePush(b);
    EXPECT_FALSE(ServiceConnected());
    EXPECT_FALSE(sim::ServicePipeOpen());
  }
}

TEST_F(ServiceClient, RestartAsAdministratorOnlyWithoutServiceAndWithoutTheRight) {
  struct Case {
    bool service, right, elevated, offered;
  };
  const Case cases[] = {{false, false, false, true}, {false, true, false, false}, {true, false, false, false},
                        {false, false, true, false}, {true, true, false, false}};
  for (const Case& c : cases) {
    SetUp();
    if (c.service) sim::SetPipeServer(sim::PipeServer::Service);
    sim::SetClockRight(c.right);
    sim::SetElevated(c.elevated);
    Start();
    bool shown = !c.offered, shield = false;
    InMenu([&] {
      shown = sim::Control(Ctl::mPopRestartAdmin).shown;
      shield = sim::Control(Ctl::mPopRestartAdmin).shield;
      sim::UserClick(Ctl::mPopRestartAdmin);
    });
    EXPECT_EQ(shown, c.offered) << c.service << c.right << c.elevated;
    if (c.offered) EXPECT_TRUE(shield);
    EXPECT_EQ(sim::ElevatedStarts().size(), c.offered ? 1u : 0u);
    // Started: this copy closes as Exit closes it, and the new one takes over.
    EXPECT_EQ(sim::Form().closed, c.offered);
  }
}

TEST_F(ServiceClient, TheRightsNoticeSaysHowAndItsClickRestarts) {
  // A copy whose token seemed to hold the right, refused by the clock.
  sim::SetClockAnswer(plat::SetClockResult::NoPrivilege);
  Start();
  bool shownBefore = true;
  InMenu([&] { shownBefore = sim::Control(Ctl::mPopRestartAdmin).shown; });
  EXPECT_FALSE(shownBefore);
  sim::UserClick(Ctl::Command1);
  ASSERT_EQ(Text(Ctl::Label1), kNoRightsStatus);
  ASSERT_EQ(sim::Balloons().size(), 1u);
  EXPECT_EQ(sim::Balloons()[0].text,
            "Click here to restart Zavavizu as administrator, or choose 'Restart as administrator' in this menu.");
  EXPECT_EQ(sim::Balloons()[0].text.find("Start when I sign in"), std::string::npos);
  sim::SetElevatedAnswer(plat::ElevatedStart::Declined);
  sim::TrayEvent(0x405);  // the balloon clicked
  ASSERT_EQ(sim::ElevatedStarts().size(), 1u);
  EXPECT_EQ(sim::ElevatedStarts()[0], kRestartedSwitch);
  EXPECT_FALSE(sim::Form().closed);  // declined: this copy goes on
  sim::SetElevatedAnswer(plat::ElevatedStart::Started);
  sim::TrayEvent(0x405);
  EXPECT_TRUE(sim::Form().closed);
  EXPECT_EQ(Stored("Data", "Status"), kNoRightsStatus);  // stored as it closed
}

TEST_F(ServiceClient, TheElevatedCopySendsTheOneChangeAndAnswersWithTheServicesWord) {
  struct Case {
    sim::PipeServer server;
    pipe::ResultCode answer;
    int protocol;
    int exitCode;
  };
  const Case cases[] = {{sim::PipeServer::Service, pipe::ResultCode::Ok, 0, 0},
                        {sim::PipeServer::Service, pipe::ResultCode::NeedsAdmin, 1, 1},
                        {sim::PipeServer::Service, pipe::ResultCode::ByPolicy, 0, 2},
                        {sim::PipeServer::Impostor, pipe::ResultCode::Ok, 0, kHelperNoService},
                        {sim::PipeServer::None, pipe::ResultCode::Ok, 0, kHelperNoService},
                        {sim::PipeServer::Service, pipe::ResultCode::Ok, 3, kHelperBadArgument}};
  for (const Case& c : cases) {
    SetUp();
    answer = c.answer;
    sim::SetPipeServer(c.server);
    EXPECT_EQ(SendProtocolAsAdministrator(c.protocol), c.exitCode);
    EXPECT_FALSE(sim::ServicePipeOpen());
    if (c.exitCode < kHelperNoService) {
      ASSERT_EQ(Written().size(), 2u);
      EXPECT_EQ(Written()[0].type, Type::Hello);
      EXPECT_EQ(Written()[1].type, Type::SetProtocol);
      EXPECT_EQ(Written()[1].value, c.protocol);
    } else {
      EXPECT_TRUE(sim::ServiceWritten().empty());
    }
  }
  // A service that never answers the change.
  SetUp();
  sim::SetServiceResponder(nullptr);
  sim::SetPipeServer(sim::PipeServer::Service);
  EXPECT_EQ(SendProtocolAsAdministrator(0), kHelperNoAnswer);
}

}  // namespace
}  // namespace zv::test
