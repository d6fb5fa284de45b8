// An NTP request answered by "port unreachable": nothing listens at that
// address, so it has failed the run at once. The next request goes to the
// name's next address without the 4.25 s wait, the refusing address is not
// asked again, and with no address left the run ends at once.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/sim/sim.h"
#include "sync/ntp/ntp_packet.h"
#include "sync/protocol.h"
#include "sync/run_state.h"
#include "sync/sync_run.h"
#include "test_world.h"

namespace zv::test {
namespace {

using Requests = std::vector<std::pair<std::string, std::int64_t>>;  // address, ms after the first

enum class At { Refuses, Serves, Silent };

// A server whose clock is ours, 20 ms away each way.
std::vector<sim::UdpReply> GoodReply(const std::string& request) {
  const auto req = ReadNtpPacket(request);
  NtpPacket p;
  p.rootDispersion = 0x0100;
  p.originate = req ? req->transmit : 0;
  p.receive = p.transmit = NtpStampFrom100ns(sim::UtcNow100ns() + 20 * 10000);
  return {{WriteNtpPacket(p), 40}};
}

std::vector<sim::UdpReply> Unreachable(const std::string&) {
  sim::UdpReply r;
  r.delayMs = 1;
  r.refused = true;
  return {r};
}

TEST(NtpRefusedAddress, FailsThatAddressAtOnce) {
  struct Case {
    const char* what;
    std::vector<At> servers;  // at 192.0.2.1, .2, ... in the lookup's order
    const char* status;
    Requests requests;
    std::int64_t endsMs;  // after the first request
  };
  const std::string a = "192.0.2.1", b = "192.0.2.2", c = "192.0.2.3";
  const Case cases[] = {
      {"alone", {At::Refuses}, "Cannot find host!", {{a, 0}}, 1},
      {"before a good one", {At::Refuses, At::Serves}, "Successful synchronization!", {{a, 0}, {b, 1}}, 41},
      // The silent first keeps its 4.25 s; the refusing second hands on at once.
      {"after a silent one",
       {At::Silent, At::Refuses, At::Serves},
       "Successful synchronization!",
       {{a, 0}, {b, 4250}, {c, 4251}},
       4291},
      // Round again with fewer than three: the silent one, never the refusing one.
      {"before a silent one",
       {At::Refuses, At::Silent},
       "Cannot find host!",
       {{a, 0}, {b, 1}, {b, 4251}},
       8501},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ResetWorld();
    FormReady = true;
    ChosenProtocol = Protocol::Ntp;
    sim::Control(Ctl::Combo1).listIndex = 0;
    std::vector<std::string> addresses;
    for (std::size_t i = 0; i < k.servers.size(); ++i) {
      const std::string address = "192.0.2." + std::to_string(i + 1);
      addresses.push_back(address);
      if (k.servers[i] == At::Serves) sim::SetUdpServer(address, GoodReply);
      if (k.servers[i] == At::Refuses) sim::SetUdpServer(address, Unreachable);
    }
    sim::SetHostAddresses(kServerHosts[0], addresses);
    SyncNow();
    EXPECT_EQ(sim::Control(Ctl::Label1).text, k.status);
    ASSERT_FALSE(sim::UdpRequests().empty());
    const std::int64_t first = sim::UdpRequests()[0].atMs;
    Requests requests;
    for (const sim::UdpSent& r : sim::UdpRequests()) requests.emplace_back(r.host, r.atMs - first);
    EXPECT_EQ(requests, k.requests);
    EXPECT_EQ(sim::MonotonicNow() - first, k.endsMs);
    EXPECT_EQ(sim::OpenUdpLinks(), 0);
  }
}

TEST(NtpRefusedAddress, ALateRefusalOfAnEarlierAddressDoesNotEndTheWait) {
  // The first address is silent, then its refusal comes after the second
  // request went: the second's reply is still waited for, and taken.
  ResetWorld();
  FormReady = true;
  ChosenProtocol = Protocol::Ntp;
  sim::Control(Ctl::Combo1).listIndex = 0;
  sim::SetHostAddresses(kServerHosts[0], {"192.0.2.1", "192.0.2.2"});
  sim::SetUdpServer("192.0.2.1", [](const std::string&) {
    sim::UdpReply r;
    r.delayMs = 4300;
    r.refused = true;
    return std::vector<sim::UdpReply>{r};
  });
  sim::SetUdpServer("192.0.2.2", [](const std::string& request) {
    auto replies = GoodReply(request);
    replies[0].delayMs = 500;
    return replies;
  });
  SyncNow();
  EXPECT_EQ(sim::Control(Ctl::Label1).text, "Successful synchronization!");
  ASSERT_EQ(sim::UdpRequests().size(), 2u);
  EXPECT_EQ(sim::UdpRequests()[1].atMs - sim::UdpRequests()[0].atMs, 4250);
}

}  // namespace
}  // namespace zv::test
