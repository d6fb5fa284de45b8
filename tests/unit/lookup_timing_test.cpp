// When the network's waits are judged: a server's refusal pause as the
// lookup ends, the lookup's time spent out of the connect's limit, and the
// 4 s rule for an address that a staggered connect reached late.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/sim/sim.h"
#include "sync/daytime/daytime_fetch.h"
#include "sync/ntp/ntp_packet.h"
#include "sync/protocol.h"
#include "sync/query_spacing.h"
#include "sync/run_state.h"
#include "sync/server_refusals.h"
#include "sync/sync_run.h"
#include "test_world.h"

namespace zv {
namespace {

constexpr std::int64_t kMs = 10000;  // 100 ns per ms

// An NTP server 1 s ahead of the sim's clock that answers `kiss` (0: time).
sim::UdpServer NtpServer(std::uint32_t kiss) {
  return [kiss](const std::string& request) {
    NtpPacket p;
    p.stratum = kiss ? 0 : 1;
    p.leap = kiss ? 3 : 0;
    p.refId = kiss ? kiss : 0x4E495354;  // "NIST"
    p.rootDispersion = 0x0100;
    p.originate = ReadNtpPacket(request)->transmit;
    p.receive = NtpStampFrom100ns(sim::UtcNow100ns() + 1000 * kMs + 20 * kMs);
    p.transmit = p.receive;
    return std::vector<sim::UdpReply>{{WriteNtpPacket(p), 40}};
  };
}
constexpr std::uint32_t kRate = 0x52415445;  // "RATE"

// A server that said RATE is left alone until its pause ends; whether the
// pause has ended is judged when the lookup has found its addresses, not
// when the run began to look them up.
TEST(LookupTiming, AnNtpServersPauseIsJudgedWhenTheLookupEnds) {
  struct Case {
    int lookupMs;
    bool asked;
  };
  // The run starts 58 s into the one-minute pause.
  const Case cases[] = {{0, false}, {1000, false}, {1999, false}, {2000, true}, {3000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lookupMs);
    test::ResetWorld();
    FormReady = true;
    ChosenProtocol = Protocol::Ntp;
    sim::Control(Ctl::Combo1).listIndex = 0;
    sim::Control(Ctl::VScroll1).value = 11;
    sim::SetUdpServer(kServerHosts[0], NtpServer(kRate));
    SyncNow();
    ASSERT_EQ(sim::Control(Ctl::Label1).text, "Server refused service!");
    const std::int64_t rateAt = sim::UdpRequests().back().atMs + 40;
    sim::SetUdpServer(kServerHosts[0], NtpServer(0));
    sim::PassTime(static_cast<int>(rateAt + kFirstRatePauseMs - 2000 - sim::MonotonicNow()));
    sim::SetLookupMs(c.lookupMs);
    SyncNow();
    EXPECT_EQ(sim::UdpRequests().size(), c.asked ? 2u : 1u);
    EXPECT_EQ(sim::Control(Ctl::Label1).text,
              c.asked ? "Successful synchronization!" : "Server refused service!");
  }
}

// The daytime connect has one limit for the lookup and the connect together;
// the wait for the server's turn between them is not the network's.
TEST(LookupTiming, TheLookupIsSpentOutOfTheConnectLimit) {
  struct Case {
    const char* name;
    int lookupMs;
    int askedBeforeMs;  // the address was last asked this long before; -1: never
    int acceptMs;
    plat::WaitEnd end;
    int tookMs;
  };
  const Case cases[] = {
      {"a quick lookup", 0, -1, 9900, plat::WaitEnd::Done, 9900},
      {"6 s to look up, 3.9 s to accept", 6000, -1, 3900, plat::WaitEnd::Done, 9900},
      {"6 s to look up, 4.1 s to accept", 6000, -1, 4100, plat::WaitEnd::Failed, 10000},
      {"6 s to look up, never accepting", 6000, -1, sim::kNever, plat::WaitEnd::Failed, 10000},
      {"a lookup of the whole limit", 10000, -1, 0, plat::WaitEnd::Failed, 10000},
      // Asked 2 s before: the turn comes 2.25 s after the lookup, and is not spent.
      {"a turn waited between", 0, 2000, 9900, plat::WaitEnd::Done, 2250 + 9900},
      {"a turn waited, then too slow", 1000, 2000, 9100, plat::WaitEnd::Failed, 1000 + 1250 + 9000},
  };
  const std::string host = "slow.example";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ResetWorld();
    sim::SetServer(host, {"x", false, c.acceptMs});
    if (c.askedBeforeMs >= 0) {
      NoteQuerySent(host, sim::MonotonicNow());
      sim::PassTime(c.askedBeforeMs);
    }
    sim::SetLookupMs(c.lookupMs);
    FetchHandles h;
    ASSERT_TRUE(h.OpenSession());
    const std::int64_t start = sim::MonotonicNow();
    EXPECT_EQ(h.Connect(host), c.end);
    EXPECT_EQ(sim::MonotonicNow() - start, c.tookMs);
    h.Close();
  }
}

// Each address's queries, as the servers saw them.
std::map<std::string, std::vector<std::int64_t>> TriesByAddress() {
  std::map<std::string, std::vector<std::int64_t>> out;
  for (const sim::ConnectAttempt& t : sim::ConnectAttempts()) out[t.address].push_back(t.atMs);
  return out;
}

// The first name stands for a silent address and an answering one; the
// connect reaches the second 2 s on, as the platform staggers its tries.
class StaggeredSpacing : public ::testing::Test {
 protected:
  const std::string kSilent = "192.0.2.10", kAnswering = "192.0.2.11";
  void SetUp() override {
    test::ResetWorld();
    FormReady = true;
    sim::SetHostAddresses(kServerHosts[0], {kSilent, kAnswering});
    sim::SetServer(kSilent, {"", false, sim::kNever});
    sim::SetServer(kAnswering, test::TrueServer());
  }
  // Runs on the first name, then at once on the second standing for
  // `addresses`; how many tries the first run made.
  std::size_t RunTwice(std::vector<std::string> addresses) {
    sim::SetHostAddresses(kServerHosts[1], std::move(addresses));
    sim::Control(Ctl::Combo1).listIndex = 0;
    SyncNow();
    EXPECT_EQ(sim::Control(Ctl::Label1).text, "Successful synchronization!");
    EXPECT_EQ(TriesByAddress()[kAnswering].size(), 1u);
    const std::size_t firstRunTries = sim::ConnectAttempts().size();
    sim::Control(Ctl::Combo1).listIndex = 1;
    SyncNow();
    EXPECT_EQ(sim::Control(Ctl::Label1).text, "Successful synchronization!");
    return firstRunTries;
  }
};

// Whatever address a connect lands on, none of those it may try is asked
// again sooner than 4 s after that connect began.
TEST_F(StaggeredSpacing, NoAddressOfAConnectIsAskedWithinFourSecondsOfIt) {
  for (const std::vector<std::string>& second :
       {std::vector<std::string>{kAnswering}, {kSilent, kAnswering}, {kAnswering, kSilent}}) {
    SetUp();
    const std::int64_t firstConnect = sim::MonotonicNow();
    const std::size_t firstRunTries = RunTwice(second);
    ASSERT_GT(sim::ConnectAttempts().size(), firstRunTries);
    for (std::size_t i = firstRunTries; i < sim::ConnectAttempts().size(); ++i)
      EXPECT_GE(sim::ConnectAttempts()[i].atMs - firstConnect, kMinQueryGapMs)
          << sim::ConnectAttempts()[i].address;
  }
}

// A server never sees two queries within 4 s, counted from when each query
// reached it; the answering address above was reached 2 s into its connect.
TEST_F(StaggeredSpacing, FourSecondsHoldFromTheMomentEachQueryWent) {
  for (const std::vector<std::string>& second :
       {std::vector<std::string>{kAnswering}, {kSilent, kAnswering}, {kAnswering, kSilent}}) {
    SetUp();
    RunTwice(second);
    for (const auto& [address, times] : TriesByAddress())
      for (std::size_t i = 1; i < times.size(); ++i)
        EXPECT_GE(times[i] - times[i - 1], kMinQueryGapMs) << address << ", query " << i;
  }
}

}  // namespace
}  // namespace zv
