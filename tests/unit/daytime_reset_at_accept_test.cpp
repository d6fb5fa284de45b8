// A daytime server that accepts and resets (or closes) before its first byte
// fails its address as a refusal would: the name's next address is asked at once, and
// with none left the run ends at once as on a cut line. No address is asked
// twice in a run.
#include <string>
#include <utility>
#include <vector>

#include "sync/sync_run.h"
#include "test_world.h"

namespace zv::test {
namespace {

using Attempts = std::vector<std::pair<std::string, std::int64_t>>;  // address, ms after the start

enum class At { Resets, ClosesMute, Serves, Silent };

class ResetAtAccept : public UiWorld {};

TEST_F(ResetAtAccept, FailsItsAddressAndTheNextIsAskedAtOnce) {
  struct Case {
    const char* what;
    std::vector<At> servers;  // at 192.0.2.1, .2, ... in the lookup's order
    const char* status;
    Attempts attempts;
  };
  const std::string a = "192.0.2.1", b = "192.0.2.2", c = "192.0.2.3";
  const Case cases[] = {
      {"alone", {At::Resets}, "Time error!", {{a, 0}}},
      {"before a good one", {At::Resets, At::Serves}, "Successful synchronization!", {{a, 0}, {b, 0}}},
      {"both reset", {At::Resets, At::Resets}, "Time error!", {{a, 0}, {b, 0}}},
      {"a close without a word", {At::ClosesMute, At::Serves}, "Successful synchronization!",
       {{a, 0}, {b, 0}}},
      // The silent first has its 2 s share; the resetting second hands its
      // turn to the third at once, and the first is not asked again.
      {"after a silent one",
       {At::Silent, At::Resets, At::Serves},
       "Successful synchronization!",
       {{a, 0}, {b, 2000}, {c, 2000}}},
  };
  for (const Case& k : cases) {
    SetUp();
    SCOPED_TRACE(k.what);
    std::vector<std::string> addresses;
    for (std::size_t i = 0; i < k.servers.size(); ++i) {
      const std::string address = "192.0.2." + std::to_string(i + 1);
      addresses.push_back(address);
      sim::Server s = TrueServer();
      if (k.servers[i] == At::Resets) s.readFails = true;
      if (k.servers[i] == At::ClosesMute) s = sim::Server{};
      if (k.servers[i] != At::Silent) sim::SetServer(address, s);
    }
    sim::SetHostAddresses(kServerHosts[0], addresses);
    Start();
    const std::int64_t start = sim::MonotonicNow();
    SyncNow();
    EXPECT_EQ(Text(Ctl::Label1), k.status);
    Attempts attempts;
    for (const sim::ConnectAttempt& t : sim::ConnectAttempts()) attempts.emplace_back(t.address, t.atMs - start);
    EXPECT_EQ(attempts, k.attempts);
    // It ends as soon as the last address has answered, never at the 10 s.
    EXPECT_EQ(sim::MonotonicNow() - start, k.attempts.back().second);
    EXPECT_EQ(sim::OpenNetHandles(), 0);
  }
}

}  // namespace
}  // namespace zv::test
