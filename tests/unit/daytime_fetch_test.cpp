// The daytime fetch: the host's daytime port, the reply read into a blank
// buffer until the server closes, the time-outs, closing.
#include <gtest/gtest.h>

#include <string>

#include "platform/sim/sim.h"
#include "sync/daytime/daytime_fetch.h"
#include "sync/daytime/daytime_reply.h"
#include "sync/query_spacing.h"
#include "sync/run_state.h"

namespace zv {
namespace {

using Lines = std::vector<std::string>;
const std::string kLine = "60284 23-12-06 21:07:45 00 0 0 812.3 UTC(NIST) *";

class DaytimeFetch : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::Reset();
    ResetQuerySpacing();
    StopRequested = false;
    FormClosed = false;
  }
};

TEST_F(DaytimeFetch, ReadsIntoABlankBufferUntilTheServerClosesAndClosesConnectionFirst) {
  sim::SetServer("time.example", {kLine, false, 40, 300});
  std::string reply;
  const std::int64_t start = sim::MonotonicNow();
  {
    FetchHandles h;
    ASSERT_TRUE(h.OpenSession());
    ASSERT_EQ(h.Connect("time.example"), plat::WaitEnd::Done);
    EXPECT_EQ(sim::OpenNetHandles(), 2);
    ASSERT_TRUE(h.ReadReply(reply));
    // The moment the last byte came, not the moment the read returned.
    EXPECT_EQ(h.replyArrivedMs, start + 340);
    h.Close();
    EXPECT_EQ(sim::OpenNetHandles(), 0);
  }
  ASSERT_EQ(reply.size(), 2048u);
  EXPECT_EQ(reply, kLine + std::string(2000, ' '));
  EXPECT_EQ(sim::ConnectedHosts(), Lines{"time.example:13"});
  EXPECT_EQ(sim::LogWith("ReadReply"), Lines{"ReadReply 2 -> 48"});
  EXPECT_EQ(sim::LogWithAny({"CloseConnection", "CloseNetSession"}),
            (Lines{"CloseConnection 2", "CloseNetSession 1"}));
}

// How long the read waits, and what it hands over, for each kind of server.
TEST_F(DaytimeFetch, ReadEndsAtCloseFullBufferOrTheReplyTimeout) {
  struct Case {
    const char* host;
    sim::Server server;
    std::string expected;
    int waitedMs;  // from the connection to the read's end
  };
  const std::string blank(2048, ' ');
  const Case cases[] = {
      {"prompt", {kLine}, kLine + std::string(2000, ' '), 0},
      {"slow", {kLine, false, 0, 9000}, kLine + std::string(2000, ' '), 9000},
      // A full buffer without the line's on-time marker is a cut-off line.
      {"long, left open", {std::string(5000, 'x'), false, 0, 0, false}, blank, 0},
      {"closes at once", {""}, blank, 0},
      {"resets", {kLine, true, 0, 200}, blank, 200},
      {"silent", {kLine, false, 0, sim::kNever}, blank, 10000},
      {"too late", {kLine, false, 0, 10001}, blank, 10000},
      {"line, left open", {kLine, false, 0, 100, false}, kLine + std::string(2000, ' '), 10000},
  };
  for (const Case& c : cases) {
    SetUp();
    sim::SetServer(c.host, c.server);
    FetchHandles h;
    ASSERT_TRUE(h.OpenSession());
    ASSERT_EQ(h.Connect(c.host), plat::WaitEnd::Done) << c.host;
    const std::int64_t connected = sim::MonotonicNow();
    std::string reply;
    ASSERT_TRUE(h.ReadReply(reply)) << c.host;
    EXPECT_EQ(reply, c.expected) << c.host;
    EXPECT_EQ(sim::MonotonicNow() - connected, c.waitedMs) << c.host;
    h.Close();
    EXPECT_EQ(sim::OpenNetHandles(), 0) << c.host;
  }
}

