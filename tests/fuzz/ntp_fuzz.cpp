// A libFuzzer target for the NTP reply checks and the era rule: each input is
// an 8-byte nonce and then the datagram that came. It stops on a reply judged
// anything but dropped that does not echo the nonce, a good one that breaks
// any reply rule, a datagram from elsewhere that is not dropped, and a
// timestamp that does not survive the trip through 100 ns units.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sync/ntp/ntp_packet.h"

namespace {
void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckRoundTrip(std::uint64_t stamp) {
  const std::uint64_t back = zv::NtpStampFrom100ns(zv::NtpStampTo100ns(stamp));
  // 100 ns is about 429.5 units of the fraction: half of it either way, and
  // a fraction that rounds up to the next whole second carries into it.
  const std::uint64_t d = back > stamp ? back - stamp : stamp - back;
  Check(d <= 215 || (stamp >> 32) == 0xFFFFFFFFu);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  std::uint64_t nonce = 0;
  for (int i = 0; i < 8; ++i) nonce = nonce << 8 | data[i];
  const std::string bytes(reinterpret_cast<const char*>(data + 8), size - 8);

  Check(zv::JudgeNtpReply(bytes, false, nonce) == zv::NtpVerdict::Dropped);
  const zv::NtpVerdict v = zv::JudgeNtpReply(bytes, true, nonce);
  const auto p = zv::ReadNtpPacket(bytes);
  if (v != zv::NtpVerdict::Dropped) {
    Check(p.has_value() && p->originate == nonce && p->mode == 4);
    Check(p->version == 3 || p->version == 4);
  }
  if (v == zv::NtpVerdict::KissDeny || v == zv::NtpVerdict::KissRate) Check(p->stratum == 0);
  if (v == zv::NtpVerdict::Good) {
    Check(p->stratum >= 1 && p->stratum <= 15 && p->leap != 3 && p->transmit != 0);
    Check(p->rootDelay < 0x10000 && p->rootDispersion < 0x10000);
  }
  if (p) {
    CheckRoundTrip(p->receive);
    CheckRoundTrip(p->transmit);
    // The request the nonce makes is always 48 bytes and echoes nothing else.
    const auto req = zv::ReadNtpPacket(zv::NtpRequest(nonce));
    Check(req && req->mode == 3 && req->version == 4 && req->transmit == nonce);
  }
  return 0;
}
