// Authenticated time packets (RFC 8915 section 5): the request with its
// Unique Identifier, cookie, cookie placeholders and authenticator, and the
// check of a reply: every check of a plain NTP reply, the echoed Unique
// Identifier and the tag under the server-to-client key. Pure functions: no
// platform; randomness comes in from the caller.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sync/ntp/ntp_packet.h"

namespace zv {

inline constexpr std::size_t kNtsUniqueIdBytes = 32;
inline constexpr std::size_t kNtsNonceBytes = 16;

enum NtsFieldType : std::uint16_t {
  kNtsUniqueId = 0x0104,
  kNtsCookie = 0x0204,
  kNtsCookiePlaceholder = 0x0304,
  kNtsAuthenticator = 0x0404
};

struct NtsRequestParts {
  std::uint64_t transmit = 0;  // the random transmit stamp a reply echoes
  std::string uniqueId;        // kNtsUniqueIdBytes random bytes
  std::string cookie;          // one cookie from the jar
  int placeholders = 0;        // more cookies wanted back
  std::string c2sKey;          // the client-to-server key
  std::string nonce;           // kNtsNonceBytes random bytes for the authenticator
};

// The request's bytes; nothing when a part is missing or of the wrong size.
std::optional<std::string> NtsRequest(const NtsRequestParts& parts);

// One extension field (RFC 7822): type, length with the header, the body
// padded with zeros to a multiple of four and to at least 16 bytes.
std::string NtsField(std::uint16_t type, const std::string& body);

enum class NtsVerdict : std::uint8_t {
  Good,       // authenticated and carries usable time
  Dropped,    // not our reply, not authenticated, or malformed: wait on
  Unhealthy,  // authenticated, but its time is not to be used
  KissDeny,   // authenticated Kiss-o'-Death "DENY" or "RSTR"
  KissRate,   // authenticated Kiss-o'-Death "RATE"
  Nak         // the server no longer knows our cookie: a new key exchange
};

struct NtsReply {
  NtsVerdict verdict = NtsVerdict::Dropped;
  NtpPacket packet;                  // the reply's fields, when authenticated
  std::vector<std::string> cookies;  // new cookies from its encrypted fields
};

// Judges a datagram that came after our request with `transmit` and
// `uniqueId`. `fromServer`: it came from the server's address and port. A
// NAK (Kiss-o'-Death "NTSN") carries no authenticator, so it counts only
// when it echoes both the transmit stamp and the Unique Identifier, and it
// never gives a time.
NtsReply JudgeNtsReply(const std::string& bytes, bool fromServer, std::uint64_t transmit,
                       const std::string& uniqueId, const std::string& s2cKey);

// Whether a datagram claims to answer our request with `transmit`: a
// server's NTP reply from the server's address that echoes the stamp. Only
// such a datagram that fails the check above says the server could not be
// authenticated; anything else is no answer at all (a late reply to an
// earlier request among them).
bool NtsAnswersRequest(const std::string& bytes, bool fromServer, std::uint64_t transmit);

}  // namespace zv
