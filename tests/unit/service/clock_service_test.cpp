// The clock service against the sim: its runs and their schedule, every
// command of the pipe, the weakening rule by the client's token, and
// clients that break the rules or go away.
#include <algorithm>

#include "platform/settings_store.h"
#include "platform/wait.h"
#include "service_world.h"
#include "sync/sync_run.h"

namespace zv::test {
namespace {

using Lines = std::vector<std::string>;
constexpr std::uint32_t kHourMs = 3600000;
constexpr int kOk = 0, kNeedsAdmin = 1, kByPolicy = 2, kBadValue = 3;

bool Contains(const Lines& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The steps of a daytime run that set the clock, in the order a client must
// see them.
const Lines kSuccessSteps = {"Picture 1", "Status Synchronizing; please wait...", "Busy on",
                             "Lamp 1 on", "Lamp 2 on", "Lamp 3 on", "Lamp 4 on", "Lamp 5 on",
                             "Lamp 6 on", "Busy off", "Status Successful synchronization!"};

// `expected` appear in `lines` in this order (others may come between).
::testing::AssertionResult InOrder(const Lines& lines, const Lines& expected) {
  auto at = lines.begin();
  for (const std::string& e : expected) {
    at = std::find(at, lines.end(), e);
    if (at == lines.end()) {
      std::string all;
      for (const auto& l : lines) all += "\n  " + l;
      return ::testing::AssertionFailure() << "missing in order: " << e << "; got:" << all;
    }
    ++at;
  }
  return ::testing::AssertionSuccess();
}

class ClockService : public ServiceWorld {};

TEST_F(ClockService, StartsWithARunAndThePeriodFromItsOwnKey) {
  sim::SettingPut("HowOften", "Value", "3");
  ServeCurrentTime();
  service::Start();
  EXPECT_EQ(PeriodMs(), 3 * kHourMs);
  // Nothing stored for the start-up run: the service sets the clock as it starts.
  const std::uint32_t startUp = OtherTimer(kStartUpRunDelayMs);
  ASSERT_NE(startUp, 0u);
  Connect(1);
  sim::FireTimer(startUp);
  EXPECT_EQ(sim::SetClockCalls().size(), 1u);
  EXPECT_TRUE(InOrder(Steps(1), kSuccessSteps));
  // The last lamp lights at the end and all go out again.
  EXPECT_TRUE(InOrder(Steps(1), {"Picture 0", "Lamp 7 on", "Lamp 1 off", "Lamp 7 off"}));
}

TEST_F(ClockService, NoRunAtStartWhenItsKeySaysSo) {
  sim::SettingPut("Options", "SyncAtStart", "0");
  service::Start();
  EXPECT_EQ(OtherTimer(kStartUpRunDelayMs), 0u);
}

TEST_F(ClockService, HelloGetsTheStateAsStored) {
  sim::SettingPut("HowOften", "Value", "5");
  sim::SettingPut("Options", "Protocol", "1");
  sim::SettingPut("Options", "SyncAtStart", "0");
  sim::SettingPut("Options", "Notices", "0");
  sim::SettingPut("Data", "Status", "Cannot find host!");
  sim::SettingPut("Data", "Before", "earlier");
  service::Start();
  Connect(7);
  const auto s = LastState(7);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->version, pipe::kVersion);
  EXPECT_EQ(s->periodHours, 5);
  EXPECT_EQ(s->protocol, 1);
  EXPECT_FALSE(s->syncAtStart);
  EXPECT_FALSE(s->notices);
  EXPECT_FALSE(s->busy);
  EXPECT_EQ(s->policy, 0);
  EXPECT_EQ(s->status, "Cannot find host!");
  EXPECT_EQ(s->before, "earlier");
  EXPECT_EQ(s->lastServer, "");  // no run yet, so no server to name
}

// The list's first choice has gone: its run fails, and the retry asks the
// other server, which answers. What clients are told names each run's own.
TEST_F(ClockService, TheStateAndEachRunNameTheServerItAsked) {
  sim::SettingPut("Options", "SyncAtStart", "0");
  sim::SetServer(kServerHosts[1], TrueServer());
  service::Start();
  Connect(1);
  Send(1, pipe::Type::SyncNow);
  ASSERT_TRUE(Contains(Steps(1), "Status Cannot find host!"));
  Connect(2);
  ASSERT_TRUE(LastState(2));
  EXPECT_EQ(LastState(2)->lastServer, kServerHosts[0]);
  const std::uint32_t retry = OtherTimer();
  ASSERT_NE(retry, 0u);
  sim::FireTimer(retry);
  ASSERT_EQ(sim::SetClockCalls().size(), 1u);
  const std::string first = std::string("Server ") + kServerHosts[0], second = std::string("Server ") + kServerHosts[1];
  // Each run says whom it asks before it says anything else.
  const std::string underWay = "Status Synchronizing; please wait...";
  EXPECT_TRUE(InOrder(Steps(1), {first, underWay, "Busy on", "Status Cannot find host!", second, underWay,
                                 "Busy on", "Status Successful synchronization!"}));
  EXPECT_TRUE(Contains(Steps(2), second));
  Connect(3);
  ASSERT_TRUE(LastState(3));
  EXPECT_EQ(LastState(3)->lastServer, kServerHosts[1]);
}

TEST_F(ClockService, EveryClientSeesEachStepOfARunOneOfThemAskedFor) {
  sim::SettingPut("Options", "SyncAtStart", "0");
  ServeCurrentTime();
  service::Start();
  Connect(1);
  Connect(2);
  Send(1, pipe::Type::SyncNow);
  EXPECT_EQ(sim::SetClockCalls().size(), 1u);
  EXPECT_EQ(Results(1), std::vector<int>{kOk});
  EXPECT_TRUE(Results(2).empty());
  EXPECT_TRUE(InOrder(Steps(1), kSuccessSteps));
  EXPECT_EQ(Steps(1), Steps(2));
  // The before and after texts come with the outcome.
  const Lines steps = Steps(2);
  EXPECT_EQ(std::count_if(steps.begin(), steps.end(),
                          [](const std::string& l) { return l.rfind("After ", 0) == 0; }),
            1);
}

TEST_F(ClockService, ARequestDuringARunJoinsIt) {
  sim::SettingPut("Options", "SyncAtStart", "0");
  ServeCurrentTime();
  service::Start();
  Connect(1);
  Connect(2);
  sim::AtYield(3, [] {
    Send(2, pipe::Type::SyncNow);
    Send(1, pipe::Type::SyncNow);
  });
  Send(1, pipe::Type::SyncNow);
  EXPECT_EQ(sim::SetClockCalls().size(), 1u);
  EXPECT_EQ(sim::ConnectedHosts().size(), 1u);
  EXPECT_EQ(Results(2), std::vector<int>{kOk});
  EXPECT_TRUE(InOrder(Steps(2), {"Lamp 6 on", "Status Successful synchronization!"}));
}

TEST_F(ClockService, StopEndsTheRunUnderWay) {
  sim::SettingPut("Options", "SyncAtStart", "0");
  ServeCurrentTime();
  service::Start();
  Connect(1);
  Connect(2);
  sim::AtYield(4, [] { Send(2, pipe::Type::Stop); });
  Send(1, pipe::Type::SyncNow);
  EXPECT_TRUE(sim::SetClockCalls().empty());
  EXPECT_TRUE(InOrder(Steps(1), {"Busy on", "Status Synchronization aborted.", "Busy off"}));
  // A stopped run tells no notice.
  EXPECT_FALSE(Contains(Steps(1), "Notice Synchronization aborted."));
}

TEST_F(ClockService, AClientThatGoesAwayMidRunLeavesTheRunAndTheOthersAlone) {
  sim::SettingPut("Options", "SyncAtStart", "0");
  ServeCurrentTime();
  service::Start();
  Connect(1);
  Connect(2);
  Connect(3);
  std::size_t seenBy1 = 0;
  sim::AtYield(3, [&] {
    // One is seen to go; another's pipe breaks unseen and fails the next write.
    seenBy1 = sim::Client(1).received.size();
    sim::Client(1).gone = true;
    service::ClientGone(1);
    sim::Client(3).gone = true;
  });
  Send(2, pipe::Type::SyncNow);
  EXPECT_EQ(sim::SetClockCalls().size(), 1u);
  EXPECT_TRUE(InOrder(Steps(2), kSuccessSteps));
  EXPECT_EQ(sim::Client(1).received.size(), seenBy1);
  EXPECT_TRUE(sim::Client(3).dropped);
  EXPECT_FALSE(sim::Client(2).dropped);
  EXPECT_EQ(service::ClientCount(), 1u);
}

// Each case is what one client sends; it alone is closed, the other goes on.
TEST_F(ClockService, ABrokenMessageClosesThatClientAlone) {
  const std::vector<std::uint8_t> hello = pipe::Encode(pipe::Command{pipe::Type::Hello, pipe::kVersion, 0});
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    bool greetFirst;
  };
  const Case cases[] = {
      {"truncated", {0x04, 0x00, 0x01}, true},
      {"length past the bytes", {0x04, 0x00, 0x02, 0x00, 0x01}, true},
      {"oversized", std::vector<std::uint8_t>(pipe::kMaxMessageBytes + 1, 0x02), true},
      {"unknown type", {0x09, 0x00, 0x00, 0x00}, true},
      {"a service's record", pipe::Encode(pipe::Result{pipe::Type::Stop, pipe::ResultCode::Ok}), true},
      {"a batch of steps",
       pipe::EncodeBatch({{pipe::StepKind::Busy, 0, true, ""}, {pipe::StepKind::Lamp, 1, true, ""}}), true},
      {"a switch that is not 0/1", {0x05, 0x00, 0x01, 0x00, 0x07}, true},
      {"a command before Hello", pipe::Encode(pipe::Command{pipe::Type::SyncNow, 0, 0}), false},
  };
  for (const Case& c : cases) {
    ResetServiceWorld();
    sim::SettingPut("Options", "SyncAtStart", "0");
    ServeCurrentTime();
    service::Start();
    Connect(1);
    service::ClientConnected(2);
    if (c.greetFirst) service::ClientMessage(2, hello.data(), hello.size());
    const std::size_t before = sim::Client(2).received.size();
    service::ClientMessage(2, c.bytes.data(), c.bytes.size());
    EXPECT_TRUE(sim::Client(2).dropped) << c.what;
    EXPECT_FALSE(sim::Client(1).dropped) << c.what;
    Send(1, pipe::Type::SyncNow);
    EXPECT_EQ(sim::SetClockCalls().size(), 1u) << c.what;
    EXPECT_EQ(sim::Client(2).received.size(), before) << c.what;
    EXPECT_EQ(service::ClientCount(), 1u) << c.what;
  }
}

TEST_F(ClockService, SettingsAreStoredInItsKeyAndEveryClientHearsOfThem) {
  service::Start();
  Connect(1);
  Connect(2);
  Send(1, pipe::Type::SetPeriod, 6);
  EXPECT_EQ(Stored("HowOften", "Value"), "6");
  EXPECT_EQ(PeriodMs(), 6 * kHourMs);
  Send(1, pipe::Type::SetPeriod, 0);
  EXPECT_EQ(Stored("HowOften", "Value"), "0");
  EXPECT_EQ(PeriodMs(), 0u);
  Send(1, pipe::Type::SetSyncAtStart, 0);
  EXPECT_EQ(Stored("Options", "SyncAtStart"), "0");
  EXPECT_FALSE(SyncAtStartOption);
  Send(1, pipe::Type::SetNotices, 0);
  EXPECT_EQ(Stored("Options", "Notices"), "0");
  EXPECT_FALSE(service::NoticesOn);
  Send(1, pipe::Type::SetProtocol, 2);
  EXPECT_EQ(Stored("Options", "Protocol"), "2");
  EXPECT_EQ(ChosenProtocol, Protocol::Nts);
  EXPECT_EQ(Results(1), (std::vector<int>{kOk, kOk, kOk, kOk, kOk}));
  const auto s = LastState(2);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->periodHours, 0);
  EXPECT_FALSE(s->syncAtStart);
  EXPECT_FALSE(s->notices);
  EXPECT_EQ(s->protocol, 2);
}

