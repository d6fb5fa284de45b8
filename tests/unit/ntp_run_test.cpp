// Whole runs over NTP against scripted servers in the simulated world: the
// set value, the lamps, the reply rules, Kiss-o'-Death, the spacing of
// requests, and Stop or close during every wait.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/precise_clock.h"
#include "platform/sim/sim.h"
#include "sync/ntp/ntp_packet.h"
#include "sync/ntp/ntp_query.h"
#include "sync/protocol.h"
#include "sync/query_spacing.h"
#include "sync/run_state.h"
#include "sync/second_opinion.h"
#include "sync/sync_run.h"
#include "ui/form1.h"
#include "ui/tray.h"
#include "test_world.h"

namespace zv {
namespace {

using Lines = std::vector<std::string>;
constexpr std::int64_t kMs = 10000;  // 100 ns per ms
const Ctl kLamps[] = {Ctl::Shape1, Ctl::Shape2, Ctl::Shape3, Ctl::Shape4,
                      Ctl::Shape5, Ctl::Shape6, Ctl::Shape7};

std::uint32_t Code(const char* four) {
  return static_cast<std::uint32_t>(four[0]) << 24 | static_cast<std::uint32_t>(four[1]) << 16 |
         static_cast<std::uint32_t>(four[2]) << 8 | static_cast<std::uint32_t>(four[3]);
}

// A scripted server on the sim's clock: its clock `aheadMs` ahead of ours,
// the path `outMs` there and `backMs` back, `holdMs` between its receive
// and transmit stamps; `change` spoils the reply.
struct Script {
  std::int64_t ahead100ns = 0;
  int outMs = 20, backMs = 20, holdMs = 0;
  std::uint32_t rootDispersion = 0x0100;  // 3.9 ms
  void (*change)(NtpPacket&) = nullptr;
  bool fromServerPort = true;
  std::string fromAddress = {};  // "": the address asked
};

sim::UdpServer Serve(Script s) {
  return [s](const std::string& request) {
    const auto req = ReadNtpPacket(request);
    // Our clock now is T1: the platform has just stamped the send.
    const std::int64_t t2 = sim::UtcNow100ns() + s.ahead100ns + s.outMs * kMs;
    NtpPacket p;
    p.stratum = 1;
    p.refId = Code("NIST");
    p.rootDelay = 0;
    p.rootDispersion = s.rootDispersion;
    p.originate = req ? req->transmit : 0;
    p.receive = NtpStampFrom100ns(t2);
    p.transmit = NtpStampFrom100ns(t2 + s.holdMs * kMs);
    if (s.change) s.change(p);
    return std::vector<sim::UdpReply>{{WriteNtpPacket(p), s.outMs + s.holdMs + s.backMs, s.fromServerPort, s.fromAddress}};
  };
}

class NtpRun : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ResetWorld();
    FormReady = true;
    ChosenProtocol = Protocol::Ntp;
    sim::Control(Ctl::Combo1).listIndex = 0;
    sim::Control(Ctl::VScroll1).value = 11;  // one hour
    sim::SetUdpServer(Host(), Serve({}));
    // As a real first run finds it: no set yet, so beyond 2 s is large.
  }

