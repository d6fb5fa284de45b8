// Authenticated time packets: extension fields after the 48-byte header; the
// authenticator seals what comes before it with AES-SIV.
#include "sync/nts/nts_packet.h"

#include "sync/nts/nts_ke_records.h"
#include "sync/nts/nts_siv.h"

namespace zv {

namespace {
constexpr std::size_t kFieldHeader = 4;
constexpr std::size_t kMinField = 16;

std::uint16_t Get16(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) << 8 |
                                    static_cast<unsigned char>(b[at + 1]));
}

void Put16(std::string& b, std::size_t v) {
  b.push_back(static_cast<char>(v >> 8 & 0xFF));
  b.push_back(static_cast<char>(v & 0xFF));
}

std::size_t Padded(std::size_t n) { return (n + 3) / 4 * 4; }

struct Field {
  std::uint16_t type;
  std::size_t start;  // of its header, in the packet
  std::string body;   // with its padding
};

// The extension fields from `from` to the end; nothing when they do not
// fill it exactly.
std::optional<std::vector<Field>> ReadFields(const std::string& b, std::size_t from) {
  std::vector<Field> fields;
  std::size_t at = from;
  while (at < b.size()) {
    if (b.size() - at < kFieldHeader) return std::nullopt;
    const std::size_t length = Get16(b, at + 2);
    if (length < kFieldHeader || length % 4 != 0 || length > b.size() - at) return std::nullopt;
    fields.push_back({Get16(b, at), at, b.substr(at + kFieldHeader, length - kFieldHeader)});
    at += length;
  }
  return fields;
}

bool IsNak(const NtpPacket& p) {
  return p.stratum == 0 && p.refId == (std::uint32_t{'N'} << 24 | std::uint32_t{'T'} << 16 |
                                       std::uint32_t{'S'} << 8 | std::uint32_t{'N'});
}

NtsVerdict FromNtp(NtpVerdict v) {
  switch (v) {
    case NtpVerdict::Good: return NtsVerdict::Good;
    case NtpVerdict::Unhealthy: return NtsVerdict::Unhealthy;
    case NtpVerdict::KissDeny: return NtsVerdict::KissDeny;
    case NtpVerdict::KissRate: return NtsVerdict::KissRate;
    case NtpVerdict::Dropped: break;
  }
  return NtsVerdict::Dropped;
}
}  // namespace

std::string NtsField(std::uint16_t type, const std::string& body) {
  std::size_t length = kFieldHeader + Padded(body.size());
  if (length < kMinField) length = kMinField;
  std::string b;
  Put16(b, type);
  Put16(b, length);
  b += body;
  b.resize(length, '\0');
  return b;
}

std::optional<std::string> NtsRequest(const NtsRequestParts& parts) {
  if (parts.uniqueId.size() != kNtsUniqueIdBytes || parts.nonce.size() != kNtsNonceBytes ||
      parts.cookie.empty() || parts.cookie.size() > kNtsMaxCookieBytes || parts.placeholders < 0 ||
      parts.placeholders >= static_cast<int>(kNtsMaxCookies) ||
      parts.c2sKey.size() != kNtsKeyBytes)
    return std::nullopt;
  std::string b = NtpRequest(parts.transmit);
  b += NtsField(kNtsUniqueId, parts.uniqueId);
  b += NtsField(kNtsCookie, parts.cookie);
  // A placeholder as long as the cookie, so the reply is no larger than the
  // request and cannot be used to amplify traffic.
  for (int i = 0; i < parts.placeholders; ++i)
    b += NtsField(kNtsCookiePlaceholder, std::string(parts.cookie.size(), '\0'));
  const std::optional<std::string> tag = SivSeal(parts.c2sKey, {b, parts.nonce}, "");
  if (!tag) return std::nullopt;
  std::string body;
  Put16(body, parts.nonce.size());
  Put16(body, tag->size());
  body += parts.nonce;
  body += *tag;
  b += NtsField(kNtsAuthenticator, body);
  return b;
}

NtsReply JudgeNtsReply(const std::string& bytes, bool fromServer, std::uint64_t transmit,
                       const std::string& uniqueId, const std::string& s2cKey) {
  NtsReply r;
  if (!fromServer || uniqueId.size() != kNtsUniqueIdBytes) return r;
  const std::optional<NtpPacket> p = ReadNtpPacket(bytes);
  if (!p || p->mode != 4 || p->originate != transmit) return r;
  const std::optional<std::vector<Field>> fields = ReadFields(bytes, kNtpPacketBytes);
  if (!fields) return r;

  // Only the fields before the authenticator are covered by its tag.
  const Field* auth = nullptr;
  int idsBefore = 0, oursBefore = 0;
  for (const Field& f : *fields) {
    if (f.type == kNtsAuthenticator) {
      if (auth) return r;
      auth = &f;
    } else if (f.type == kNtsUniqueId && !auth) {
      ++idsBefore;
      if (f.body == uniqueId) ++oursBefore;
    }
  }
  if (idsBefore != 1 || oursBefore != 1) return r;

  // The NAK is unauthenticated by design; the echoes are all that tie it to
  // our request, and it can only ever lead to a new key exchange.
  if (IsNak(*p)) {
    if (!auth) r.verdict = NtsVerdict::Nak;
    return r;
  }
  if (!auth || auth->body.size() < 4) return r;
  const std::size_t nonceLength = Get16(auth->body, 0);
  const std::size_t sealedLength = Get16(auth->body, 2);
  if (nonceLength == 0 || sealedLength < kSivTagBytes ||
      4 + Padded(nonceLength) + Padded(sealedLength) > auth->body.size())
    return r;
  const std::string nonce = auth->body.substr(4, nonceLength);
  const std::string sealed = auth->body.substr(4 + Padded(nonceLength), sealedLength);
  const std::optional<std::string> plain =
      SivOpen(s2cKey, {bytes.substr(0, auth->start), nonce}, sealed);
  if (!plain) return r;
  const std::optional<std::vector<Field>> inner = ReadFields(*plain, 0);
  if (!inner) return r;

  r.verdict = FromNtp(JudgeNtpReply(bytes, fromServer, transmit));
  if (r.verdict == NtsVerdict::Dropped) return r;
  r.packet = *p;
  for (const Field& f : *inner)
    if (f.type == kNtsCookie && !f.body.empty() && r.cookies.size() < kNtsMaxCookies)
      r.cookies.push_back(f.body);
  return r;
}

bool NtsAnswersRequest(const std::string& bytes, bool fromServer, std::uint64_t transmit) {
  if (!fromServer) return false;
  const std::optional<NtpPacket> p = ReadNtpPacket(bytes);
  return p && p->mode == 4 && p->originate == transmit;
}

}  // namespace zv