TEST_F(ClockService, ValuesOutOfRangeAreRefusedAndNothingStored) {
  service::Start();
  Connect(1);
  Send(1, pipe::Type::SetPeriod, 13);
  Send(1, pipe::Type::SetPeriod, 255);
  Send(1, pipe::Type::SetProtocol, 3);
  EXPECT_EQ(Results(1), (std::vector<int>{kBadValue, kBadValue, kBadValue}));
  EXPECT_EQ(Stored("HowOften", "Value"), "<none>");
  EXPECT_EQ(Stored("Options", "Protocol"), "<none>");
  EXPECT_EQ(PeriodMs(), 1 * kHourMs);
}

// The list's choice is the protocol's own, under the key its runs read; any
// client may make it, within the protocol's list, and every client hears of it.
TEST_F(ClockService, TheServerChoiceIsCheckedStoredAndAskedFirst) {
  struct Case {
    const char* protocol;
    const char* key;       // the choice of this protocol's list
    const char* otherKey;  // the other list's, left alone
    std::uint8_t entries;
    const char* const* hosts;
  };
  for (const Case& c : {Case{"0", "ServerSetting", "NtsServer", kServerCount, kServerHosts},
                        Case{"2", "NtsServer", "ServerSetting", kNtsServerCount, kNtsServers}}) {
    ResetServiceWorld();
    sim::SettingPut("Options", "SyncAtStart", "0");
    sim::SettingPut("Options", "Protocol", c.protocol);
    ServeCurrentTime();
    if (c.hosts == kNtsServers) sim::QueueNtsAnswer(c.hosts[c.entries - 1], {});
    service::Start();
    Connect(1);
    Connect(2);
    Send(1, pipe::Type::SetServer, c.entries);
    Send(1, pipe::Type::SetServer, 255);
    EXPECT_EQ(Stored("Servers", c.key), "<none>") << c.protocol;
    Send(1, pipe::Type::SetServer, static_cast<std::uint8_t>(c.entries - 1));
    EXPECT_EQ(Results(1), (std::vector<int>{kBadValue, kBadValue, kOk})) << c.protocol;
    EXPECT_EQ(Stored("Servers", c.key), std::to_string(c.entries - 1)) << c.protocol;
    EXPECT_EQ(Stored("Servers", c.otherKey), "<none>") << c.protocol;
    ASSERT_TRUE(LastState(2)) << c.protocol;
    EXPECT_EQ(LastState(2)->serverIndex, c.entries - 1) << c.protocol;
    Send(2, pipe::Type::SyncNow);
    EXPECT_TRUE(Contains(Steps(2), std::string("Server ") + c.hosts[c.entries - 1])) << c.protocol;
    EXPECT_EQ(sim::SetClockCalls().size(), 1u) << c.protocol;
  }
}

