// The SNTP version 4 packet: the client's request, the reading and checking
// of a server's reply, the era rule for its timestamps, and the offset and
// delay arithmetic. Pure functions: no platform, no clock.
//
// Times are signed 64-bit counts of 100 ns since 1601-01-01 00:00 UTC (the
// FILETIME unit and epoch); NTP's 64-bit fixed point is converted once, here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/clock.h"

namespace zv {

inline constexpr std::uint16_t kNtpPort = 123;
inline constexpr std::size_t kNtpPacketBytes = 48;

// The fields of a packet, as they stand on the wire (numbers in host order).
struct NtpPacket {
  int leap = 0;     // 0..3; 3: the server's clock is not synchronised
  int version = 4;  // 0..7
  int mode = 4;     // 3 client, 4 server
  int stratum = 1;  // 0: Kiss-o'-Death or unspecified, 1..15 good, 16 unsynchronised
  int poll = 0;
  int precision = 0;
  std::uint32_t rootDelay = 0;       // seconds, 16.16 fixed point
  std::uint32_t rootDispersion = 0;  // seconds, 16.16 fixed point
  std::uint32_t refId = 0;           // for a Kiss-o'-Death, its four letters
  std::uint64_t reference = 0, originate = 0, receive = 0, transmit = 0;  // 32.32 fixed point
};

// The 48 bytes of `p`.
std::string WriteNtpPacket(const NtpPacket& p);
// The fields of the first 48 bytes; nothing when fewer came.
std::optional<NtpPacket> ReadNtpPacket(const std::string& bytes);

// A client request: leap 0, version 4, mode 3, every field zero but the
// transmit stamp, which is `nonce` (a random value that tells the server
// nothing of our clock, and that a genuine reply echoes as its originate).
std::string NtpRequest(std::uint64_t nonce);

enum class NtpVerdict : std::uint8_t {
  Good,       // a reply to our request that carries usable time
  Dropped,    // not a reply to our request, or malformed: wait on
  Unhealthy,  // our server's reply, but it says its time is not to be used
  KissDeny,   // Kiss-o'-Death "DENY" or "RSTR": ask that server no more
  KissRate    // Kiss-o'-Death "RATE": ask less often
};

// Judges a datagram that came after our request with transmit stamp
// `nonce`. `fromServer`: it came from the server's address and port.
NtpVerdict JudgeNtpReply(const std::string& bytes, bool fromServer, std::uint64_t nonce);

// A 32.32 timestamp as a time, by the era rule: top bit set, 1968..2036
// counted from 1900; clear, 2036..2104 counted from 2036-02-07 06:28:16.
// The fraction is rounded to the nearest 100 ns.
std::int64_t NtpStampTo100ns(std::uint64_t stamp);
// The inverse, for times from 1968 to 2104 (a server's side of the wire).
std::uint64_t NtpStampFrom100ns(std::int64_t time100ns);

// The offset θ of the server's clock from ours (positive: ours is behind) and
// the round-trip delay δ, from our send time T1, the server's receive time
// T2 and transmit time T3, and our receive time T4.
struct NtpSample {
  std::int64_t offset100ns;
  std::int64_t delay100ns;
};
NtpSample SampleOf(std::int64_t t1, std::int64_t t2, std::int64_t t3, std::int64_t t4);

// How far off the clock can be after a set by the sample: half the round
// trip plus the server's root dispersion, rounded up to the millisecond.
std::int32_t AccuracyMs(std::int64_t delay100ns, std::uint32_t rootDispersion);

// A time as the clock's set record, rounded to the nearest millisecond.
plat::SystemTime SetRecordAt100ns(std::int64_t time100ns);

}  // namespace zv
