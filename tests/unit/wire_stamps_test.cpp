// Where a request and its reply are stamped: the middle of the send, the
// clock read before the read that found a reply, and a wake's own moment,
// however slow the socket calls around them are (as under Wine).
#include <gtest/gtest.h>

#include <vector>

#include "sync/ntp/wire_stamps.h"

namespace zv {
namespace {

// The fake thread's clock: it moves only inside the socket calls below.
std::int64_t g_now100ns = 0;
std::int64_t Now100ns() { return g_now100ns; }
std::int64_t NowUs() { return g_now100ns / 10; }
const WireClock kClock{Now100ns, NowUs};

constexpr std::int64_t kStart = 133000000000000000;  // some day in 2022
constexpr std::int64_t kSendCost = 2300;            // 230 µs inside the send
constexpr std::int64_t kReadCost = 1000;            // 100 µs per read

// A socket whose datagrams come at given moments, read one call at a time.
struct FakeSocket {
  std::vector<std::int64_t> comes100ns;  // when each datagram is in, in order
  std::size_t taken = 0;
  std::vector<std::int64_t> stamps;  // what each read-in datagram was stamped
  std::int64_t sentAt = 0;           // the clock the send saw
  bool sendGoes = true;
};

bool Send(void* context) {
  FakeSocket& s = *static_cast<FakeSocket*>(context);
  g_now100ns += kSendCost / 2;
  s.sentAt = g_now100ns;
  g_now100ns += kSendCost / 2;
  return s.sendGoes;
}

// Reads until nothing more is in: each call takes kReadCost, and finds what
// came before it returned.
bool ReadAll(void* context, std::int64_t seen100ns) {
  FakeSocket& s = *static_cast<FakeSocket*>(context);
  const std::size_t had = s.stamps.size();
  for (;;) {
    g_now100ns += kReadCost;
    if (s.taken == s.comes100ns.size() || s.comes100ns[s.taken] > g_now100ns) break;
    ++s.taken;
    s.stamps.push_back(seen100ns);
  }
  return s.stamps.size() != had;
}

// The wait: asleep until the next datagram comes, or 40 ms without one.
int WaitForNext(void* context) {
  const FakeSocket& s = *static_cast<FakeSocket*>(context);
  if (s.taken == s.comes100ns.size()) {
    g_now100ns += 400000;
    return 1;
  }
  if (s.comes100ns[s.taken] > g_now100ns) g_now100ns = s.comes100ns[s.taken];
  return 0;
}

TEST(WireStamps, ARequestIsStampedAtTheMiddleOfItsSend) {
  for (const bool goes : {true, false}) {
    g_now100ns = kStart;
    FakeSocket s;
    s.sendGoes = goes;
    const SentStamps sent = SendStamped(kClock, Send, &s);
    EXPECT_EQ(sent.sent, goes);
    EXPECT_EQ(sent.before100ns, kStart);
    EXPECT_EQ(sent.after100ns, kStart + kSendCost);
    EXPECT_EQ(sent.stamp100ns, s.sentAt);
  }
}

TEST(WireStamps, AReplyDuringTheWatchIsStampedBeforeTheReadThatFoundIt) {
  struct Case {
    std::int64_t comesAfterSend100ns;
    std::int64_t stamp100ns;  // after the send
  };
  const Case cases[] = {
      {0, 0},        // in before the first look: the send's end
      {500, 0},      // in during the first read
      {2500, 2000},  // during the third: the clock read before it
      {9990, 9000},  // in the watch's last read
  };
  for (const Case& c : cases) {
    g_now100ns = kStart;
    FakeSocket s;
    const SentStamps sent = SendStamped(kClock, Send, &s);
    s.comes100ns = {sent.after100ns + c.comesAfterSend100ns};
    EXPECT_TRUE(WatchAfterSend(kClock, sent.after100ns, ReadAll, &s)) << c.comesAfterSend100ns;
    ASSERT_EQ(s.stamps.size(), 1u);
    EXPECT_EQ(s.stamps[0] - sent.after100ns, c.stamp100ns) << c.comesAfterSend100ns;
    // Never after the wire, and at most one read before it.
    EXPECT_LE(s.stamps[0], s.comes100ns[0]);
    EXPECT_GT(s.stamps[0] + kReadCost, s.comes100ns[0]);
  }
}

TEST(WireStamps, TheWatchHoldsTheThreadAMillisecondAtMost) {
  g_now100ns = kStart;
  FakeSocket s;
  const SentStamps sent = SendStamped(kClock, Send, &s);
  s.comes100ns = {sent.after100ns + 10 * kWatchAfterSendUs + 3 * kReadCost};
  EXPECT_FALSE(WatchAfterSend(kClock, sent.after100ns, ReadAll, &s));
  EXPECT_TRUE(s.stamps.empty());
  EXPECT_GE(g_now100ns - sent.after100ns, 10 * kWatchAfterSendUs);
  EXPECT_LE(g_now100ns - sent.after100ns, 10 * kWatchAfterSendUs + kReadCost);
}

TEST(WireStamps, WhatAWakeFindsIsStampedAtTheWakeHoweverLongTheReads) {
  g_now100ns = kStart;
  FakeSocket s;
  // Two datagrams in together, 20 ms after the send, read 0.1 ms apart.
  s.comes100ns = {kStart + 200000, kStart + 200000};
  EXPECT_EQ(ReadInAtWake(kClock, WaitForNext, 0, ReadAll, &s), 0);
  EXPECT_EQ(s.stamps, (std::vector<std::int64_t>{kStart + 200000, kStart + 200000}));
  EXPECT_GT(g_now100ns, kStart + 200000 + kReadCost);
  // A wait that ran out reads nothing.
  const std::int64_t before = g_now100ns;
  EXPECT_EQ(ReadInAtWake(kClock, WaitForNext, 0, ReadAll, &s), 1);
  EXPECT_EQ(s.stamps.size(), 2u);
  EXPECT_EQ(g_now100ns, before + 400000);
}

TEST(WireStamps, TheDirectLookForADueReplyStartsItsLeadBeforeIt) {
  struct Case {
    std::int64_t lastDelay100ns, sinceSend100ns;
    std::int64_t waitMs;
  };
  const Case cases[] = {
      {0, 0, -1},                // no round trip known
      {800000, 0, 78},           // 80 ms: looked for from 78 ms
      {809999, 0, 78},           // cut down, never past the lead
      {800000, 770000, 1},       // 3 ms left
      {800000, 775000, -1},      // due within the lead
      {800000, 900000, -1},      // past due
      {40000000, 10000, 3997},   // a 4 s round trip
  };
  for (const Case& c : cases)
    EXPECT_EQ(MsUntilDueWatch(kStart, c.lastDelay100ns, kStart + c.sinceSend100ns, 2), c.waitMs)
        << c.lastDelay100ns << " " << c.sinceSend100ns;
}

}  // namespace
}  // namespace zv