// At start the choice comes from the protocol's own key; a change of
// protocol brings that protocol's choice.
TEST_F(ClockService, EachProtocolStartsFromItsOwnStoredChoice) {
  sim::SettingPut("Options", "SyncAtStart", "0");
  sim::SettingPut("Options", "Protocol", "2");
  sim::SettingPut("Servers", "ServerSetting", "1");
  sim::SettingPut("Servers", "NtsServer", "2");
  sim::QueueNtsAnswer(kNtsServers[2], {});
  service::Start();
  Connect(1);
  ASSERT_TRUE(LastState(1));
  EXPECT_EQ(LastState(1)->serverIndex, 2);
  Send(1, pipe::Type::SyncNow);
  EXPECT_TRUE(Contains(Steps(1), std::string("Server ") + kNtsServers[2]));
  sim::Client(1).elevatedAdmin = true;
  Send(1, pipe::Type::SetProtocol, 1);
  ASSERT_TRUE(LastState(1));
  EXPECT_EQ(LastState(1)->serverIndex, 1);
}

// A weaker check only from an elevated administrator's client; a stronger
// one from anyone.
TEST_F(ClockService, WeakeningTheCheckNeedsAnElevatedAdministrator) {
  struct Case {
    Protocol from, to;
    bool admin;
    int code;
  };
  const Case cases[] = {
      {Protocol::Nts, Protocol::Ntp, false, kNeedsAdmin},
      {Protocol::Nts, Protocol::Daytime, false, kNeedsAdmin},
      {Protocol::Ntp, Protocol::Daytime, false, kNeedsAdmin},
      {Protocol::Nts, Protocol::Ntp, true, kOk},
      {Protocol::Ntp, Protocol::Daytime, true, kOk},
      {Protocol::Daytime, Protocol::Nts, false, kOk},
      {Protocol::Daytime, Protocol::Ntp, false, kOk},
      {Protocol::Ntp, Protocol::Nts, false, kOk},
      {Protocol::Nts, Protocol::Nts, false, kOk},
  };
  for (const Case& c : cases) {
    ResetServiceWorld();
    sim::SettingPut("Options", "Protocol", ProtocolText(c.from));
    service::Start();
    sim::Client(1).elevatedAdmin = c.admin;
    Connect(1);
    Send(1, pipe::Type::SetProtocol, static_cast<std::uint8_t>(c.to));
    const std::string what = std::string(ProtocolText(c.from)) + "->" + ProtocolText(c.to) + (c.admin ? " admin" : "");
    EXPECT_EQ(Results(1), std::vector<int>{c.code}) << what;
    const Protocol now = c.code == kOk ? c.to : c.from;
    EXPECT_EQ(ChosenProtocol, now) << what;
    EXPECT_EQ(Stored("Options", "Protocol"), c.code == kOk ? ProtocolText(c.to) : ProtocolText(c.from)) << what;
  }
}

