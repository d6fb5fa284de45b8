// A libFuzzer target for the way from a server's bytes to the clock's set
// record: the bytes are a daytime server's reply in the simulated world, the
// fetch reads them into its 2048-blank buffer as a run does, the parser reads
// that, and every good parse is corrected into a set record, which must be a
// valid calendar time exactly the server's second less the advance plus the
// time the run took.
//
// Input: a 9-byte head, then the reply. Head byte 0: bit 0 the server
// resets the connection, bit 1 it stays open after its reply; bytes 1-4 the
// platform's two-digit-year window (any int, little-endian); bytes 5-8 the
// milliseconds since the reply came (up to a day). Shorter inputs are all
// reply, with a plain server, the sim's window and no delay.
#include <cfenv>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/sim/sim.h"
#include "schedule/date_time.h"
#include "sync/clock_correction.h"
#include "sync/daytime/daytime_fetch.h"
#include "tests/fuzz/run_fetch.h"
#include "sync/daytime/daytime_reply.h"
#include "sync/query_spacing.h"
#include "sync/run_state.h"

namespace {

constexpr std::size_t kHead = 9;
constexpr std::uint32_t kMaxElapsedMs = 86400000;

void Require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "reply_fuzz: %s\n", what);
  std::abort();
}

std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The record as a calendar time: every field in its range, the day within
// its month, the year one the platform's time record can set.
bool ValidRecord(const zv::plat::SystemTime& r) {
  return r.wYear >= 1601 && r.wYear <= 30827 && r.wMonth >= 1 && r.wMonth <= 12 &&
         r.wDayOfWeek == 0 && r.wDay >= 1 && r.wDay <= zv::DaysInMonth(r.wYear, r.wMonth) &&
         r.wHour < 24 && r.wMinute < 60 && r.wSecond < 60 && r.wMilliseconds < 1000;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zv;
  sim::Reset();
  ResetQuerySpacing();
  StopRequested = false;
  FormClosed = false;
  TimeError = -1;
  AdvanceTenths = 0;

  sim::Server server;
  std::int64_t elapsedMs = 0;
  if (size >= kHead) {
    server.readFails = (data[0] & 1) != 0;
    server.closes = (data[0] & 2) == 0;
    sim::SetTwoDigitYearMaxValue(static_cast<std::int32_t>(Le32(data + 1)));
    elapsedMs = Le32(data + 5) % (kMaxElapsedMs + 1);
    data += kHead;
    size -= kHead;
  }
  server.reply.assign(reinterpret_cast<const char*>(data), size);
  sim::SetServer("fuzz.example", server);

  // The run's read path: session, connect, read until the server is done.
  std::string buffer;
  std::int64_t arrived = 0;
  const char* failed = fuzz::FetchAsARunDoes("fuzz.example", &buffer, &arrived);
  Require(failed == nullptr, failed);
  Require(buffer.size() == kReplyBufferLength, "buffer not 2048 long");
  // A line whose on-time marker `*` (the first after its first colon, on
  // that colon's line) did not come reads as none.
  const std::string kept = server.reply.substr(0, kReplyBufferLength);
  const std::size_t colon = kept.find(':');
  const std::size_t mark = colon == std::string::npos ? colon : kept.find_first_of("*\n", colon);
  const bool marked = mark != std::string::npos && kept[mark] == '*';
  const std::size_t sent = server.readFails || !marked ? 0 : kept.size();
  Require(std::memcmp(buffer.data(), server.reply.data(), sent) == 0, "bytes not as sent");
  Require(buffer.find_first_not_of(' ', sent) == std::string::npos, "buffer not blank after the bytes");

  const DateTime t = ParseDaytimeReply(buffer);
  Require(TimeError >= 0 && TimeError <= 2, "outcome outside 0..2");
  if (TimeError != 0) return 0;
  Require(IsValid(t), "outcome 0 with an invalid date-time");
  Require(sent > 0, "outcome 0 from a blank buffer");

  // However long the read itself waited after the last byte, and then the
  // run between the read and the set.
  sim::PassTime(static_cast<int>(elapsedMs));
  const std::int64_t sinceReply = sim::MonotonicNow() - arrived;
  plat::SystemTime after{};
  const plat::SetClockResult answer = SetClock(t, AdvanceTenths, arrived, after);
  // The same instant reckoned another way: the advance in tenths rounded
  // half to even by the floating-point unit.
  std::fesetround(FE_TONEAREST);
  const auto adv = static_cast<std::int64_t>(std::nearbyint(AdvanceTenths / 10.0));
  const std::int64_t want = ToSerialSeconds(t) * 1000 - adv + sinceReply;
  const int wantYear = FromSerialSeconds(want >= 0 ? want / 1000 : -1).year;
  if (wantYear < 1601 || wantYear > 30827) {
    // A window set to the distant past: such a record never reaches the clock.
    Require(sim::SetClockCalls().empty() && answer == plat::SetClockResult::Refused,
            "a record outside 1601..30827 reached the platform");
    return 0;
  }
  Require(sim::SetClockCalls().size() == 1, "the clock not set once");
  const plat::SystemTime r = sim::SetClockCalls()[0];
  Require(ValidRecord(r), "set record not a valid calendar time");
  const DateTime rt{r.wYear, r.wMonth, r.wDay, r.wHour, r.wMinute, r.wSecond};
  Require(ToSerialSeconds(rt) * 1000 + r.wMilliseconds == want, "set record is not T - advance + elapsed");
  return 0;
}
