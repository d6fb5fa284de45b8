// The pipe's records: every one survives its own round trip, and whatever
// does not fit its record exactly is refused whole.
#include "pipe/messages.h"

#include <gtest/gtest.h>

#include <vector>

namespace zv::pipe {
namespace {

using Bytes = std::vector<std::uint8_t>;

DecodeError DecodeBytes(const Bytes& b, Message& m) { return Decode(b.data(), b.size(), m); }

TEST(PipeMessages, EveryCommandRoundTrips) {
  const Command cases[] = {
      {Type::Hello, 0x0201, 0},     {Type::SyncNow, 0, 0},     {Type::Stop, 0, 0},
      {Type::SetPeriod, 0, 12},     {Type::SetPeriod, 0, 200}, {Type::SetSyncAtStart, 0, 1},
      {Type::SetProtocol, 0, 2},    {Type::SetProtocol, 0, 9}, {Type::SetNotices, 0, 0},
      {Type::SetServer, 0, 2},      {Type::SetServer, 0, 255},
  };
  for (const Command& c : cases) {
    const Bytes b = Encode(c);
    ASSERT_FALSE(b.empty()) << static_cast<int>(c.type);
    Message m;
    ASSERT_EQ(DecodeBytes(b, m), DecodeError::None) << static_cast<int>(c.type);
    EXPECT_EQ(m.type, c.type);
    EXPECT_EQ(m.command.type, c.type);
    EXPECT_EQ(m.command.version, c.version);
    EXPECT_EQ(m.command.value, c.value);
  }
}

TEST(PipeMessages, HeaderIsTypeThenBodyLengthLittleEndian) {
  const Bytes b = Encode(Command{Type::Hello, 0x0102, 0});
  EXPECT_EQ(b, (Bytes{0x01, 0x00, 0x02, 0x00, 0x02, 0x01}));
  const Bytes r = Encode(Result{Type::SetProtocol, ResultCode::NeedsAdmin});
  EXPECT_EQ(r, (Bytes{0x83, 0x00, 0x03, 0x00, 0x06, 0x00, 0x01}));
}

TEST(PipeMessages, StateRoundTripsWithLongestTexts) {
  State s;
  s.periodHours = 12;
  s.protocol = 2;
  s.syncAtStart = true;
  s.notices = false;
  s.busy = true;
  s.policy = kPolicyProtocol | kPolicyNotices;
  s.picture = Picture::Warning;
  s.lampsLit = 0x7F;
  s.serverIndex = 2;
  s.status = std::string(kMaxTextBytes, 's');
  s.before = std::string(kMaxTextBytes, 'b');
  s.after = "Mon 4 Jan 2027 08:00:00";
  s.lastServer = std::string(kMaxTextBytes, 'n');
  const Bytes b = Encode(s);
  ASSERT_FALSE(b.empty());
  EXPECT_LE(b.size(), kMaxMessageBytes);
  Message m;
  ASSERT_EQ(DecodeBytes(b, m), DecodeError::None);
  EXPECT_EQ(m.type, Type::State);
  EXPECT_EQ(m.state.periodHours, 12);
  EXPECT_EQ(m.state.protocol, 2);
  EXPECT_TRUE(m.state.syncAtStart);
  EXPECT_FALSE(m.state.notices);
  EXPECT_TRUE(m.state.busy);
  EXPECT_EQ(m.state.policy, kPolicyProtocol | kPolicyNotices);
  EXPECT_EQ(m.state.picture, Picture::Warning);
  EXPECT_EQ(m.state.lampsLit, 0x7F);
  EXPECT_EQ(m.state.serverIndex, 2);
  EXPECT_EQ(m.state.status, s.status);
  EXPECT_EQ(m.state.before, s.before);
  EXPECT_EQ(m.state.after, s.after);
  EXPECT_EQ(m.state.lastServer, s.lastServer);
}

TEST(PipeMessages, StepsRoundTrip) {
  const Step cases[] = {
      {StepKind::Lamp, 1, true, ""},      {StepKind::Lamp, 7, false, ""},
      {StepKind::Status, 0, false, "Successful synchronization!"},
      {StepKind::Before, 0, false, "x"},  {StepKind::After, 0, false, ""},
      {StepKind::Busy, 0, true, ""},      {StepKind::Picture, 2, false, ""},
      {StepKind::Notice, 0, false, std::string(kMaxTextBytes, 'z')},
      {StepKind::Tip, 0, false, "tip"},   {StepKind::Server, 0, false, "time-b.nist.gov"},
  };
  for (const Step& s : cases) {
    const Bytes b = Encode(s);
    ASSERT_FALSE(b.empty()) << static_cast<int>(s.kind);
    Message m;
    ASSERT_EQ(DecodeBytes(b, m), DecodeError::None) << static_cast<int>(s.kind);
    EXPECT_EQ(m.step.kind, s.kind);
    EXPECT_EQ(m.step.number, s.number);
    EXPECT_EQ(m.step.on, s.on);
    EXPECT_EQ(m.step.text, s.text);
  }
}

TEST(PipeMessages, BatchRoundTripsItsStepsInOrder) {
  const std::vector<Step> steps = {{StepKind::Picture, 1, false, ""},
                                   {StepKind::Status, 0, false, "Synchronizing; please wait..."},
                                   {StepKind::Busy, 0, true, ""},
                                   {StepKind::Lamp, 3, true, ""}};
  const Bytes b = EncodeBatch(steps);
  ASSERT_FALSE(b.empty());
  EXPECT_EQ(b[0], 0x84);
  EXPECT_EQ(b[4], steps.size());
  Message m;
  ASSERT_EQ(DecodeBytes(b, m), DecodeError::None);
  EXPECT_EQ(m.type, Type::Batch);
  ASSERT_EQ(m.steps.size(), steps.size());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(m.steps[i].kind, steps[i].kind) << i;
    EXPECT_EQ(m.steps[i].number, steps[i].number) << i;
    EXPECT_EQ(m.steps[i].on, steps[i].on) << i;
    EXPECT_EQ(m.steps[i].text, steps[i].text) << i;
  }
}

// However many steps a turn has, they go as whole records in as few messages
// as fit, none over the largest, and read back as the same steps in order.
TEST(PipeMessages, StepsSplitIntoMessagesThatFit) {
  for (std::size_t count : {std::size_t{1}, std::size_t{2}, std::size_t{11}, std::size_t{300}}) {
    for (std::size_t textBytes : {std::size_t{0}, std::size_t{40}, kMaxTextBytes}) {
      std::vector<Step> steps;
      for (std::size_t i = 0; i < count; ++i)
        steps.push_back(i % 2 ? Step{StepKind::Lamp, static_cast<std::uint8_t>(1 + i % 7), true, ""}
                              : Step{StepKind::Status, 0, false, std::string(textBytes, 'a' + i % 26)});
      const auto messages = EncodeSteps(steps);
      std::vector<Step> back;
      for (const Bytes& b : messages) {
        ASSERT_LE(b.size(), kMaxMessageBytes);
        Message m;
        ASSERT_EQ(DecodeBytes(b, m), DecodeError::None);
        if (m.type == Type::Step) back.push_back(m.step);
        for (const Step& s : m.steps) back.push_back(s);
      }
      ASSERT_EQ(back.size(), steps.size()) << count << " x " << textBytes;
      for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(back[i].kind, steps[i].kind);
        EXPECT_EQ(back[i].text, steps[i].text);
      }
      if (count == 1) {
        EXPECT_EQ(messages.front()[0], 0x82) << "a lone step goes as a Step";
      }
      if (count == 11 && textBytes == 40) {
        EXPECT_EQ(messages.size(), 1u);
      }
    }
  }
  // A step that no record holds is left out, the rest go.
  const auto messages = EncodeSteps({{StepKind::Lamp, 9, true, ""}, {StepKind::Busy, 0, false, ""}});
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages.front()[0], 0x82);
}