  static std::string Host() { return kServerHosts[0]; }
  static std::string Text(Ctl c) { return sim::Control(c).text; }
  static Lines LampsLit() {
    Lines out;
    for (const auto& l : sim::LogWith("SetFillColor"))
      if (l.size() > 10 && l.compare(l.size() - 10, 10, " Highlight") == 0) out.push_back(l);
    return out;
  }
  static Lines LampNames(int count) {
    Lines out;
    for (int i = 1; i <= count; ++i) out.push_back("SetFillColor Shape" + std::to_string(i) + " Highlight");
    return out;
  }
  static Lines After(const std::string& marker, const std::string& prefix) {
    Lines out;
    bool seen = false;
    for (const auto& l : sim::Log()) {
      if (l == marker) seen = true;
      else if (seen && l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
    }
    return out;
  }
  // The monotonic times of the requests, from the first one.
  static std::vector<std::int64_t> RequestTimes() {
    std::vector<std::int64_t> out;
    for (const auto& r : sim::UdpRequests()) out.push_back(r.atMs - sim::UdpRequests()[0].atMs);
    return out;
  }
  static void ExpectIdleWindow() {
    EXPECT_FALSE(Syncing);
    EXPECT_TRUE(sim::Control(Ctl::Command1).enabled);
    EXPECT_FALSE(sim::Control(Ctl::Command2).enabled);
    EXPECT_FALSE(sim::Control(Ctl::mPopStop).enabled);
    EXPECT_EQ(sim::Form().pointer, plat::Pointer::Arrow);
    for (Ctl lamp : kLamps) EXPECT_EQ(sim::Control(lamp).fill, plat::SysColor::ButtonFace);
    EXPECT_EQ(sim::OpenNetHandles(), 0);
    EXPECT_EQ(sim::OpenUdpLinks(), 0);
  }
};

TEST_F(NtpRun, SetsOurClockPlusTheOffsetAndKeepsTheOutcome) {
  sim::SetUdpServer(Host(), Serve({1934 * kMs}));
  sim::QueueNonces({0x1122334455667788u});
  SyncNow();
  EXPECT_EQ(Text(Ctl::Label1), "Successful synchronization!");
  // The reply came 40 ms after 10:00:00.000; nothing passed after it.
  EXPECT_EQ(sim::LogWith("SetSystemTime"), Lines{"SetSystemTime 2026,12,0,18,10,0,1,974 -> ok"});
  EXPECT_EQ(LastOffset100ns, 1934 * kMs);
  EXPECT_EQ(LastAccuracyMs, 24);  // 20 ms + 3.9 ms, rounded up
  EXPECT_EQ(LampsLit(), LampNames(7));
  EXPECT_EQ(sim::YieldCount(), 15);
  ASSERT_EQ(sim::UdpRequests().size(), 1u);
  EXPECT_EQ(sim::UdpRequests()[0].bytes, NtpRequest(0x1122334455667788u));
  EXPECT_EQ(sim::LogWith("LookUpHost"), Lines{"LookUpHost " + Host() + ":123 -> " + Host()});
  EXPECT_EQ(sim::LogWith("OpenUdpLink"), Lines{"OpenUdpLink " + Host() + " -> 1"});
  EXPECT_TRUE(sim::ConnectedHosts().empty());  // daytime is not asked
  EXPECT_EQ(sim::LiveTimers().size(), 1u);     // re-armed
  EXPECT_EQ(Text(Ctl::Label4), "12/18/26  10:00:00.040 AM");
  EXPECT_EQ(Text(Ctl::Label5), "12/18/26  10:00:01.974 AM");
  ExpectIdleWindow();
}

TEST_F(NtpRun, ServerTimeAfter2036WithALocalClockIn2001ReadsRight) {
  sim::SetLocalNow({2001, 9, 0, 9, 1, 46, 40, 0});
  // The server says 2040-03-01 12:00:00.000 when it stamps.
  const std::int64_t local = sim::UtcNow100ns();
  // 2040-03-01 12:00:00 UTC: 4423204800 s after 1900, 9435484800 s more from 1601.
  const std::int64_t target = (9435484800LL + 4423204800LL) * 10000000;
  sim::SetUdpServer(Host(), Serve({target - local - 20 * kMs}));
  // A change of decades: the other server is asked over NTP too, and agrees.
  sim::SetUdpServer(kServerHosts[1], Serve({target - local - 20 * kMs}));
  SyncNow();
  EXPECT_EQ(Text(Ctl::Label1), "Successful synchronization!");
  EXPECT_EQ(sim::UdpRequests().size(), 2u);
  EXPECT_EQ(sim::UdpRequests().back().host, kServerHosts[1]);
  // Set at the moment of the set: the other server's exchange took 40 ms.
  EXPECT_EQ(sim::LogWith("SetSystemTime"), Lines{"SetSystemTime 2040,3,0,1,12,0,0,60 -> ok"});
}

TEST_F(NtpRun, ALargeChangeTheOtherServerDoesNotBackSetsNothing) {
  struct Case {
    const char* name;
    bool confirmedHourAgo;  // an NTP run an hour before that two servers confirmed
    bool otherServes;
    std::int64_t otherAhead100ns;
    const char* status;
  };
  const Case cases[] = {
      {"agrees", false, true, 3000 * kMs, "Successful synchronization!"},
      {"disagrees", false, true, 0, "The servers disagree: clock not changed!"},
      {"silent", false, false, 0, "Cannot confirm the time with a second server!"},
      // An hour after a confirmed NTP set, 3 s is small: the other is not asked.
      {"an hour after a confirmed set", true, false, 0, "Successful synchronization!"},
  };
  for (const Case& c : cases) {
    SetUp();
    SCOPED_TRACE(c.name);
    const auto silent = [](const std::string&) { return std::vector<sim::UdpReply>{}; };
    if (c.confirmedHourAgo) {
      sim::SetUdpServer(Host(), Serve({5000 * kMs}));
      sim::SetUdpServer(kServerHosts[1], Serve({5000 * kMs}));
      SyncNow();
      ASSERT_EQ(Text(Ctl::Label1), "Successful synchronization!");
      ASSERT_EQ(sim::UdpRequests().size(), 2u);
      sim::PassTime(3600 * 1000);
    }
    const std::size_t before = sim::UdpRequests().size();
    const std::size_t setsBefore = sim::SetClockCalls().size();
    sim::SetUdpServer(Host(), Serve({3000 * kMs}));
    if (c.otherServes) sim::SetUdpServer(kServerHosts[1], Serve({c.otherAhead100ns}));
    else sim::SetUdpServer(kServerHosts[1], silent);
    SyncNow();
    EXPECT_EQ(Text(Ctl::Label1), c.status);
    const bool set = std::string(c.status) == "Successful synchronization!";
    EXPECT_EQ(sim::SetClockCalls().size() - setsBefore, set ? 1u : 0u);
    EXPECT_EQ(sim::UdpRequests().size() - before, c.confirmedHourAgo ? 1u : c.otherServes ? 2u : 4u);
    ExpectIdleWindow();
  }
}

TEST_F(NtpRun, LongSymmetricPathAndAServerBehindSetTheServersTime) {
  // 300 ms each way, the server 300 ms behind: the clock goes back 0.3 s.
  sim::SetUdpServer(Host(), Serve({-300 * kMs, 300, 300}));
  SyncNow();
  EXPECT_EQ(sim::LogWith("SetSystemTime"), Lines{"SetSystemTime 2026,12,0,18,10,0,0,300 -> ok"});
  EXPECT_EQ(LastOffset100ns, -300 * kMs);
  EXPECT_EQ(LastAccuracyMs, 304);
}

// A server whose clock is off by parts of a millisecond, asked at points
// within our clock's millisecond: the set lands on a whole millisecond of
// our clock plus the offset, which the record then holds without rounding.
TEST_F(NtpRun, TheSetLandsOnAWholeMillisecondOfTheServersTime) {
  const std::int64_t aheads[] = {1934 * kMs + 1, 1934 * kMs + 4321, 1934 * kMs + 9999, -300 * kMs - 5000};
  const std::int64_t phases[] = {0, 1, 6789, 9999};
  for (const std::int64_t ahead : aheads) {
    for (const std::int64_t phase : phases) {
      SetUp();
      SCOPED_TRACE("ahead " + std::to_string(ahead) + " phase " + std::to_string(phase));
      sim::PassTime100ns(phase);
      sim::SetUdpServer(Host(), Serve({ahead}));
      SyncNow();
      ASSERT_EQ(Text(Ctl::Label1), "Successful synchronization!");
      ASSERT_EQ(sim::SetClockCalls().size(), 1u);
      const std::int64_t target = sim::SetClockCallsAt100ns()[0] + LastOffset100ns;
      EXPECT_LE(std::llabs(LastOffset100ns - ahead), 1);  // the wire's stamps round
      EXPECT_EQ(target % kMs, 0);
      EXPECT_EQ(sim::SetClockCallsPrepared(), std::vector<bool>{true});  // nothing to do between read and set
      const plat::SystemTime set = sim::SetClockCalls()[0], exact = SetRecordAt100ns(target);
      EXPECT_EQ(std::vector<int>({set.wHour, set.wMinute, set.wSecond, set.wMilliseconds}),
                std::vector<int>({exact.wHour, exact.wMinute, exact.wSecond, exact.wMilliseconds}));
      for (const std::int64_t pause : sim::PrecisePauses()) {
        EXPECT_GT(pause, 0);
        EXPECT_LE(pause, plat::kLongestPrecisePause100ns);
      }
    }
  }
}

TEST_F(NtpRun, HeldUpRunSetsOurClockAtTheSetPlusTheOffset) {
  struct Case {
    int holdInYield;
    int holdMs;
    std::string set;
  };
  const Case cases[] = {
      {6, 5000, "SetSystemTime 2026,12,0,18,10,0,6,974 -> ok"},    // around lamp 3
      {11, 5000, "SetSystemTime 2026,12,0,18,10,0,6,974 -> ok"},   // around lamp 6
      {9, 63250, "SetSystemTime 2026,12,0,18,10,1,5,224 -> ok"},   // a minute's carry
      {1, 5000, "SetSystemTime 2026,12,0,18,10,0,6,974 -> ok"},    // before the request
  };
  for (const Case& c : cases) {
    SetUp();
    sim::SetUdpServer(Host(), Serve({1934 * kMs}));
    sim::AtYield(c.holdInYield, [&] { sim::PassTime(c.holdMs); });
    SyncNow();
    SCOPED_TRACE("held in yield " + std::to_string(c.holdInYield));
    EXPECT_EQ(sim::LogWith("SetSystemTime"), Lines{c.set});
    EXPECT_EQ(LastOffset100ns, 1934 * kMs);
  }
}

TEST_F(NtpRun, EachOutcomeEndsWithItsStatusText) {
  struct Case {
    const char* name;
    Script script;
    std::string message;
    std::size_t requests;
    int lampsLit;
  };
  auto spoil = [](void (*f)(NtpPacket&)) {
    Script s;
    s.change = f;
    return s;
  };
  Script fromElsewhere;
  fromElsewhere.fromServerPort = false;
  Script fromAnotherAddress;
  fromAnotherAddress.fromAddress = "192.0.2.99";
  Script hugeDispersion;
  hugeDispersion.rootDispersion = 0x10000;
  const Case cases[] = {
      {"good", {}, "Successful synchronization!", 1, 7},
      {"wrong originate", spoil([](NtpPacket& p) { p.originate ^= 0x10; }), "Cannot find host!", 3, 2},
      {"zero transmit", spoil([](NtpPacket& p) { p.transmit = 0; }), "Cannot find host!", 3, 2},
      {"mode 3", spoil([](NtpPacket& p) { p.mode = 3; }), "Cannot find host!", 3, 2},
      {"version 2", spoil([](NtpPacket& p) { p.version = 2; }), "Cannot find host!", 3, 2},
      {"another port", fromElsewhere, "Cannot find host!", 3, 2},
      {"another address, port 123", fromAnotherAddress, "Cannot find host!", 3, 2},
      {"negative delay", spoil([](NtpPacket& p) { p.transmit = p.receive + (std::uint64_t{1} << 32); }),
       "Cannot find host!", 3, 2},
      {"leap 3", spoil([](NtpPacket& p) { p.leap = 3; }), "Inaccurate time from server!", 3, 2},
      {"stratum 16", spoil([](NtpPacket& p) { p.stratum = 16; }), "Inaccurate time from server!", 3, 2},
      {"root dispersion 1 s", hugeDispersion, "Inaccurate time from server!", 3, 2},
      {"root delay 1 s", spoil([](NtpPacket& p) { p.rootDelay = 0x10000; }),
       "Inaccurate time from server!", 3, 2},
      {"DENY", spoil([](NtpPacket& p) { p.stratum = 0; p.leap = 3; p.refId = Code("DENY"); }),
       "Server refused service!", 1, 2},
      {"RSTR", spoil([](NtpPacket& p) { p.stratum = 0; p.leap = 3; p.refId = Code("RSTR"); }),
       "Server refused service!", 1, 2},
      {"RATE", spoil([](NtpPacket& p) { p.stratum = 0; p.leap = 3; p.refId = Code("RATE"); }),
       "Server refused service!", 1, 2},
      {"forged DENY", spoil([](NtpPacket& p) { p.stratum = 0; p.refId = Code("DENY"); p.originate = 1; }),
       "Cannot find host!", 3, 2},
  };
  for (const Case& c : cases) {
    SetUp();
    sim::SetUdpServer(Host(), Serve(c.script));
    SyncNow();
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sim::LogWith("SetText Label1 "),
              (Lines{"SetText Label1 Synchronizing; please wait...", "SetText Label1 " + c.message}));
    EXPECT_EQ(sim::UdpRequests().size(), c.requests);
    EXPECT_EQ(LampsLit(), LampNames(c.lampsLit));
    EXPECT_EQ(sim::SetClockCalls().size(), c.lampsLit == 7 ? 1u : 0u);
    EXPECT_EQ(LastAccuracyMs, c.lampsLit == 7 ? 24 : -1);
    ExpectIdleWindow();
  }
}