// The token asked about is the sender's, not any connected client's.
TEST_F(ClockService, TheWeakeningRuleAsksAboutTheClientThatSentIt) {
  sim::SettingPut("Options", "Protocol", "2");
  service::Start();
  sim::Client(2).elevatedAdmin = true;
  Connect(1);
  Connect(2);
  Send(1, pipe::Type::SetProtocol, 0);
  EXPECT_EQ(Results(1), std::vector<int>{kNeedsAdmin});
  EXPECT_EQ(ChosenProtocol, Protocol::Nts);
  Send(2, pipe::Type::SetProtocol, 1);
  EXPECT_EQ(Results(2), std::vector<int>{kOk});
  EXPECT_EQ(ChosenProtocol, Protocol::Ntp);
}

// The steps that arise until the loop next waits reach each client as one
// message, before whatever it is told next; a run's whole is still every
// step in order.
TEST_F(ClockService, TheStepsUntilTheLoopWaitsGoAsOneMessage) {
  sim::SettingPut("Options", "SyncAtStart", "0");
  service::Start();
  Connect(1);
  Connect(2);
  const std::size_t before = sim::Client(1).received.size();
  service::Push({pipe::StepKind::Busy, 0, true, ""});
  service::Push({pipe::StepKind::Lamp, 2, true, ""});
  service::Push({pipe::StepKind::Status, 0, false, "now"});
  plat::Yield();  // a pass of the loop that does not wait
  EXPECT_EQ(sim::Client(1).received.size(), before) << "sent before the loop waited";
  plat::WaitLive(1, nullptr);
  ASSERT_EQ(sim::Client(1).received.size(), before + 1);
  pipe::Message m;
  const auto& bytes = sim::Client(1).received.back();
  ASSERT_EQ(pipe::Decode(bytes.data(), bytes.size(), m), pipe::DecodeError::None);
  EXPECT_EQ(m.type, pipe::Type::Batch);
  EXPECT_EQ(Steps(2), (Lines{"Busy on", "Lamp 2 on", "Status now"}));
  // A lone step, then an answer in the same turn: the step comes first.
  service::Push({pipe::StepKind::Lamp, 3, true, ""});
  Send(1, pipe::Type::SetPeriod, 4);
  const std::vector<pipe::Message> got = Received(1);
  ASSERT_GE(got.size(), 3u);
  const pipe::Message& step = got[got.size() - 3];
  EXPECT_EQ(step.type, pipe::Type::Step);
  EXPECT_EQ(step.step.number, 3);
  EXPECT_EQ(got[got.size() - 2].type, pipe::Type::Result);
  EXPECT_EQ(got.back().type, pipe::Type::State);
  EXPECT_EQ(Steps(2).back(), "Lamp 3 on");
}

