// The certificate time rule: notAfter against the floor always, notBefore
// and the PC clock only once the clock is trusted.
#include <gtest/gtest.h>

#include "sync/nts/nts_cert_times.h"

namespace zv {
namespace {

constexpr std::int64_t kDay = 864000000000;  // 100 ns ticks
constexpr std::int64_t kFloor = 1000 * kDay;

TEST(NtsCertTimes, JudgesATable) {
  const CertValidity good{kFloor - 30 * kDay, kFloor + 60 * kDay};
  const CertValidity root{kFloor - 3000 * kDay, kFloor + 3000 * kDay};
  const struct {
    const char* what;
    std::vector<CertValidity> chain;
    std::int64_t now;
    bool trusted;
    bool ok;
  } cases[] = {
      {"valid, clock relaxed", {good, root}, kFloor, false, true},
      {"valid, clock trusted", {good, root}, kFloor + kDay, true, true},
      {"expired before the floor", {{kFloor - 90 * kDay, kFloor - 1}, root}, kFloor, false, false},
      {"a root expired before the floor", {good, {0, kFloor - kDay}}, kFloor, false, false},
      {"expiring at the floor itself", {{0, kFloor}}, kFloor, false, true},
      {"clock years behind, relaxed: notBefore not asked", {good}, kFloor - 2000 * kDay, false,
       true},
      {"clock years behind, trusted", {good}, kFloor - 2000 * kDay, true, false},
      {"clock past notAfter, relaxed: the floor alone decides", {good}, kFloor + 900 * kDay,
       false, true},
      {"clock past notAfter, trusted", {good}, kFloor + 900 * kDay, true, false},
      {"not yet valid, trusted", {{kFloor + kDay, kFloor + 90 * kDay}}, kFloor, true, false},
      {"no certificate", {}, kFloor, false, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CertTimesOk(c.chain, kFloor, c.now, c.trusted), c.ok) << c.what;
}

}  // namespace
}  // namespace zv