TEST_F(NtpRun, SilenceMeansThreeRequestsAQuarterPastFourSecondsApartThenNotFound) {
  sim::SetUdpServer(Host(), [](const std::string&) { return std::vector<sim::UdpReply>{}; });
  const std::int64_t start = sim::MonotonicNow();
  SyncNow();
  EXPECT_EQ(Text(Ctl::Label1), "Cannot find host!");
  // Each request keeps the margin a waiting run keeps, so that the server
  // too never sees two within 4 s; the last is waited for as long.
  EXPECT_EQ(RequestTimes(), (std::vector<std::int64_t>{0, 4250, 8500}));
  EXPECT_EQ(sim::MonotonicNow() - start, 12750);
  // Each request is a fresh nonce.
  EXPECT_NE(sim::UdpRequests()[0].bytes, sim::UdpRequests()[1].bytes);
  EXPECT_NE(sim::UdpRequests()[1].bytes, sim::UdpRequests()[2].bytes);
  ExpectIdleWindow();
}

TEST_F(NtpRun, ADroppedReplyIsWaitedPastAndALateGoodOneCounts) {
  // A forgery at once, the genuine reply 1.5 s later, within the 2 s.
  sim::SetUdpServer(Host(), [](const std::string& request) {
    auto replies = Serve({})(request);
    auto forged = Serve({0, 1, 1})(request);
    NtpPacket p = *ReadNtpPacket(forged[0].bytes);
    p.originate ^= 1;
    forged[0].bytes = WriteNtpPacket(p);
    replies[0].delayMs = 1500;
    return std::vector<sim::UdpReply>{forged[0], replies[0]};
  });
  SyncNow();
  EXPECT_EQ(Text(Ctl::Label1), "Successful synchronization!");
  EXPECT_EQ(sim::UdpRequests().size(), 1u);
  // The path was 1.5 s round: the server's stamps are 20 ms after our send.
  EXPECT_EQ(LastOffset100ns, (20 - 750) * kMs);
}