// A client that has not said Hello hears nothing, not even a run's steps.
TEST_F(ClockService, OnlyGreetedClientsAreSentSteps) {
  sim::SettingPut("Options", "SyncAtStart", "0");
  ServeCurrentTime();
  service::Start();
  service::ClientConnected(5);
  Connect(6);
  Send(6, pipe::Type::SyncNow);
  EXPECT_EQ(sim::SetClockCalls().size(), 1u);
  EXPECT_TRUE(InOrder(Steps(6), kSuccessSteps));
  EXPECT_TRUE(sim::Client(5).received.empty());
  EXPECT_FALSE(sim::Client(5).dropped);
}

// Policy wins where it is present and in range; out of range it is as if absent.
TEST_F(ClockService, MachinePolicyOverridesItsKey) {
  sim::SettingPut("HowOften", "Value", "3");
  sim::SettingPut("Options", "Protocol", "2");
  sim::SettingPut("Options", "SyncAtStart", "1");
  sim::SettingPut("Options", "Notices", "1");
  sim::SetPolicy("Period", 8);
  sim::SetPolicy("Protocol", 0);
  sim::SetPolicy("SyncAtStart", 0);
  sim::SetPolicy("Notices", 7);  // out of range: the key's stands
  service::Start();
  EXPECT_EQ(PeriodMs(), 8 * kHourMs);
  EXPECT_EQ(ChosenProtocol, Protocol::Daytime);
  EXPECT_FALSE(SyncAtStartOption);
  EXPECT_EQ(OtherTimer(kStartUpRunDelayMs), 0u);
  EXPECT_TRUE(service::NoticesOn);
  sim::Client(1).elevatedAdmin = true;
  Connect(1);
  const auto s = LastState(1);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->policy, pipe::kPolicyPeriod | pipe::kPolicyProtocol | pipe::kPolicySyncAtStart);
  // What policy holds no client changes, not even an administrator's.
  Send(1, pipe::Type::SetPeriod, 2);
  Send(1, pipe::Type::SetProtocol, 2);
  Send(1, pipe::Type::SetSyncAtStart, 1);
  Send(1, pipe::Type::SetNotices, 0);
  EXPECT_EQ(Results(1), (std::vector<int>{kByPolicy, kByPolicy, kByPolicy, kOk}));
  EXPECT_EQ(Stored("HowOften", "Value"), "3");
  EXPECT_EQ(PeriodMs(), 8 * kHourMs);
  EXPECT_EQ(ChosenProtocol, Protocol::Daytime);
}