TEST(PipeMessages, EncodersRefuseWhatDoesNotFit) {
  EXPECT_TRUE(EncodeBatch({{StepKind::Busy, 0, true, ""}}).empty());
  EXPECT_TRUE(EncodeBatch({{StepKind::Busy, 0, true, ""}, {StepKind::Lamp, 8, true, ""}}).empty());
  EXPECT_TRUE(EncodeBatch(std::vector<Step>(5, Step{StepKind::Status, 0, false, std::string(kMaxTextBytes, 'x')}))
                  .empty());
  EXPECT_TRUE(Encode(Step{StepKind::Status, 0, false, std::string(kMaxTextBytes + 1, 'x')}).empty());
  EXPECT_TRUE(Encode(Step{StepKind::Lamp, 8, true, ""}).empty());
  EXPECT_TRUE(Encode(Step{StepKind::Lamp, 0, true, ""}).empty());
  EXPECT_TRUE(Encode(Step{StepKind::Busy, 0, true, "text where none goes"}).empty());
  EXPECT_TRUE(Encode(Step{static_cast<StepKind>(0), 0, false, ""}).empty());
  EXPECT_TRUE(Encode(Command{Type::SetNotices, 0, 2}).empty());
  EXPECT_TRUE(Encode(Command{Type::State, 0, 0}).empty());
  EXPECT_TRUE(Encode(Result{Type::Step, ResultCode::Ok}).empty());
  State s;
  s.lastServer = std::string(kMaxTextBytes + 1, 'x');
  EXPECT_TRUE(Encode(s).empty());
}