TEST_F(NtpRun, AReplyToAnEarlierRequestDoesNotCount) {
  // The server answers the first request after 4.5 s, when the second has
  // gone; the second request's reply is the one that counts.
  int n = 0;
  sim::SetUdpServer(Host(), [&n](const std::string& request) {
    auto replies = Serve({1000 * kMs})(request);
    if (++n == 1) replies[0].delayMs = 4500;
    return replies;
  });
  SyncNow();
  EXPECT_EQ(Text(Ctl::Label1), "Successful synchronization!");
  EXPECT_EQ(RequestTimes(), (std::vector<std::int64_t>{0, 4250}));
  EXPECT_EQ(LastOffset100ns, 1000 * kMs);
}

TEST_F(NtpRun, ALateReplyCountsUntilTheNextRequestGoes) {
  // The path's round trip, half each way, and which request (1-based, 0:
  // all) is answered.
  struct Case {
    const char* name;
    int roundTripMs;
    int answered;
    std::vector<std::int64_t> requests;
    const char* status;
  };
  const Case cases[] = {
      {"every reply 2.5 s on", 2500, 0, {0}, "Successful synchronization!"},
      {"every reply 4.2 s on", 4200, 0, {0}, "Successful synchronization!"},
      {"every reply 4.3 s on", 4300, 0, {0, 4250, 8500}, "Cannot find host!"},
      {"only the last, 4.2 s on", 4200, 3, {0, 4250, 8500}, "Successful synchronization!"},
  };
  for (const Case& c : cases) {
    SetUp();
    SCOPED_TRACE(c.name);
    int n = 0;
    sim::SetUdpServer(Host(), [&n, c](const std::string& request) {
      auto replies = Serve({0, c.roundTripMs / 2, c.roundTripMs / 2})(request);
      if (c.answered != 0 && ++n != c.answered) replies.clear();
      return replies;
    });
    SyncNow();
    EXPECT_EQ(Text(Ctl::Label1), c.status);
    EXPECT_EQ(RequestTimes(), c.requests);
    ExpectIdleWindow();
  }
}

