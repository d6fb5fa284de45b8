// The key exchange's records: two-byte type with its critical bit, two-byte
// body length, the body.
#include "sync/nts/nts_ke_records.h"

namespace zv {

namespace {
constexpr std::uint16_t kCritical = 0x8000;
enum RecordType : std::uint16_t {
  kEndOfMessage = 0,
  kNextProtocol = 1,
  kError = 2,
  kWarning = 3,
  kAead = 4,
  kNewCookie = 5,
  kServer = 6,
  kPort = 7
};

std::uint16_t Get16(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) << 8 |
                                    static_cast<unsigned char>(b[at + 1]));
}

void Put16(std::string& b, std::uint16_t v) {
  b.push_back(static_cast<char>(v >> 8));
  b.push_back(static_cast<char>(v & 0xFF));
}

void PutRecord(std::string& b, std::uint16_t type, const std::string& body) {
  Put16(b, type);
  Put16(b, static_cast<std::uint16_t>(body.size()));
  b += body;
}

std::string Body16(std::uint16_t v) {
  std::string b;
  Put16(b, v);
  return b;
}

// A name a resolver can be given: letters, digits, dots, hyphens, colons
// (an IPv6 address), nothing else.
bool IsHostName(const std::string& name) {
  if (name.empty() || name.size() > 255) return false;
  for (const char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == ':';
    if (!ok) return false;
  }
  return true;
}

KeResponse Refuse(KeResponse r) {
  r.status = KeStatus::Refused;
  r.cookies.clear();
  return r;
}
}  // namespace

std::string NtsKeRequest() {
  std::string b;
  PutRecord(b, kCritical | kNextProtocol, Body16(kNtsProtocolNtpV4));
  PutRecord(b, kCritical | kAead, Body16(kNtsAeadAesSivCmac256));
  PutRecord(b, kCritical | kEndOfMessage, "");
  return b;
}

std::string NtsExporterContext(bool s2c) {
  std::string b;
  Put16(b, kNtsProtocolNtpV4);
  Put16(b, kNtsAeadAesSivCmac256);
  b.push_back(s2c ? '\x01' : '\x00');
  return b;
}

KeResponse ReadKeResponse(const std::string& bytes) {
  KeResponse r;
  if (bytes.size() > kNtsKeMaxResponseBytes) return Refuse(r);
  bool haveProtocol = false, haveAead = false, haveServer = false, havePort = false;
  std::size_t at = 0;
  while (at + 4 <= bytes.size()) {
    const std::uint16_t head = Get16(bytes, at);
    const std::uint16_t type = head & ~kCritical;
    const bool critical = (head & kCritical) != 0;
    const std::size_t length = Get16(bytes, at + 2);
    if (at + 4 + length > bytes.size()) return r;  // the record is still coming
    const std::string body = bytes.substr(at + 4, length);
    at += 4 + length;
    switch (type) {
      case kEndOfMessage:
        if (length != 0 || !haveProtocol || !haveAead || r.cookies.empty()) return Refuse(r);
        r.status = KeStatus::Complete;
        return r;
      case kNextProtocol:
        // Exactly our one protocol: an empty list is the server's refusal.
        if (haveProtocol || length != 2 || Get16(body, 0) != kNtsProtocolNtpV4) return Refuse(r);
        haveProtocol = true;
        break;
      case kAead:
        if (haveAead || length != 2 || Get16(body, 0) != kNtsAeadAesSivCmac256) return Refuse(r);
        haveAead = true;
        break;
      case kError:
        if (length == 2) r.errorCode = Get16(body, 0);
        return Refuse(r);
      case kWarning:
        // No warning is defined that a client could act on and go on.
        if (length == 2) r.warningCode = Get16(body, 0);
        return Refuse(r);
      case kNewCookie:
        if (length == 0 || length > kNtsMaxCookieBytes) return Refuse(r);
        if (r.cookies.size() < kNtsMaxCookies) r.cookies.push_back(body);
        break;
      case kServer:
        if (haveServer || !IsHostName(body)) return Refuse(r);
        r.server = body;
        haveServer = true;
        break;
      case kPort:
        if (havePort || length != 2 || Get16(body, 0) == 0) return Refuse(r);
        r.port = Get16(body, 0);
        havePort = true;
        break;
      default:
        if (critical) return Refuse(r);
        break;  // an unknown record the server lets us pass over
    }
  }
  return r;
}

}  // namespace zv
