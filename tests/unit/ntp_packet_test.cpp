// The SNTP packet: its bytes, the reply checks, the era rule, and the
// offset, delay and accuracy arithmetic.
#include <gtest/gtest.h>

#include <string>

#include "platform/udp.h"
#include "schedule/date_time.h"
#include "sync/ntp/ntp_packet.h"

namespace zv {
namespace {

constexpr std::uint64_t kNonce = 0x0123456789ABCDEFu;
constexpr std::int64_t kTicksPerMs = 10000;

// A time as 100 ns since 1601, from its calendar second and extra ticks.
std::int64_t At(const DateTime& t, std::int64_t ticks = 0) {
  return (ToSerialSeconds(t) - ToSerialSeconds({1601, 1, 1, 0, 0, 0})) * 10000000 + ticks;
}

std::uint32_t Code(const char* four) {
  return static_cast<std::uint32_t>(four[0]) << 24 | static_cast<std::uint32_t>(four[1]) << 16 |
         static_cast<std::uint32_t>(four[2]) << 8 | static_cast<std::uint32_t>(four[3]);
}

// A good reply to the request with kNonce.
NtpPacket GoodReply() {
  NtpPacket p;
  p.leap = 0;
  p.version = 4;
  p.mode = 4;
  p.stratum = 1;
  p.refId = Code("NIST");
  p.rootDelay = 0x0100;
  p.rootDispersion = 0x0200;
  p.originate = kNonce;
  p.receive = NtpStampFrom100ns(At({2026, 12, 18, 10, 0, 0}));
  p.transmit = p.receive + 1000;
  return p;
}

TEST(NtpPacket, RequestIsModeThreeVersionFourWithOnlyTheNonce) {
  const std::string r = NtpRequest(kNonce);
  ASSERT_EQ(r.size(), 48u);
  EXPECT_EQ(static_cast<unsigned char>(r[0]), 0x23u);  // leap 0, version 4, mode 3
  EXPECT_EQ(r.substr(1, 39), std::string(39, '\0'));   // nothing of our clock
  EXPECT_EQ(r.substr(40), std::string("\x01\x23\x45\x67\x89\xAB\xCD\xEF", 8));
}

TEST(NtpPacket, WrittenFieldsReadBack) {
  NtpPacket p = GoodReply();
  p.leap = 2;
  p.version = 3;
  p.stratum = 200;
  p.poll = -6;
  p.precision = -20;
  p.reference = 0xFEDCBA9876543210u;
  const std::string bytes = WriteNtpPacket(p);
  const auto q = ReadNtpPacket(bytes + "extension");
  ASSERT_TRUE(q);
  EXPECT_EQ(q->leap, 2);
  EXPECT_EQ(q->version, 3);
  EXPECT_EQ(q->mode, 4);
  EXPECT_EQ(q->stratum, 200);
  EXPECT_EQ(q->poll, -6);
  EXPECT_EQ(q->precision, -20);
  EXPECT_EQ(q->rootDelay, p.rootDelay);
  EXPECT_EQ(q->rootDispersion, p.rootDispersion);
  EXPECT_EQ(q->refId, Code("NIST"));
  EXPECT_EQ(q->reference, p.reference);
  EXPECT_EQ(q->originate, kNonce);
  EXPECT_EQ(q->receive, p.receive);
  EXPECT_EQ(q->transmit, p.transmit);
  EXPECT_FALSE(ReadNtpPacket(bytes.substr(0, 47)));
}

TEST(NtpPacket, ReplyChecks) {
  struct Case {
    const char* what;
    void (*change)(NtpPacket&);
    std::size_t length;
    bool fromServer;
    NtpVerdict verdict;
  };
  using V = NtpVerdict;
  const Case cases[] = {
      {"good", [](NtpPacket&) {}, 48, true, V::Good},
      {"with an extension", [](NtpPacket&) {}, 68, true, V::Good},
      {"another address or port", [](NtpPacket&) {}, 48, false, V::Dropped},
      {"short", [](NtpPacket&) {}, 47, true, V::Dropped},
      {"empty", [](NtpPacket&) {}, 0, true, V::Dropped},
      {"mode 3", [](NtpPacket& p) { p.mode = 3; }, 48, true, V::Dropped},
      {"mode 5", [](NtpPacket& p) { p.mode = 5; }, 48, true, V::Dropped},
      {"version 3", [](NtpPacket& p) { p.version = 3; }, 48, true, V::Good},
      {"version 2", [](NtpPacket& p) { p.version = 2; }, 48, true, V::Dropped},
      {"version 5", [](NtpPacket& p) { p.version = 5; }, 48, true, V::Dropped},
      {"wrong originate", [](NtpPacket& p) { p.originate ^= 1; }, 48, true, V::Dropped},
      {"zero originate", [](NtpPacket& p) { p.originate = 0; }, 48, true, V::Dropped},
      {"zero transmit", [](NtpPacket& p) { p.transmit = 0; }, 48, true, V::Dropped},
      {"leap 1", [](NtpPacket& p) { p.leap = 1; }, 48, true, V::Good},
      {"leap 3", [](NtpPacket& p) { p.leap = 3; }, 48, true, V::Unhealthy},
      {"stratum 15", [](NtpPacket& p) { p.stratum = 15; }, 48, true, V::Good},
      {"stratum 16", [](NtpPacket& p) { p.stratum = 16; }, 48, true, V::Unhealthy},
      {"stratum 0 no code", [](NtpPacket& p) { p.stratum = 0; p.refId = 0; }, 48, true, V::Unhealthy},
      {"stratum 0 INIT", [](NtpPacket& p) { p.stratum = 0; p.refId = Code("INIT"); }, 48, true,
       V::Unhealthy},
      {"DENY, leap 3", [](NtpPacket& p) { p.stratum = 0; p.leap = 3; p.refId = Code("DENY"); }, 48,
       true, V::KissDeny},
      {"RSTR, leap 3", [](NtpPacket& p) { p.stratum = 0; p.leap = 3; p.refId = Code("RSTR"); }, 48,
       true, V::KissDeny},
      {"RATE, leap 3", [](NtpPacket& p) { p.stratum = 0; p.leap = 3; p.refId = Code("RATE"); }, 48,
       true, V::KissRate},
      {"RATE, zero transmit",
       [](NtpPacket& p) { p.stratum = 0; p.refId = Code("RATE"); p.transmit = 0; }, 48, true,
       V::KissRate},
      {"DENY with a wrong originate",
       [](NtpPacket& p) { p.stratum = 0; p.refId = Code("DENY"); p.originate = 7; }, 48, true,
       V::Dropped},
      {"DENY from another port", [](NtpPacket& p) { p.stratum = 0; p.refId = Code("DENY"); }, 48,
       false, V::Dropped},
      {"DENY at stratum 1", [](NtpPacket& p) { p.refId = Code("DENY"); }, 48, true, V::Good},
      {"root delay just under 1 s", [](NtpPacket& p) { p.rootDelay = 0xFFFF; }, 48, true, V::Good},
      {"root delay 1 s", [](NtpPacket& p) { p.rootDelay = 0x10000; }, 48, true, V::Unhealthy},
      {"root delay negative", [](NtpPacket& p) { p.rootDelay = 0xFFFF0000u; }, 48, true,
       V::Unhealthy},
      {"root dispersion 1 s", [](NtpPacket& p) { p.rootDispersion = 0x10000; }, 48, true,
       V::Unhealthy},
  };
  for (const Case& c : cases) {
    NtpPacket p = GoodReply();
    c.change(p);
    std::string bytes = WriteNtpPacket(p) + std::string(20, '\x55');
    bytes.resize(c.length);
    EXPECT_EQ(JudgeNtpReply(bytes, c.fromServer, kNonce), c.verdict) << c.what;
  }
}

TEST(NtpPacket, EraRuleReadsBothErasWhateverTheLocalClock) {
  struct Case {
    std::uint64_t stamp;
    std::int64_t time100ns;
  };
  const Case cases[] = {
      {0x83AA7E80ull << 32, At({1970, 1, 1, 0, 0, 0})},
      {0x80000000ull << 32, At({1968, 1, 20, 3, 14, 8})},   // first of the 1900 era's half
      {0xFFFFFFFFull << 32, At({2036, 2, 7, 6, 28, 15})},  // last second from 1900
      {0, At({2036, 2, 7, 6, 28, 16})},                     // the 2036 era begins
      {0x00000001ull << 32 | 0x80000000u, At({2036, 2, 7, 6, 28, 17}, 5000000)},
      {0x0BE50E00ull << 32, At({2042, 6, 5, 0, 0, 0})},     // well into the new era
      {0x7FFFFFFFull << 32, At({2104, 2, 26, 9, 42, 23})},  // last of the 2036 era's half
      {(0xE1B65F80ull << 32) | 1, At({2020, 1, 1, 0, 0, 0})},  // a fraction under 50 ns rounds down
      {(0xE1B65F80ull << 32) | 0xFFFFFFFFu, At({2020, 1, 1, 0, 0, 1})},  // just under 1 s rounds up
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NtpStampTo100ns(c.stamp), c.time100ns) << std::hex << c.stamp;
    // Whole and half seconds go back to the same stamp.
    if ((c.stamp & 0x7FFFFFFFu) == 0) EXPECT_EQ(NtpStampFrom100ns(c.time100ns), c.stamp) << std::hex << c.stamp;
  }
  // Any 100 ns count survives the trip through the wire format.
  for (std::int64_t t : {At({1990, 5, 6, 7, 8, 9}, 1234567), At({2040, 2, 29, 23, 59, 59}, 9999999),
                         At({2036, 2, 7, 6, 28, 15}, 9999999), At({2100, 1, 1, 0, 0, 0}, 1)})
    EXPECT_EQ(NtpStampTo100ns(NtpStampFrom100ns(t)), t) << t;
}

TEST(NtpPacket, OffsetAndDelay) {
  struct Case {
    const char* what;
    std::int64_t t1, t2, t3, t4;
    std::int64_t offset100ns, delay100ns;
  };
  const std::int64_t now = At({2026, 12, 18, 10, 0, 0});
  const std::int64_t ms = kTicksPerMs;
  const std::int64_t decades = At({2040, 3, 1, 0, 0, 0}) - At({2001, 9, 9, 0, 0, 0});
  const Case cases[] = {
      {"same clock, 20 ms each way, 1 ms in the server", now, now + 20 * ms, now + 21 * ms,
       now + 41 * ms, 0, 40 * ms},
      {"server 2.134 s ahead", now, now + 2134 * ms + 5 * ms, now + 2134 * ms + 5 * ms,
       now + 10 * ms, 2134 * ms, 10 * ms},
      {"300 ms each way, server 300 ms behind", now, now, now, now + 600 * ms, -300 * ms, 600 * ms},
      {"uneven path: half the difference is the error", now, now + 30 * ms, now + 30 * ms,
       now + 40 * ms, 10 * ms, 40 * ms},
      {"our clock decades slow", now, now + decades + 7, now + decades + 9, now + 16, decades, 14},
      {"our clock decades fast", now + decades, now + 7, now + 9, now + decades + 16, -decades, 14},
      {"an odd sum rounds down", now, now + 1, now + 1, now + 1, 0, 1},
      // Down, not towards zero: -0.5 and -1.5 ticks are -1 and -2.
      {"a negative odd sum rounds down too", now, now, now, now + 1, -1, 1},
      {"server 1.5 ticks behind", now, now - 1, now - 1, now + 1, -2, 1},
      {"our clock decades fast, an odd sum", now + decades, now + 7, now + 8, now + decades + 16,
       -decades - 1, 15},
      {"negative delay", now, now + 50 * ms, now + 60 * ms, now + 5 * ms, 525 * ms / 10, -5 * ms},
  };
  for (const Case& c : cases) {
    const NtpSample s = SampleOf(c.t1, c.t2, c.t3, c.t4);
    EXPECT_EQ(s.offset100ns, c.offset100ns) << c.what;
    EXPECT_EQ(s.delay100ns, c.delay100ns) << c.what;
  }
}

TEST(NtpPacket, AccuracyIsHalfTheTripPlusDispersionRoundedUp) {
  struct Case {
    std::int64_t delay100ns;
    std::uint32_t rootDispersion;
    std::int32_t ms;
  };
  const Case cases[] = {
      {0, 0, 0},
      {20 * kTicksPerMs, 0, 10},
      {20 * kTicksPerMs + 2, 0, 11},  // a hair over: the next ms
      {1, 0, 1},
      {0, 1, 1},                       // 15 µs of dispersion
      {0, 0x8000, 500},
      {24 * kTicksPerMs, 0x0147, 17},  // 12 ms + 4.99 ms
      {24 * kTicksPerMs, 0x0148, 18},  // 12 ms + 5.005 ms
      {600 * kTicksPerMs, 0xFFFF, 1300},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AccuracyMs(c.delay100ns, c.rootDispersion), c.ms)
        << c.delay100ns << " " << c.rootDispersion;
}

TEST(NtpPacket, SetRecordRoundsToTheMillisecondAndCarries) {
  struct Case {
    std::int64_t time100ns;
    plat::SystemTime record;
  };
  const Case cases[] = {
      {At({1970, 1, 1, 0, 0, 0}), {1970, 1, 0, 1, 0, 0, 0, 0}},
      {At({2026, 12, 18, 10, 0, 0}, 4999), {2026, 12, 0, 18, 10, 0, 0, 0}},
      {At({2026, 12, 18, 10, 0, 0}, 5000), {2026, 12, 0, 18, 10, 0, 0, 1}},
      {At({2026, 12, 18, 10, 0, 0}, 1234567), {2026, 12, 0, 18, 10, 0, 0, 123}},
      {At({2040, 2, 29, 23, 59, 59}, 9996000), {2040, 3, 0, 1, 0, 0, 0, 0}},
      {At({2099, 12, 31, 23, 59, 59}, 9994999), {2099, 12, 0, 31, 23, 59, 59, 999}},
  };
  for (const Case& c : cases) {
    const plat::SystemTime r = SetRecordAt100ns(c.time100ns);
    EXPECT_EQ(std::vector<int>({r.wYear, r.wMonth, r.wDayOfWeek, r.wDay, r.wHour, r.wMinute,
                                r.wSecond, r.wMilliseconds}),
              std::vector<int>({c.record.wYear, c.record.wMonth, c.record.wDayOfWeek, c.record.wDay,
                                c.record.wHour, c.record.wMinute, c.record.wSecond,
                                c.record.wMilliseconds}))
        << c.time100ns;
  }
}

// A request's stamp is the middle of the call that sent it, so that the
// offset is not skewed by the half of the call on either side of the wire;
// a clock that went back meanwhile leaves the reading before the call.
TEST(NtpPacket, RequestStampIsTheMiddleOfItsSend) {
  struct Case {
    std::int64_t before, after, stamp;
  };
  const Case cases[] = {
      {At({2027, 1, 4, 8, 0, 0}), At({2027, 1, 4, 8, 0, 0}, 2500), At({2027, 1, 4, 8, 0, 0}, 1250)},
      {1000, 1001, 1000},  // below a tick: the earlier
      {7000, 7000, 7000},
      {9000, 4000, 9000},  // the clock went back during the send
  };
  for (const Case& c : cases)
    EXPECT_EQ(plat::SendStamp100ns(c.before, c.after), c.stamp) << c.before << " " << c.after;
}

}  // namespace
}  // namespace zv