// A name's addresses each get their turn in a run, and a server is its
// address: a reply counts only from the address asked, the second server's
// word only from another address, and the 4 s rule and a Kiss-o'-Death hold
// for the address whatever name led to it.
TEST_F(NtpRun, EachRequestGoesToTheNextAddressAndCountsOnlyFromIt) {
  const std::string a = "192.0.2.1", b = "192.0.2.2";
  const auto silent = [](const std::string&) { return std::vector<sim::UdpReply>{}; };
  struct Sent {
    std::string address;
    std::int64_t atMs;  // from the run's first request
  };
  struct Case {
    const char* name;
    std::vector<std::string> first, second;  // the names' addresses
    sim::UdpServer atA, atB;
    const char* status;
    std::vector<Sent> sent;
    bool runTwice = false;  // a second run 5 s after the first, on the first name
  };
  Script fromB;
  fromB.fromAddress = b;
  Script deny;
  deny.change = [](NtpPacket& p) { p.stratum = 0; p.leap = 3; p.refId = Code("DENY"); };
  const Case cases[] = {
      {"the first serves", {a, b}, {}, Serve({}), Serve({}), "Successful synchronization!", {{a, 0}}},
      {"the first silent, the second serves", {a, b}, {}, silent, Serve({}), "Successful synchronization!",
       {{a, 0}, {b, 4250}}},
      {"both silent: three requests in turn", {a, b}, {}, silent, silent, "Cannot find host!",
       {{a, 0}, {b, 4250}, {a, 8500}}},
      {"a's reply sent from b", {a, b}, {}, Serve(fromB), silent, "Cannot find host!",
       {{a, 0}, {b, 4250}, {a, 8500}}},
      // Both names on one address, 3 s ahead: a large change, and the other
      // name leads nowhere else.
      {"one address for both names", {a}, {a}, Serve({3000 * kMs}), silent,
       "Cannot confirm the time with a second server!", {{a, 0}}},
      {"the other name's other address confirms", {a}, {a, b}, Serve({3000 * kMs}), Serve({3000 * kMs}),
       "Successful synchronization!", {{a, 0}, {b, 40}}},
      // A kiss from a: the next run leaves a alone and asks b.
      {"a Kiss-o'-Death from the first", {a, b}, {}, Serve(deny), Serve({}), "Successful synchronization!",
       {{a, 0}, {b, 5040}}, true},  // the kiss came 40 ms on
  };
  for (const Case& c : cases) {
    SetUp();
    SCOPED_TRACE(c.name);
    sim::SetHostAddresses(Host(), c.first);
    if (!c.second.empty()) sim::SetHostAddresses(kServerHosts[1], c.second);
    sim::SetUdpServer(a, c.atA);
    sim::SetUdpServer(b, c.atB);
    SyncNow();
    if (c.runTwice) {
      EXPECT_EQ(Text(Ctl::Label1), "Server refused service!");
      sim::PassTime(5000);
      SyncNow();
    }
    EXPECT_EQ(Text(Ctl::Label1), c.status);
    std::vector<std::string> got, want;
    for (const auto& r : sim::UdpRequests())
      got.push_back(r.host + " +" + std::to_string(r.atMs - sim::UdpRequests()[0].atMs));
    for (const Sent& w : c.sent) want.push_back(w.address + " +" + std::to_string(w.atMs));
    EXPECT_EQ(got, want);
    ExpectIdleWindow();
  }
}

TEST_F(NtpRun, TheFourSecondRuleHoldsForAnAddressWhateverNameLedToIt) {
  sim::SetHostAddresses(Host(), {"192.0.2.1"});
  sim::SetHostAddresses(kServerHosts[1], {"192.0.2.1"});
  sim::SetUdpServer("192.0.2.1", Serve({}));
  SyncNow();
  sim::PassTime(50);
  sim::Control(Ctl::Combo1).listIndex = 1;  // the other name: the same machine
  SyncNow();
  EXPECT_EQ(Text(Ctl::Label1), "Successful synchronization!");
  EXPECT_EQ(RequestTimes(), (std::vector<std::int64_t>{0, 4250}));
}

// Small steps add up: a lying server that asks every hour for the most one
// server's word ever gave on its own (2 s), for a week, and with the program
// restarted every six hours, never takes the clock further than the cap from the
// last set two servers confirmed; the honest server's way back passes on its
// word alone, even while the other still lies.
TEST_F(NtpRun, AWeekOfOneLiarsStepsNeverWalksBeyondTheCap) {
  // The truth runs with the monotonic clock; the program's clock is set.
  const std::int64_t truthAtStart = sim::UtcNow100ns();
  const std::int64_t monoAtStart = sim::MonotonicNow();
  const auto truth = [=] { return truthAtStart + (sim::MonotonicNow() - monoAtStart) * kMs; };
  const auto honest = [truth](const std::string& request) {
    NtpPacket p;
    p.refId = Code("NIST");
    p.originate = ReadNtpPacket(request)->transmit;
    p.receive = p.transmit = NtpStampFrom100ns(truth() + 20 * kMs);
    return std::vector<sim::UdpReply>{{WriteNtpPacket(p), 40}};
  };
  const auto liar = [](const std::string& request) {
    NtpPacket p;
    p.refId = Code("NIST");
    p.originate = ReadNtpPacket(request)->transmit;
    p.receive = p.transmit = NtpStampFrom100ns(sim::UtcNow100ns() + (1990 + 20) * kMs);
    return std::vector<sim::UdpReply>{{WriteNtpPacket(p), 40}};
  };
  const auto offMs = [truth] { return (sim::UtcNow100ns() - truth()) / kMs; };
  const std::string honestHost = kServerHosts[0], liarHost = kServerHosts[1];
  sim::SetUdpServer(honestHost, honest);
  sim::SetUdpServer(liarHost, honest);

  // The clock 10 s off; both servers honest confirm the set.
  sim::SetLocalNow({2026, 12, 0, 18, 9, 59, 50, 0});
  RunSync(0);
  ASSERT_EQ(Text(Ctl::Label1), "Successful synchronization!");
  ASSERT_LE(std::abs(offMs()), 1);

  // A week of hourly runs on the liar, the honest server asked when the
  // liar's word is not enough.
  sim::SetUdpServer(liarHost, liar);
  int refused = 0;
  std::int64_t furthestMs = 0;
  for (int hour = 1; hour <= 7 * 24; ++hour) {
    if (hour % 6 == 0) {
      // A new process: only the settings store remembers.
      LastConfirmedSetMs = kNoSetYet;
      UnconfirmedShiftMs = 0;
      StoredAnchorRead = false;
    }
    sim::PassTime(3600 * 1000);
    RunSync(1);
    refused += Text(Ctl::Label1) != "Successful synchronization!";
    furthestMs = std::max(furthestMs, std::abs(offMs()));
    ASSERT_LE(std::abs(offMs()), kOneServerCapMs + 50) << "hour " << hour;
  }
  EXPECT_GT(refused, 7 * 24 / 2);
  EXPECT_GT(furthestMs, kOneServerCapMs - 2000);  // the walk went on, up to the cap

  // The honest server's correction goes through while the other still lies.
  sim::PassTime(3600 * 1000);
  RunSync(0);
  EXPECT_EQ(Text(Ctl::Label1), "Successful synchronization!");
  EXPECT_LE(std::abs(offMs()), 2000);
  // And with both honest again, it stays there.
  sim::SetUdpServer(liarHost, honest);
  sim::PassTime(3600 * 1000);
  RunSync(1);
  EXPECT_EQ(Text(Ctl::Label1), "Successful synchronization!");
  EXPECT_LE(std::abs(offMs()), 2000);
}