// The line's time refers to the arrival of its on-time marker, whatever the
// server sends after it; a line whose marker never came (a reset, the read's
// time-out) is a cut-off one, which reads as none.
TEST_F(DaytimeFetch, ArrivalIsTheMarkersAndALineWithoutItLeavesTheBufferBlank) {
  const std::string nist = "\n" + kLine + " \n";
  const std::string half = kLine.substr(0, 23);
  using P = sim::Server::Piece;
  // `line` a byte at a time, one every 200 ms.
  const auto byteByByte = [](const std::string& line) {
    std::vector<P> pieces;
    for (std::size_t i = 1; i < line.size(); ++i) pieces.push_back({static_cast<int>(200 * i), line.substr(i, 1)});
    return pieces;
  };
  struct Case {
    const char* name;
    std::string reply;
    std::vector<P> later;
    bool resets;
    std::string expected;  // the text the buffer begins with, blanks after it
    int arrivedAfterReplyMs;  // -1: no time noted
  };
  const Case cases[] = {
      {"line, then blanks 2 s apart", nist, {{2000, " "}, {4000, " "}, {6000, " "}, {8000, " "}}, false,
       nist + "    ", 0},
      {"line in two pieces", "\n" + half, {{700, kLine.substr(23) + " \n"}, {1500, "\r\n"}}, false,
       nist + "\r\n", 700},
      {"line feed late", "\n" + kLine, {{300, " "}, {900, "\n"}}, false, nist, 0},
      {"no line feed", kLine, {{400, "   "}}, false, kLine + "   ", 0},
      {"marker last, alone", "\n" + kLine.substr(0, kLine.size() - 1), {{600, "*"}, {900, " \n"}}, false, nist, 600},
      {"no colon", "garbage", {{400, " more"}}, false, "", -1},
      {"whole line, then a reset", nist, {{500, "xx"}}, true, nist + "xx", 0},
      {"half a line, then a reset", "\n" + half, {{500, ""}}, true, "", -1},
      {"up to the marker, then a reset", "\n" + kLine, {}, true, "\n" + kLine, 0},
      {"all but the marker, then a reset", "\n" + kLine.substr(0, kLine.size() - 1), {}, true, "", -1},
      // A byte every 200 ms: the marker, 48 bytes on, comes 9.6 s after the
      // first, within the read's 10 s (9.7 s from the first byte); one byte
      // more and it comes after them.
      {"a byte every 200 ms", "\n", byteByByte("\n" + kLine), false, "\n" + kLine, 9600},
      {"a byte every 200 ms, the marker too late", "\n", byteByByte("\n\n" + kLine), false, "", -1},
  };
  for (const Case& c : cases) {
    SetUp();
    sim::Server server{c.reply, false, 40, 300};
    server.later = c.later;
    server.resetsAtEnd = c.resets;
    sim::SetServer("time.example", server);
    const std::int64_t start = sim::MonotonicNow();
    FetchHandles h;
    ASSERT_TRUE(h.OpenSession());
    ASSERT_EQ(h.Connect("time.example"), plat::WaitEnd::Done) << c.name;
    std::string reply;
    ASSERT_TRUE(h.ReadReply(reply)) << c.name;
    std::string want = c.expected;
    want.resize(kReplyBufferLength, ' ');
    EXPECT_EQ(reply, want) << c.name;
    const std::int64_t arrived = c.arrivedAfterReplyMs < 0 ? 0 : start + 340 + c.arrivedAfterReplyMs;
    EXPECT_EQ(h.replyArrivedMs, arrived) << c.name;
  }
}

TEST_F(DaytimeFetch, ConnectFailsForUnknownHostsAndAfterTheConnectTimeout) {
  sim::SetServer("mute.example", {kLine, false, sim::kNever});
  sim::SetServer("late.example", {kLine, false, 10001});
  sim::SetServer("just.example", {kLine, false, 10000});
  struct Case {
    const char* host;
    plat::WaitEnd end;
    int waitedMs;
  };
  const Case cases[] = {{"unknown.example", plat::WaitEnd::Failed, 0},
                        {"mute.example", plat::WaitEnd::Failed, 10000},
                        {"late.example", plat::WaitEnd::Failed, 10000},
                        {"just.example", plat::WaitEnd::Done, 10000}};
  for (const Case& c : cases) {
    FetchHandles h;
    ASSERT_TRUE(h.OpenSession());
    const std::int64_t start = sim::MonotonicNow();
    EXPECT_EQ(h.Connect(c.host), c.end) << c.host;
    EXPECT_EQ(sim::MonotonicNow() - start, c.waitedMs) << c.host;
    EXPECT_EQ(h.connection != 0, c.end == plat::WaitEnd::Done) << c.host;
  }
  EXPECT_EQ(sim::OpenNetHandles(), 0);  // the holder closes what is left
  sim::FailNetSession(true);
  FetchHandles none;
  EXPECT_FALSE(none.OpenSession());
  none.Close();
  EXPECT_EQ(sim::LogWith("CloseNetSession").size(), 4u);
}

// The message loop runs throughout a wait, a slice apart at most, and a stop
// or a closed window given there ends the wait at once.
TEST_F(DaytimeFetch, WaitsLetHandlersRunAndGiveUpOnStopOrClose) {
  for (const bool connecting : {true, false}) {
    for (bool* flag : {&StopRequested, &FormClosed}) {
      SetUp();
      sim::SetServer("mute.example", {kLine, false, sim::kNever});
      sim::SetServer("silent.example", {kLine, false, 0, sim::kNever});
      sim::AtNetWait(5, [flag] { *flag = true; });
      FetchHandles h;
      ASSERT_TRUE(h.OpenSession());
      std::string reply;
      if (connecting) {
        EXPECT_EQ(h.Connect("mute.example"), plat::WaitEnd::GaveUp);
      } else {
        ASSERT_EQ(h.Connect("silent.example"), plat::WaitEnd::Done);
        EXPECT_FALSE(h.ReadReply(reply));
      }
      EXPECT_EQ(sim::NetWaitCount(), 5);
      const auto& times = sim::NetWaitTimes();
      for (std::size_t i = 1; i < times.size(); ++i)
        EXPECT_EQ(times[i] - times[i - 1], sim::kNetWaitSliceMs);
      h.Close();
      EXPECT_EQ(sim::OpenNetHandles(), 0);
    }
  }
}

}  // namespace
}  // namespace zv