TEST_F(ClockService, PolicyValuesAtTheirEdges) {
  struct Case {
    std::uint32_t value;
    std::uint32_t periodMs;
  };
  const Case cases[] = {{0, 0}, {12, 12 * kHourMs}, {13, 3 * kHourMs}, {0xFFFFFFFFu, 3 * kHourMs},
                        {0x8000000Cu, 3 * kHourMs}};
  for (const Case& c : cases) {
    ResetServiceWorld();
    sim::SettingPut("HowOften", "Value", "3");
    sim::SetPolicy("Period", c.value);
    service::Start();
    EXPECT_EQ(PeriodMs(), c.periodMs) << c.value;
  }
}

// The key's texts are read by the tray's rules: a number out of range or
// garbage falls back, never wraps.
TEST_F(ClockService, StoredPeriodAtItsEdgesAndAtGarbage) {
  struct Case {
    const char* text;
    std::uint32_t periodMs;
  };
  const Case cases[] = {{"0", 0},          {"12", 12 * kHourMs},   {"13", kHourMs},
                        {"-1", kHourMs},   {"4294967302", kHourMs}, {"1e300", kHourMs},
                        {"garbage", kHourMs}, {"", kHourMs},        {"11.6", 12 * kHourMs}};
  for (const Case& c : cases) {
    ResetServiceWorld();
    sim::SettingPut("HowOften", "Value", c.text);
    service::Start();
    EXPECT_EQ(PeriodMs(), c.periodMs) << c.text;
  }
}