// A PC whose clock runs fast by 500 ppm (43 s a day), set every hour by
// honest servers: one server's word carries the hourly corrections, and the
// other server is asked only when they add up to the cap, a few times a week.
TEST_F(NtpRun, AnHonestDriftingClockAsksTheSecondServerNowAndThen) {
  const std::int64_t truthAtStart = sim::UtcNow100ns();
  const std::int64_t monoAtStart = sim::MonotonicNow();
  const auto truth = [=] { return truthAtStart + (sim::MonotonicNow() - monoAtStart) * kMs; };
  const auto honest = [truth](const std::string& request) {
    NtpPacket p;
    p.refId = Code("NIST");
    p.originate = ReadNtpPacket(request)->transmit;
    p.receive = p.transmit = NtpStampFrom100ns(truth() + 20 * kMs);
    return std::vector<sim::UdpReply>{{WriteNtpPacket(p), 40}};
  };
  sim::SetUdpServer(kServerHosts[0], honest);
  sim::SetUdpServer(kServerHosts[1], honest);
  const auto asksOfSecond = [] {
    int n = 0;
    for (const sim::UdpSent& sent : sim::UdpRequests()) n += sent.host == kServerHosts[1];
    return n;
  };
  // Two servers confirm the first set.
  sim::SetLocalNow({2026, 12, 0, 18, 9, 59, 50, 0});
  RunSync(0);
  ASSERT_EQ(asksOfSecond(), 1);
  const int askedAtStart = asksOfSecond();
  int runs = 0;
  for (int hour = 0; hour < 7 * 24; ++hour) {
    sim::PassTime(3600 * 1000);
    // The clock gained 1.8 s in the hour (local time is UTC here).
    const std::int64_t ms = sim::UtcNow100ns() / kMs + ToSerialSeconds({1601, 1, 1, 0, 0, 0}) * 1000 + 1800;
    const DateTime t = FromSerialSeconds(ms / 1000);
    sim::SetLocalNow({static_cast<std::uint16_t>(t.year), static_cast<std::uint16_t>(t.month), 0,
                      static_cast<std::uint16_t>(t.day), static_cast<std::uint16_t>(t.hour),
                      static_cast<std::uint16_t>(t.minute), static_cast<std::uint16_t>(t.second),
                      static_cast<std::uint16_t>(ms % 1000)});
    RunSync(0);
    ++runs;
    ASSERT_EQ(Text(Ctl::Label1), "Successful synchronization!") << "hour " << hour;
  }
  const int asked = asksOfSecond() - askedAtStart;
  // 302 s of drift in the week, 60 s at a time: the cap holds for the honest too.
  EXPECT_GE(asked, 4);
  EXPECT_LT(asked, runs / 10);  // but it is asked now and then, not every run
}

TEST_F(NtpRun, KissOfDeathPausesTheServerForLaterRuns) {
  auto kiss = [](const char* code) {
    Script s;
    static std::uint32_t c;
    c = Code(code);
    s.change = [](NtpPacket& p) { p.stratum = 0; p.leap = 3; p.refId = c; };
    return Serve(s);
  };
  // DENY: that address never again in this process; nothing is sent.
  sim::SetUdpServer(Host(), kiss("DENY"));
  SyncNow();
  EXPECT_EQ(Text(Ctl::Label1), "Server refused service!");
  sim::SetUdpServer(Host(), Serve({}));
  sim::PassTime(24 * 3600 * 1000);
  sim::Log().clear();
  SyncNow();
  EXPECT_EQ(Text(Ctl::Label1), "Server refused service!");
  EXPECT_EQ(sim::UdpRequests().size(), 1u);
  EXPECT_TRUE(sim::LogWith("OpenUdpLink").empty());
  ExpectIdleWindow();

  // RATE: one minute, two after a second one in a row, reset by an answer.
  struct Step {
    int waitMs;        // time passed before the run
    bool rate;         // what the server answers if asked
    bool asked;        // whether the run sent anything
    const char* text;
  };
  const Step steps[] = {
      {0, true, true, "Server refused service!"},
      {59999, false, false, "Server refused service!"},
      {1, true, true, "Server refused service!"},       // the second RATE: two minutes
      {119999, false, false, "Server refused service!"},
      {1, false, true, "Successful synchronization!"},  // answered: the streak ends
      {4000, true, true, "Server refused service!"},
      {60000, false, true, "Successful synchronization!"},  // a first RATE again: one minute
  };
  SetUp();
  for (const Step& s : steps) {
    sim::PassTime(s.waitMs);
    sim::SetUdpServer(Host(), s.rate ? kiss("RATE") : Serve({}));
    const std::size_t before = sim::UdpRequests().size();
    SyncNow();
    SCOPED_TRACE("after " + std::to_string(s.waitMs) + " ms");
    EXPECT_EQ(Text(Ctl::Label1), s.text);
    EXPECT_EQ(sim::UdpRequests().size() - before, s.asked ? 1u : 0u);
  }
}

