// The records of the time key exchange (RFC 8915 section 4): the request we
// send, the server's response read and judged, and the context the TLS
// exporter is given for the two keys. Pure functions: no platform.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zv {

inline constexpr std::uint16_t kNtsKePort = 4460;
inline constexpr char kNtsKeAlpn[] = "ntske/1";
inline constexpr char kNtsExporterLabel[] = "EXPORTER-network-time-security";
inline constexpr std::uint16_t kNtsProtocolNtpV4 = 0;
inline constexpr std::uint16_t kNtsAeadAesSivCmac256 = 15;
inline constexpr std::size_t kNtsKeyBytes = 32;  // each of the two AES-SIV keys
inline constexpr std::size_t kNtsMaxCookies = 8;
// A response longer than this is refused: eight cookies fit many times over.
inline constexpr std::size_t kNtsKeMaxResponseBytes = 16384;
inline constexpr std::size_t kNtsMaxCookieBytes = 1024;

// The request: Next Protocol NTPv4, AEAD AES-SIV-CMAC-256, End of Message,
// each marked critical.
std::string NtsKeRequest();

// The exporter's context for the client-to-server key (`s2c` false) or the
// server-to-client key: protocol, AEAD, then 0 or 1.
std::string NtsExporterContext(bool s2c);

enum class KeStatus : std::uint8_t {
  Partial,   // no End of Message yet: read on (or refuse, when the stream ended)
  Complete,  // a usable response
  Refused    // an Error or Warning record, or a response we cannot use
};

struct KeResponse {
  KeStatus status = KeStatus::Partial;
  std::vector<std::string> cookies;  // up to kNtsMaxCookies, in the order sent
  std::string server;                // the time server's name, empty: the KE host's
  std::uint16_t port = 123;          // the time server's UDP port
  int errorCode = -1;                // the Error record's code, if one came
  int warningCode = -1;              // the Warning record's code, if one came
};

// Judges the bytes of a response so far. Complete only with End of Message,
// exactly one Next Protocol record naming NTPv4 alone, exactly one AEAD
// record naming AES-SIV-CMAC-256 alone, and at least one cookie. Refused for
// an Error or Warning record, an unknown critical record, a record of the
// wrong size, a repeated record, or too long a response.
KeResponse ReadKeResponse(const std::string& bytes);

}  // namespace zv
