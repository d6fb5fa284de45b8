// Authenticated time replies judged by the shape of their fields: lengths
// that do not fall on four bytes, authenticators of every count and nonce,
// and what inside the seal counts as a cookie.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sync/nts/nts_ke_records.h"
#include "sync/nts/nts_packet.h"
#include "sync/nts/nts_siv.h"

namespace zv {
namespace {

using Cookies = std::vector<std::string>;

constexpr std::uint64_t kTransmit = 0x0A1B2C3D4E5F6071u;
const std::string kUid(32, '\x71');
const std::string kS2c(32, '\x29');
const std::string kNonce(16, '\x3C');

std::string U16(std::size_t v) {
  return std::string{static_cast<char>(v >> 8 & 0xFF), static_cast<char>(v & 0xFF)};
}

// A field as a sender may write it, its length whatever it is told.
std::string RawField(std::uint16_t type, std::size_t length, const std::string& body) {
  return U16(type) + U16(length) + body;
}

std::string Head() {
  NtpPacket p;
  p.mode = 4;
  p.stratum = 2;
  p.refId = 0x47505320;  // "GPS "
  p.rootDelay = 0x0100;
  p.rootDispersion = 0x0200;
  p.originate = kTransmit;
  p.receive = 0xEB00000000000000u;
  p.transmit = p.receive + 1000;
  return WriteNtpPacket(p) + NtsField(kNtsUniqueId, kUid);
}

// The authenticator that seals `plain` over everything in `before`, with
// `nonce` padded to four bytes as a sender must.
std::string Authenticator(const std::string& before, const std::string& plain,
                          const std::string& nonce = kNonce) {
  const std::string sealed = *SivSeal(kS2c, {before, nonce}, plain);
  std::string body = U16(nonce.size()) + U16(sealed.size()) + nonce;
  body.resize(4 + (nonce.size() + 3) / 4 * 4, '\0');
  body += sealed;
  return NtsField(kNtsAuthenticator, body);
}

// A reply sealing `plain`, with `after` added behind its authenticator.
std::string Sealing(const std::string& plain, const std::string& after = "") {
  const std::string head = Head();
  return head + Authenticator(head, plain) + after;
}

const std::string kA(24, 'a'), kB(40, 'b');
const std::string kTwoCookies = NtsField(kNtsCookie, kA) + NtsField(kNtsCookie, kB);

struct Case {
  const char* what;
  std::string bytes;
  NtsVerdict verdict;
  Cookies cookies;
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  cases.push_back({"a good reply", Sealing(kTwoCookies), NtsVerdict::Good, {kA, kB}});

  // The whole packet must be whole fields.
  for (const std::string& tail :
       {std::string("\x77", 1), std::string("\x77\x77", 2), std::string("\x77\x77\x00", 3),
        std::string("\x00\x00", 2)})
    cases.push_back({"bytes after the last field", Sealing(kTwoCookies, tail),
                     NtsVerdict::Dropped, {}});

  // A nonce that is not a multiple of four is padded before the sealed part.
  {
    const std::string head = Head();
    const std::string nonce(18, '\x5E');
    cases.push_back({"an 18-byte nonce, padded", head + Authenticator(head, kTwoCookies, nonce),
                     NtsVerdict::Good, {kA, kB}});
  }
  // An empty nonce, sealed as such: the tag is right, the reply still malformed.
  {
    const std::string head = Head();
    cases.push_back({"an empty nonce", head + Authenticator(head, kTwoCookies, ""),
                     NtsVerdict::Dropped, {}});
  }
  // Two authenticators, each of which verifies over what lies before it.
  {
    const std::string head = Head();
    const std::string once = head + Authenticator(head, kTwoCookies);
    cases.push_back({"a second authenticator sealing the first",
                     once + Authenticator(once, NtsField(kNtsCookie, kB)), NtsVerdict::Dropped,
                     {}});
    const std::string bogus = head + NtsField(kNtsAuthenticator, std::string(40, '\x01'));
    cases.push_back({"a bogus authenticator, then a good one over it",
                     bogus + Authenticator(bogus, kTwoCookies), NtsVerdict::Dropped, {}});
  }

  // Inside the seal: whole fields only, and only cookies are cookies.
  cases.push_back({"a sealed field of 5 bytes",
                   Sealing(NtsField(kNtsCookie, kA) + RawField(kNtsCookie, 5, "x")),
                   NtsVerdict::Dropped, {}});
  cases.push_back({"bytes after the sealed fields",
                   Sealing(kTwoCookies + std::string("\x02\x04", 2)), NtsVerdict::Dropped, {}});
  cases.push_back({"a placeholder and an unknown field among the cookies",
                   Sealing(NtsField(kNtsCookiePlaceholder, kB) + NtsField(kNtsCookie, kA) +
                           NtsField(0x7777, kB) + NtsField(kNtsUniqueId, kUid) +
                           NtsField(kNtsAuthenticator, kB) + NtsField(kNtsCookie, kB)),
                   NtsVerdict::Good, {kA, kB}});
  cases.push_back({"a cookie field with nothing in it",
                   Sealing(RawField(kNtsCookie, 4, "") + NtsField(kNtsCookie, kA)),
                   NtsVerdict::Good, {kA}});
  {
    std::string plain;
    Cookies kept;
    for (char c = 'p'; c < 'p' + static_cast<char>(kNtsMaxCookies) + 2; ++c) {
      plain += NtsField(kNtsCookie, std::string(20, c));
      if (kept.size() < kNtsMaxCookies) kept.push_back(std::string(20, c));
    }
    cases.push_back({"more cookies than the jar holds", Sealing(plain), NtsVerdict::Good, kept});
  }
  return cases;
}

TEST(NtsPacketFields, JudgesRepliesByTheShapeOfTheirFields) {
  for (const Case& c : Cases()) {
    const NtsReply r = JudgeNtsReply(c.bytes, true, kTransmit, kUid, kS2c);
    EXPECT_EQ(r.verdict, c.verdict) << c.what;
    EXPECT_EQ(r.cookies, c.cookies) << c.what;
  }
}

}  // namespace
}  // namespace zv