TEST_F(NtpRun, RatePausesDoubleUpToTheSyncPeriod) {
  static std::uint32_t rate = Code("RATE");
  Script s;
  s.change = [](NtpPacket& p) { p.stratum = 0; p.refId = rate; };
  struct Case {
    int scrollValue;
    std::vector<int> pausesMin;
  };
  const Case cases[] = {
      // 1, 2, 4, 8, 16, 32 minutes, then the hour, and the hour again.
      {11, {1, 2, 4, 8, 16, 32, 60, 60}},
      // By hand: on past the hour to the longest period, 12 hours.
      {12, {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 720, 720}},
  };
  for (const Case& c : cases) {
    SetUp();
    SCOPED_TRACE(c.scrollValue);
    sim::Control(Ctl::VScroll1).value = c.scrollValue;
    sim::SetUdpServer(Host(), Serve(s));
    for (int m : c.pausesMin) {
      const std::size_t before = sim::UdpRequests().size();
      SyncNow();
      ASSERT_EQ(Text(Ctl::Label1), "Server refused service!");
      const std::size_t asked = sim::UdpRequests().size();
      EXPECT_EQ(asked, before + 1) << m;  // the pause before it was over
      sim::PassTime(m * 60000 - 1);
      SyncNow();
      EXPECT_EQ(sim::UdpRequests().size(), asked) << m;
      sim::PassTime(1);
    }
  }
}

TEST_F(NtpRun, FourSecondsBetweenQueriesHoldAcrossRuns) {
  SyncNow();
  sim::PassTime(1500);
  SyncNow();  // the second run waits 2.5 s before it may ask
  EXPECT_EQ(Text(Ctl::Label1), "Successful synchronization!");
  // 4 s, and the quarter second a waiting run adds for the way out.
  EXPECT_EQ(RequestTimes(), (std::vector<std::int64_t>{0, 4250}));
  // Another host is not held up by this one.
  EXPECT_EQ(QueryWaitMs(kServerHosts[1], sim::MonotonicNow()), 0);
  EXPECT_GT(QueryWaitMs(Host(), sim::MonotonicNow()), 0);
}

TEST_F(NtpRun, StopAtEachTestClosesWhatIsOpen) {
  struct Case {
    int stopInYield;
    int endsAfterYield;
    int lampsLit;
    std::size_t requests;
    Lines closedOnStop;
  };
  const Lines both = {"CloseUdpLink 1", "CloseNetSession 1"};
  const Case cases[] = {
      {1, 1, 0, 0, {}},  {2, 3, 1, 0, both}, {3, 3, 1, 0, both},  {4, 5, 2, 1, both},
      {6, 7, 3, 1, both}, {7, 7, 3, 1, both}, {8, 9, 4, 1, {}},   {12, 13, 6, 1, {}},
  };
  for (const Case& c : cases) {
    SetUp();
    sim::AtYield(c.stopInYield, [&] { StopRequested = true; });
    SyncNow();
    SCOPED_TRACE("stop in yield " + std::to_string(c.stopInYield));
    EXPECT_EQ(sim::YieldCount(), c.endsAfterYield);
    EXPECT_EQ(Text(Ctl::Label1), "Synchronization aborted.");
    EXPECT_EQ(LampsLit(), LampNames(c.lampsLit));
    EXPECT_EQ(sim::UdpRequests().size(), c.requests);
    EXPECT_EQ(After("SetText Label1 Synchronization aborted.", "Close"), c.closedOnStop);
    EXPECT_TRUE(sim::SetClockCalls().empty());
    ExpectIdleWindow();
  }
}

TEST_F(NtpRun, StopDuringEachWaitEndsTheRunThere) {
  // The lookup takes 2 s and the server never answers: waits 1-8 are the
  // lookup, 9-25 the first request's 4.25 s for its reply, 26-42 the
  // second's, 43-59 the third's.
  struct Case {
    const char* name;
    int stopInWait;
    int lampsLit;
    std::size_t requests;
  };
  const Case cases[] = {
      {"lookup", 1, 0, 0},        {"lookup's end", 8, 0, 0},
      {"reply wait", 9, 2, 1},    {"reply wait's end", 25, 2, 1},
      {"past 2 s", 20, 2, 1},     {"second's reply wait", 26, 2, 2},
      {"last reply wait", 44, 2, 3}, {"last reply wait's end", 59, 2, 3},
  };
  for (const Case& c : cases) {
    SetUp();
    sim::SetLookupMs(2000);
    sim::SetUdpServer(Host(), [](const std::string&) { return std::vector<sim::UdpReply>{}; });
    std::size_t yieldsAtStop = 0;
    sim::AtNetWait(c.stopInWait, [&] {
      yieldsAtStop = static_cast<std::size_t>(sim::YieldCount());
      sim::UserClick(c.stopInWait % 2 ? Ctl::Command2 : Ctl::mPopStop);
    });
    SyncNow();
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sim::NetWaitCount(), c.stopInWait);  // at once: no further wait
    EXPECT_EQ(static_cast<std::size_t>(sim::YieldCount()), yieldsAtStop);
    EXPECT_EQ(Text(Ctl::Label1), "Synchronization aborted.");
    EXPECT_EQ(LampsLit(), LampNames(c.lampsLit));
    EXPECT_EQ(sim::UdpRequests().size(), c.requests);
    EXPECT_TRUE(sim::SetClockCalls().empty());
    ExpectIdleWindow();
  }
}