TEST_F(ClockService, AResumeBringsARun) {
  sim::SettingPut("Options", "SyncAtStart", "0");
  ServeCurrentTime();
  service::Start();
  Connect(1);
  Form1::Form_Resume();  // the platform's power event
  const std::uint32_t resume = OtherTimer(kResumeRunDelayMs);
  ASSERT_NE(resume, 0u);
  sim::FireTimer(resume);
  EXPECT_EQ(sim::SetClockCalls().size(), 1u);
  EXPECT_TRUE(InOrder(Steps(1), kSuccessSteps));
}

TEST_F(ClockService, AFailureRetriesAndTheNetworkComingUpBringsTheRetryForward) {
  service::Start();  // no server answers
  Connect(1);
  sim::FireTimer(OtherTimer(kStartUpRunDelayMs));
  EXPECT_TRUE(Contains(Steps(1), "Status Cannot find host!"));
  EXPECT_TRUE(Contains(Steps(1), "Notice Cannot find host!"));
  ASSERT_GE(RetryDueMs(), 0);
  ServeCurrentTime();
  Form1::Form_NetworkChanged();
  const std::uint32_t settle = OtherTimer(kNetworkSettleMs);
  ASSERT_NE(settle, 0u);
  sim::FireTimer(settle);
  EXPECT_EQ(sim::SetClockCalls().size(), 1u);
  EXPECT_TRUE(Contains(Steps(1), "Status Successful synchronization!"));
}

TEST_F(ClockService, NoNoticeWhenTheyAreOff) {
  sim::SettingPut("Options", "Notices", "0");
  service::Start();
  Connect(1);
  sim::FireTimer(OtherTimer(kStartUpRunDelayMs));
  EXPECT_TRUE(Contains(Steps(1), "Status Cannot find host!"));
  EXPECT_FALSE(Contains(Steps(1), "Notice Cannot find host!"));
}

// Two runs asked back to back wait for NIST's 4 s between two queries to
// one server.
TEST_F(ClockService, TwoRunsInARowKeepTheServersTurn) {
  sim::SettingPut("Options", "SyncAtStart", "0");
  ServeCurrentTime();
  service::Start();
  Connect(1);
  Connect(2);
  Send(1, pipe::Type::SyncNow);
  Send(2, pipe::Type::SyncNow);
  ASSERT_EQ(sim::SetClockCalls().size(), 2u);
  const auto& waits = sim::LiveWaitStarts();
  ASSERT_FALSE(waits.empty());
  EXPECT_GE(sim::MonotonicNow(), 4000);
}

TEST_F(ClockService, NtsRunThroughTheService) {
  sim::SettingPut("Options", "SyncAtStart", "0");
  sim::SettingPut("Options", "Protocol", "2");
  sim::QueueNtsAnswer(kNtsServers[0], {});
  service::Start();
  Connect(1);
  Send(1, pipe::Type::SyncNow);
  EXPECT_EQ(sim::NtsAsks().size(), 1u);
  EXPECT_EQ(sim::SetClockCalls().size(), 1u);
  EXPECT_TRUE(InOrder(Steps(1), {"Busy on", "Busy off", "Status Successful synchronization!"}));
}

TEST_F(ClockService, StoppingKeepsTheTextsAndEndsTheRunUnderWay) {
  sim::SettingPut("Options", "SyncAtStart", "0");
  ServeCurrentTime();
  service::Start();
  Connect(1);
  sim::AtYield(4, [] { service::Stop(); });
  Send(1, pipe::Type::SyncNow);
  EXPECT_TRUE(sim::SetClockCalls().empty());
  EXPECT_EQ(Stored("Data", "Status"), "Synchronization aborted.");
  EXPECT_TRUE(sim::LiveTimers().empty());
}

}  // namespace
}  // namespace zv::test
