// A fresh simulated world for the clock service: its form reporting to the
// service as the service's platform does, and clients that speak the pipe's
// records.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "schedule/sync_schedule.h"
#include "pipe/messages.h"
#include "service/clock_service.h"
#include "service/service_options.h"
#include "../test_world.h"  // the servers of the tests; its ResetWorld is the tray's

namespace zv::test {

inline void ResetServiceWorld() {
  sim::Reset();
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
  ResetQuerySpacing();
  EarliestServerDay = {2023, 1, 1, 0, 0, 0};
  LastOffset100ns = 0;
  LastAccuracyMs = -1;
  LastSetAuthenticated = false;
  NtsClockTrusted = false;
  ChosenProtocol = Protocol::Daytime;
  ResetServerRefusals();
  ResetAutomaticRuns();
  ResetRegularSchedule();
  service::ResetService();
  // What the service's window-less form does with every change.
  sim::OnControlChange([](Ctl c) {
    const sim::ControlState& s = sim::Control(c);
    service::TextShown(c, s.text);
    service::ButtonEnabled(c, s.enabled);
    service::LampFilled(c, s.fill == plat::SysColor::Highlight);
  });
  // The service's loop sends the run's steps so far before it waits.
  sim::OnLoopTurn([] { service::SendSteps(); });
}

class ServiceWorld : public ::testing::Test {
 protected:
  void SetUp() override { ResetServiceWorld(); }

  static void Send(plat::ClientId id, const pipe::Command& c) {
    const std::vector<std::uint8_t> bytes = pipe::Encode(c);
    ASSERT_FALSE(bytes.empty());
    service::ClientMessage(id, bytes.data(), bytes.size());
  }
  static void Send(plat::ClientId id, pipe::Type t, std::uint8_t value = 0) { Send(id, {t, 0, value}); }
  // A client connects and says Hello.
  static void Connect(plat::ClientId id) {
    service::ClientConnected(id);
    Send(id, {pipe::Type::Hello, pipe::kVersion, 0});
  }
  // What a client was sent once the loop has gone on from the last call.
  static std::vector<pipe::Message> Received(plat::ClientId id) {
    service::SendSteps();
    std::vector<pipe::Message> out;
    for (const auto& bytes : sim::Client(id).received) {
      pipe::Message m;
      EXPECT_EQ(pipe::Decode(bytes.data(), bytes.size(), m), pipe::DecodeError::None);
      out.push_back(m);
    }
    return out;
  }
  // The steps a client was sent, one line each: "Lamp 3 on", "Status text".
  static std::vector<std::string> Steps(plat::ClientId id) {
    std::vector<std::string> out;
    static const char* const kNames[] = {"", "Lamp", "Status", "Before", "After", "Busy", "Picture", "Notice", "Tip", "Server"};
    std::vector<pipe::Step> steps;
    for (const pipe::Message& m : Received(id)) {
      if (m.type == pipe::Type::Step) steps.push_back(m.step);
      if (m.type == pipe::Type::Batch) steps.insert(steps.end(), m.steps.begin(), m.steps.end());
    }
    for (const pipe::Step& s : steps) {
      std::string line = kNames[static_cast<int>(s.kind)];
      if (s.kind == pipe::StepKind::Lamp) line += " " + std::to_string(s.number) + (s.on ? " on" : " off");
      if (s.kind == pipe::StepKind::Busy) line += s.on ? " on" : " off";
      if (s.kind == pipe::StepKind::Picture) line += " " + std::to_string(s.number);
      if (!s.text.empty()) line += " " + s.text;
      out.push_back(line);
    }
    return out;
  }
  // The results a client was sent, as code numbers in order.
  static std::vector<int> Results(plat::ClientId id) {
    std::vector<int> out;
    for (const pipe::Message& m : Received(id))
      if (m.type == pipe::Type::Result) out.push_back(static_cast<int>(m.result.code));
    return out;
  }
  static std::optional<pipe::State> LastState(plat::ClientId id) {
    std::optional<pipe::State> out;
    for (const pipe::Message& m : Received(id))
      if (m.type == pipe::Type::State) out = m.state;
    return out;
  }
  static std::string Stored(const char* section, const char* key) {
    return sim::SettingGet(section, key).value_or("<none>");
  }
  static void ServeCurrentTime() {
    for (const char* host : kServerHosts) sim::SetServer(host, TrueServer());
  }
  // The one live timer that is not the period's; 0 when there is none.
  static std::uint32_t OtherTimer(std::uint32_t intervalMs = 0) {
    for (const auto& t : sim::LiveTimers())
      if (t.id != TimerID && (intervalMs == 0 || t.intervalMs == intervalMs)) return t.id;
    return 0;
  }
  static std::uint32_t PeriodMs() {
    for (const auto& t : sim::LiveTimers())
      if (t.id == TimerID) return t.intervalMs;
    return 0;
  }
};

}  // namespace zv::test