TEST_F(NtpRun, WindowClosedDuringAWaitOrAYieldEndsWithoutTouchingIt) {
  for (int n : {1, 3, 7, 9, 14}) {  // net waits: lookup, reply, pause
    SetUp();
    sim::SetLookupMs(1000);
    sim::SetUdpServer(Host(), [](const std::string&) { return std::vector<sim::UdpReply>{}; });
    AddTrayIcon();
    sim::AtNetWait(n, [] { plat::UnloadForm(); });
    SyncNow();
    SCOPED_TRACE("closed in net wait " + std::to_string(n));
    EXPECT_EQ(sim::Form().touchesAfterClose, 0);
    EXPECT_EQ(sim::NetWaitCount(), n);
    EXPECT_FALSE(Syncing);
    EXPECT_EQ(sim::OpenUdpLinks(), 0);
    EXPECT_EQ(sim::OpenNetHandles(), 0);
  }
  for (int n = 1; n <= 15; ++n) {
    SetUp();
    AddTrayIcon();
    sim::AtYield(n, [] { plat::UnloadForm(); });
    SyncNow();
    SCOPED_TRACE("closed in yield " + std::to_string(n));
    EXPECT_EQ(sim::Form().touchesAfterClose, 0);
    EXPECT_EQ(sim::YieldCount(), n);
    EXPECT_EQ(sim::OpenUdpLinks(), 0);
    EXPECT_EQ(sim::OpenNetHandles(), 0);
    EXPECT_EQ(sim::SetClockCalls().size(), n <= 13 ? 0u : 1u);
  }
}

TEST_F(NtpRun, PlatformFailuresEndWithTheirTexts) {
  struct Case {
    const char* name;
    void (*arrange)();
    std::string message;
    int lampsLit;
  };
  const Case cases[] = {
      {"no session", [] { sim::FailNetSession(true); }, "Cannot preconfigure the connection!", 0},
      {"name not found", [] { sim::Control(Ctl::Combo1).listIndex = 1; }, "Cannot find host!", 0},
      {"lookup too slow", [] { sim::SetLookupMs(sim::kNever); }, "Cannot find host!", 0},
      {"send fails", [] { sim::FailUdpSend(true); }, "Cannot find host!", 1},
      {"no right to set", [] { sim::SetClockAnswer(plat::SetClockResult::NoPrivilege); },
       "Cannot set the PC clock: administrator rights are needed!", 6},
      {"clock refuses", [] { sim::SetClockAnswer(plat::SetClockResult::Refused); },
       "Cannot set the PC clock!", 6},
  };
  for (const Case& c : cases) {
    SetUp();
    c.arrange();
    SyncNow();
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Text(Ctl::Label1), c.message);
    EXPECT_EQ(LampsLit(), LampNames(c.lampsLit));
    EXPECT_EQ(LastAccuracyMs, -1);
    ExpectIdleWindow();
  }
}

TEST_F(NtpRun, AStopWhileASecondRunWaitsItsTurnSendsNothing) {
  sim::SetUdpServer(Host(), [](const std::string&) { return std::vector<sim::UdpReply>{}; });
  NoteQuerySent(Host(), sim::MonotonicNow() - 1000);  // a run 1 s ago: 3 s to wait
  sim::AtNetWait(5, [] { sim::UserClick(Ctl::Command2); });
  SyncNow();
  EXPECT_EQ(Text(Ctl::Label1), "Synchronization aborted.");
  EXPECT_EQ(LampsLit(), LampNames(1));  // the socket was ready
  EXPECT_TRUE(sim::UdpRequests().empty());
  EXPECT_TRUE(sim::SetClockCalls().empty());
  ExpectIdleWindow();
}

TEST_F(NtpRun, ProtocolIsReadOnceAsTheRunStarts) {
  sim::SetServer(kServerHosts[0], test::TrueServer());
  sim::AtYield(2, [] { Form1::mPopProtocol_Click(Ctl::mPopProtoDaytime); });
  SyncNow();
  EXPECT_EQ(sim::UdpRequests().size(), 1u);
  EXPECT_TRUE(sim::ConnectedHosts().empty());
  EXPECT_EQ(LastAccuracyMs, 24);
  sim::PassTime(5000);
  SyncNow();  // daytime now
  EXPECT_EQ(sim::UdpRequests().size(), 1u);
  EXPECT_EQ(sim::ConnectedHosts(), Lines{Host() + ":13"});
  EXPECT_EQ(Text(Ctl::Label1), "Successful synchronization!");
  EXPECT_EQ(LastAccuracyMs, -1);  // daytime cannot tell how right it set the clock
}

TEST_F(NtpRun, AskingOneHostGivesItsOffsetWithoutTouchingTheWindow) {
  sim::SetUdpServer(kServerHosts[1], Serve({-4200 * kMs, 5, 15}));
  NtpResult r;
  EXPECT_EQ(AskNtpTime(kServerHosts[1], {}, [] { return true; }, 3600000, &r), NtpEnd::Good);
  EXPECT_EQ(r.offset100ns, (-4200 - 5) * kMs);  // half the uneven path's difference
  EXPECT_EQ(r.delay100ns, 20 * kMs);
  EXPECT_EQ(r.accuracyMs, 14);
  EXPECT_EQ(r.arrivedMs, sim::MonotonicNow());
  EXPECT_EQ(sim::YieldCount(), 0);
  EXPECT_TRUE(sim::LogWith("SetText").empty());
  EXPECT_EQ(sim::OpenUdpLinks(), 0);
  EXPECT_EQ(sim::OpenNetHandles(), 0);
  EXPECT_EQ(AskNtpTime("unknown.example", {}, [] { return true; }, 3600000, &r), NtpEnd::NotFound);
}

}  // namespace
}  // namespace zv