// Each case is a valid message with one fault planted.
TEST(PipeMessages, MalformedMessagesAreRefused) {
  const Bytes setPeriod = Encode(Command{Type::SetPeriod, 0, 3});
  const Bytes status = Encode(Step{StepKind::Status, 0, false, "abc"});
  // 84 00 len 00 | count 02 | 05 00 01 00 (busy on) | 02 00 00 02 'o' 'k' (status "ok")
  const Bytes batch = EncodeBatch({{StepKind::Busy, 0, true, ""}, {StepKind::Status, 0, false, "ok"}});
  const auto withCount = [&](std::uint8_t n) { Bytes b = batch; b[4] = n; return b; };
  struct Case {
    const char* what;
    Bytes bytes;
    DecodeError error;
  };
  std::vector<Case> cases = {
      {"empty", {}, DecodeError::Truncated},
      {"half a header", {0x02, 0x00, 0x00}, DecodeError::Truncated},
      {"body shorter than the header says", Bytes(setPeriod.begin(), setPeriod.end() - 1),
       DecodeError::Truncated},
      {"bytes past the header's length", [&] { Bytes b = setPeriod; b.push_back(0); return b; }(),
       DecodeError::BadLength},
      {"record too long for its type", {0x02, 0x00, 0x01, 0x00, 0x00}, DecodeError::BadLength},
      {"record too short for its type", {0x04, 0x00, 0x00, 0x00}, DecodeError::Truncated},
      {"unknown type", {0x09, 0x00, 0x00, 0x00}, DecodeError::UnknownType},
      {"server choice without its entry", {0x08, 0x00, 0x00, 0x00}, DecodeError::Truncated},
      {"server choice with a byte too many", {0x08, 0x00, 0x02, 0x00, 0x01, 0x00}, DecodeError::BadLength},
      {"unknown type between the ranges", {0x80, 0x00, 0x00, 0x00}, DecodeError::UnknownType},
      {"header length over the largest", {0x02, 0x00, 0xFF, 0xFF}, DecodeError::Oversized},
      {"switch not 0/1", {0x05, 0x00, 0x01, 0x00, 0x02}, DecodeError::BadField},
      {"text longer than the record", [&] { Bytes b = status; b[7] = 4; return b; }(),
       DecodeError::Truncated},
      {"text shorter than the record", [&] { Bytes b = status; b[7] = 2; return b; }(),
       DecodeError::BadLength},
      {"step kind out of range", [&] { Bytes b = status; b[4] = kStepKindHighest + 1; return b; }(),
       DecodeError::BadField},
      {"lamp 0", {0x82, 0x00, 0x04, 0x00, 0x01, 0x00, 0x01, 0x00}, DecodeError::BadField},
      {"result for a non-command", {0x83, 0x00, 0x03, 0x00, 0x81, 0x00, 0x00},
       DecodeError::BadField},
      {"batch of one", [&] { return withCount(1); }(), DecodeError::BadField},
      {"batch of none", {0x84, 0x00, 0x01, 0x00, 0x00}, DecodeError::BadField},
      {"batch counts more steps than it holds", withCount(3), DecodeError::Truncated},
      {"batch holds more steps than it counts",
       [&] { Bytes b = withCount(2); b.insert(b.end(), {0x05, 0, 0, 0}); b[2] += 4; return b; }(),
       DecodeError::BadLength},
      {"batch step out of range", [&] { Bytes b = batch; b[5] = 9; return b; }(), DecodeError::BadField},
      {"batch step text past its end", [&] { Bytes b = batch; b[12] = 3; return b; }(),
       DecodeError::Truncated},
      {"result code out of range", {0x83, 0x00, 0x03, 0x00, 0x02, 0x00, 0x04},
       DecodeError::BadField},
  };
  for (const Case& c : cases) {
    Message m;
    m.type = Type::Stop;
    EXPECT_EQ(DecodeBytes(c.bytes, m), c.error) << c.what;
    EXPECT_EQ(m.type, Type::Stop) << c.what << ": a refused message must leave the output alone";
  }
}

TEST(PipeMessages, OversizedRefusedBeforeItsHeaderIsRead) {
  Bytes b(kMaxMessageBytes + 1, 0);
  const Bytes hello = Encode(Command{Type::Hello, kVersion, 0});
  std::copy(hello.begin(), hello.end(), b.begin());
  Message m;
  EXPECT_EQ(DecodeBytes(b, m), DecodeError::Oversized);
  EXPECT_EQ(Decode(nullptr, 0, m), DecodeError::Truncated);
}

// Every prefix of every valid message is refused, never read past.
TEST(PipeMessages, EveryTruncationIsRefused) {
  State s;
  s.status = "status";
  s.before = "before";
  const Bytes messages[] = {Encode(s), Encode(Step{StepKind::Notice, 0, false, "notice"}),
                            Encode(Result{Type::SetPeriod, ResultCode::BadValue}),
                            EncodeBatch({{StepKind::Lamp, 2, true, ""}, {StepKind::After, 0, false, "after"}}),
                            Encode(Command{Type::Hello, kVersion, 0})};
  for (const Bytes& full : messages) {
    ASSERT_FALSE(full.empty());
    for (std::size_t n = 0; n < full.size(); ++n) {
      Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
      // The header's length fixed up to what came, so the record itself is short.
      if (n >= kHeaderBytes) cut[2] = static_cast<std::uint8_t>(n - kHeaderBytes), cut[3] = 0;
      Message m;
      EXPECT_NE(DecodeBytes(cut, m), DecodeError::None) << "cut at " << n;
    }
  }
}

}  // namespace
}  // namespace zv::pipe
