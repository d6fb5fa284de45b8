// The SNTP packet's bytes, its checks and its timestamp arithmetic.
#include "sync/ntp/ntp_packet.h"

#include "schedule/date_time.h"

namespace zv {

namespace {
constexpr std::int64_t kTicksPerSecond = 10000000;  // 100 ns per tick
// 1900-01-01 00:00 UTC, seconds after 1601-01-01 00:00 UTC.
constexpr std::int64_t k1900From1601Seconds = 9435484800;
constexpr std::uint32_t kOneSecondShort = 0x10000;  // 1 s in 16.16 fixed point

std::uint32_t Get32(const std::string& b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3]));
}

std::uint64_t Get64(const std::string& b, std::size_t at) {
  return static_cast<std::uint64_t>(Get32(b, at)) << 32 | Get32(b, at + 4);
}

void Put32(std::string& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (24 - 8 * i) & 0xFF);
}

void Put64(std::string& b, std::size_t at, std::uint64_t v) {
  Put32(b, at, static_cast<std::uint32_t>(v >> 32));
  Put32(b, at + 4, static_cast<std::uint32_t>(v));
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if (a % b != 0 && (a < 0) != (b < 0)) --q;
  return q;
}

bool IsKissCode(std::uint32_t refId, const char* code) {
  return refId == Get32(std::string(code, 4), 0);
}
}  // namespace

std::string WriteNtpPacket(const NtpPacket& p) {
  std::string b(kNtpPacketBytes, '\0');
  b[0] = static_cast<char>((p.leap & 3) << 6 | (p.version & 7) << 3 | (p.mode & 7));
  b[1] = static_cast<char>(p.stratum & 0xFF);
  b[2] = static_cast<char>(p.poll & 0xFF);
  b[3] = static_cast<char>(p.precision & 0xFF);
  Put32(b, 4, p.rootDelay);
  Put32(b, 8, p.rootDispersion);
  Put32(b, 12, p.refId);
  Put64(b, 16, p.reference);
  Put64(b, 24, p.originate);
  Put64(b, 32, p.receive);
  Put64(b, 40, p.transmit);
  return b;
}

std::optional<NtpPacket> ReadNtpPacket(const std::string& bytes) {
  if (bytes.size() < kNtpPacketBytes) return std::nullopt;
  NtpPacket p;
  const auto head = static_cast<unsigned char>(bytes[0]);
  p.leap = head >> 6;
  p.version = head >> 3 & 7;
  p.mode = head & 7;
  p.stratum = static_cast<unsigned char>(bytes[1]);
  p.poll = static_cast<signed char>(bytes[2]);
  p.precision = static_cast<signed char>(bytes[3]);
  p.rootDelay = Get32(bytes, 4);
  p.rootDispersion = Get32(bytes, 8);
  p.refId = Get32(bytes, 12);
  p.reference = Get64(bytes, 16);
  p.originate = Get64(bytes, 24);
  p.receive = Get64(bytes, 32);
  p.transmit = Get64(bytes, 40);
  return p;
}

std::string NtpRequest(std::uint64_t nonce) {
  NtpPacket p;
  p.version = 4;
  p.mode = 3;
  p.stratum = 0;
  p.transmit = nonce;
  return WriteNtpPacket(p);
}

NtpVerdict JudgeNtpReply(const std::string& bytes, bool fromServer, std::uint64_t nonce) {
  if (!fromServer) return NtpVerdict::Dropped;
  const std::optional<NtpPacket> p = ReadNtpPacket(bytes);
  if (!p) return NtpVerdict::Dropped;
  if (p->mode != 4 || (p->version != 3 && p->version != 4)) return NtpVerdict::Dropped;
  // Only a reply that echoes our random stamp can be the server's answer;
  // anyone can send the rest, a Kiss-o'-Death included.
  if (p->originate != nonce) return NtpVerdict::Dropped;
  // Servers send their kisses with leap indicator 3, so they come first.
  if (p->stratum == 0 && (IsKissCode(p->refId, "DENY") || IsKissCode(p->refId, "RSTR")))
    return NtpVerdict::KissDeny;
  if (p->stratum == 0 && IsKissCode(p->refId, "RATE")) return NtpVerdict::KissRate;
  if (p->transmit == 0) return NtpVerdict::Dropped;
  if (p->leap == 3) return NtpVerdict::Unhealthy;
  // Stratum 0 with another code (or none) is a server without time to give.
  if (p->stratum < 1 || p->stratum > 15) return NtpVerdict::Unhealthy;
  if (p->rootDelay >= kOneSecondShort || p->rootDispersion >= kOneSecondShort)
    return NtpVerdict::Unhealthy;
  return NtpVerdict::Good;
}

std::int64_t NtpStampTo100ns(std::uint64_t stamp) {
  std::int64_t seconds = static_cast<std::int64_t>(stamp >> 32);
  if ((stamp >> 63) == 0) seconds += std::int64_t{1} << 32;  // the era that began in 2036
  const std::uint64_t fraction = stamp & 0xFFFFFFFFu;
  const auto ticks = static_cast<std::int64_t>(
      (fraction * static_cast<std::uint64_t>(kTicksPerSecond) + (std::uint64_t{1} << 31)) >> 32);
  return (k1900From1601Seconds + seconds) * kTicksPerSecond + ticks;
}

std::uint64_t NtpStampFrom100ns(std::int64_t time100ns) {
  const std::int64_t since1900 = time100ns - k1900From1601Seconds * kTicksPerSecond;
  const std::int64_t seconds = FloorDiv(since1900, kTicksPerSecond);
  const auto rest = static_cast<std::uint64_t>(since1900 - seconds * kTicksPerSecond);
  const std::uint64_t fraction =
      ((rest << 32) + static_cast<std::uint64_t>(kTicksPerSecond) / 2) / kTicksPerSecond;
  // Seconds past 2036 wrap into the next era, which the top bit tells apart.
  return (static_cast<std::uint64_t>(seconds) & 0xFFFFFFFFu) << 32 | fraction;
}

NtpSample SampleOf(std::int64_t t1, std::int64_t t2, std::int64_t t3, std::int64_t t4) {
  // Each difference on its own first: the two clocks may be decades apart.
  const std::int64_t out = t2 - t1, back = t3 - t4;
  NtpSample s;
  s.offset100ns = FloorDiv(out + back, 2);
  s.delay100ns = (t4 - t1) - (t3 - t2);
  return s;
}

std::int32_t AccuracyMs(std::int64_t delay100ns, std::uint32_t rootDispersion) {
  const std::int64_t halfTrip = delay100ns > 0 ? (delay100ns + 1) / 2 : 0;
  const std::int64_t dispersion =
      (static_cast<std::int64_t>(rootDispersion) * kTicksPerSecond + 0xFFFF) >> 16;
  const std::int64_t total = halfTrip + dispersion;
  return static_cast<std::int32_t>((total + 9999) / 10000);
}

plat::SystemTime SetRecordAt100ns(std::int64_t time100ns) {
  const std::int64_t ms = FloorDiv(time100ns + 5000, 10000);
  return SystemTimeAtSerialMs(ToSerialSeconds({1601, 1, 1, 0, 0, 0}) * 1000 + ms);
}

}  // namespace zv
