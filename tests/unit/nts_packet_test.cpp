// Authenticated time packets: the request's fields and tag, and a table of
// replies judged, every truncation and the NAK among them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sync/nts/nts_packet.h"
#include "sync/nts/nts_siv.h"

namespace zv {
namespace {

constexpr std::uint64_t kTransmit = 0x0123456789ABCDEFu;
const std::string kUid(32, '\x5A');
const std::string kOtherUid(32, '\x5B');
const std::string kC2s(32, '\x11');
const std::string kS2c(32, '\x22');
const std::string kServerNonce(16, '\x33');
const std::string kCookie(100, '\x44');

std::uint32_t Code(const char* four) {
  return static_cast<std::uint32_t>(four[0]) << 24 | static_cast<std::uint32_t>(four[1]) << 16 |
         static_cast<std::uint32_t>(four[2]) << 8 | static_cast<std::uint32_t>(four[3]);
}

std::string U16(std::size_t v) {
  return std::string{static_cast<char>(v >> 8 & 0xFF), static_cast<char>(v & 0xFF)};
}

NtpPacket GoodHead() {
  NtpPacket p;
  p.mode = 4;
  p.stratum = 2;
  p.refId = Code("GPS ");
  p.rootDelay = 0x0100;
  p.rootDispersion = 0x0200;
  p.originate = kTransmit;
  p.receive = 0xEB00000000000000u;
  p.transmit = p.receive + 1000;
  return p;
}

NtpPacket NakHead() {
  NtpPacket p = GoodHead();
  p.leap = 3;
  p.stratum = 0;
  p.refId = Code("NTSN");
  p.receive = p.transmit = 0;
  return p;
}

// A reply as a server builds it: header, Unique Identifier, any fields
// given, then the authenticator sealing new cookies under `key`.
struct Reply {
  NtpPacket head = GoodHead();
  std::string uid = kUid;
  std::string before;  // more fields between the identifier and the authenticator
  std::vector<std::string> cookies = {std::string(100, 'n'), std::string(100, 'm')};
  std::string key = kS2c;
  bool authenticated = true;
  std::string after;  // fields after the authenticator

  std::string Bytes() const {
    std::string b = WriteNtpPacket(head);
    if (!uid.empty()) b += NtsField(kNtsUniqueId, uid);
    b += before;
    if (authenticated) {
      std::string plain;
      for (const std::string& c : cookies) plain += NtsField(kNtsCookie, c);
      const std::string sealed = *SivSeal(key, {b, kServerNonce}, plain);
      b += NtsField(kNtsAuthenticator,
                    U16(kServerNonce.size()) + U16(sealed.size()) + kServerNonce + sealed);
    }
    return b + after;
  }
};

NtsReply Judge(const std::string& bytes, bool fromServer = true) {
  return JudgeNtsReply(bytes, fromServer, kTransmit, kUid, kS2c);
}

NtsRequestParts GoodRequest() {
  NtsRequestParts parts;
  parts.transmit = kTransmit;
  parts.uniqueId = kUid;
  parts.cookie = kCookie;
  parts.placeholders = 3;
  parts.c2sKey = kC2s;
  parts.nonce = std::string(16, '\x66');
  return parts;
}

TEST(NtsPacket, RequestCarriesIdCookiePlaceholdersAndATagOverAll) {
  const std::optional<std::string> r = NtsRequest(GoodRequest());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->substr(0, 48), NtpRequest(kTransmit));
  std::size_t at = 48;
  EXPECT_EQ(r->substr(at, 4), U16(kNtsUniqueId) + U16(36));
  EXPECT_EQ(r->substr(at + 4, 32), kUid);
  at += 36;
  EXPECT_EQ(r->substr(at, 4), U16(kNtsCookie) + U16(104));
  EXPECT_EQ(r->substr(at + 4, 100), kCookie);
  at += 104;
  for (int i = 0; i < 3; ++i, at += 104) {
    EXPECT_EQ(r->substr(at, 4), U16(kNtsCookiePlaceholder) + U16(104));
    EXPECT_EQ(r->substr(at + 4, 100), std::string(100, '\0'));
  }
  // The authenticator: nonce 16, the tag of an empty plaintext, 16.
  ASSERT_EQ(r->size(), at + 40);
  EXPECT_EQ(r->substr(at, 8), U16(kNtsAuthenticator) + U16(40) + U16(16) + U16(16));
  EXPECT_EQ(r->substr(at + 8, 16), std::string(16, '\x66'));
  EXPECT_EQ(SivOpen(kC2s, {r->substr(0, at), std::string(16, '\x66')}, r->substr(at + 24)),
            std::string());
  EXPECT_FALSE(SivOpen(kS2c, {r->substr(0, at), std::string(16, '\x66')}, r->substr(at + 24)));
}

TEST(NtsPacket, RequestPadsShortCookiesAndRefusesBadParts) {
  NtsRequestParts parts = GoodRequest();
  parts.cookie = "abcde";
  parts.placeholders = 0;
  const std::optional<std::string> r = NtsRequest(parts);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->substr(84, 16), U16(kNtsCookie) + U16(16) + "abcde" + std::string(7, '\0'));

  const auto refused = [](void (*change)(NtsRequestParts&)) {
    NtsRequestParts p = GoodRequest();
    change(p);
    return !NtsRequest(p);
  };
  EXPECT_TRUE(refused([](NtsRequestParts& p) { p.uniqueId.pop_back(); }));
  EXPECT_TRUE(refused([](NtsRequestParts& p) { p.nonce += "x"; }));
  EXPECT_TRUE(refused([](NtsRequestParts& p) { p.cookie.clear(); }));
  EXPECT_TRUE(refused([](NtsRequestParts& p) { p.c2sKey.resize(16); }));
  EXPECT_TRUE(refused([](NtsRequestParts& p) { p.placeholders = 8; }));
  EXPECT_TRUE(refused([](NtsRequestParts& p) { p.placeholders = -1; }));
}

TEST(NtsPacket, GoodReplyGivesItsTimeAndNewCookies) {
  const NtsReply r = Judge(Reply().Bytes());
  EXPECT_EQ(r.verdict, NtsVerdict::Good);
  EXPECT_EQ(r.packet.transmit, GoodHead().transmit);
  ASSERT_EQ(r.cookies.size(), 2u);
  EXPECT_EQ(r.cookies[0], std::string(100, 'n'));
  EXPECT_EQ(r.cookies[1], std::string(100, 'm'));
}

TEST(NtsPacket, EveryTruncationIsDropped) {
  for (const Reply& reply : {Reply(), [] {
                               Reply nak;
                               nak.head = NakHead();
                               nak.authenticated = false;
                               return nak;
                             }()}) {
    const std::string full = reply.Bytes();
    ASSERT_NE(Judge(full).verdict, NtsVerdict::Dropped);
    for (std::size_t n = 0; n < full.size(); ++n) {
      const NtsReply r = Judge(full.substr(0, n));
      EXPECT_EQ(r.verdict, NtsVerdict::Dropped) << n << " of " << full.size() << " bytes";
      EXPECT_TRUE(r.cookies.empty());
    }
  }
}

TEST(NtsPacket, EveryChangedByteIsDropped) {
  const std::string full = Reply().Bytes();
  for (std::size_t i = 0; i < full.size(); ++i) {
    std::string bad = full;
    bad[i] = static_cast<char>(bad[i] ^ 0x04);
    EXPECT_EQ(Judge(bad).verdict, NtsVerdict::Dropped) << "byte " << i;
  }
}

struct ReplyCase {
  const char* what;
  std::string bytes;
  NtsVerdict verdict;
  bool fromServer = true;
};

TEST(NtsPacket, JudgesATableOfReplies) {
  std::vector<ReplyCase> cases;
  const auto add = [&](const char* what, const Reply& r, NtsVerdict v, bool from = true) {
    cases.push_back({what, r.Bytes(), v, from});
  };
  Reply r;
  add("a good reply", r, NtsVerdict::Good);
  add("from another address", r, NtsVerdict::Dropped, false);
  r = Reply();
  r.key = kC2s;
  add("sealed with the other key", r, NtsVerdict::Dropped);
  r = Reply();
  r.uid = kOtherUid;
  add("another Unique Identifier (a replay)", r, NtsVerdict::Dropped);
  r = Reply();
  r.head.originate = kTransmit + 1;
  add("another originate stamp", r, NtsVerdict::Dropped);
  r = Reply();
  r.uid.clear();
  add("no Unique Identifier", r, NtsVerdict::Dropped);
  r = Reply();
  r.uid.clear();
  r.after = NtsField(kNtsUniqueId, kUid);
  add("the Unique Identifier only after the authenticator", r, NtsVerdict::Dropped);
  r = Reply();
  r.before = NtsField(kNtsUniqueId, kOtherUid);
  add("a second Unique Identifier", r, NtsVerdict::Dropped);
  r = Reply();
  r.authenticated = false;
  add("no authenticator", r, NtsVerdict::Dropped);
  r = Reply();
  r.after = Reply().Bytes().substr(48 + 36);
  add("two authenticators", r, NtsVerdict::Dropped);
  r = Reply();
  r.before = NtsField(0x7777, "unknown but covered");
  add("an unknown field under the tag", r, NtsVerdict::Good);
  r = Reply();
  r.after = NtsField(0x7777, "not covered");
  add("a field after the authenticator", r, NtsVerdict::Good);
  r = Reply();
  r.after = std::string("\x77\x77\x00\x05x", 5);
  add("a field length not a multiple of four", r, NtsVerdict::Dropped);
  r = Reply();
  r.after = std::string("\x77\x77\x00\x20xxxx", 8);
  add("a field longer than the packet", r, NtsVerdict::Dropped);
  r = Reply();
  r.after = std::string("\x77\x77\x00\x00", 4);
  add("a field shorter than its header", r, NtsVerdict::Dropped);
  r = Reply();
  r.head.mode = 2;
  add("mode 2", r, NtsVerdict::Dropped);
  r = Reply();
  r.head.version = 2;
  add("version 2", r, NtsVerdict::Dropped);
  r = Reply();
  r.head.leap = 3;
  add("authenticated, not synchronised", r, NtsVerdict::Unhealthy);
  r = Reply();
  r.head.stratum = 16;
  add("authenticated, stratum 16", r, NtsVerdict::Unhealthy);
  r = Reply();
  r.head.transmit = 0;
  add("authenticated, no transmit stamp", r, NtsVerdict::Dropped);
  r = Reply();
  r.head.stratum = 0;
  r.head.refId = Code("DENY");
  add("an authenticated DENY", r, NtsVerdict::KissDeny);
  r.authenticated = false;
  add("an unauthenticated DENY", r, NtsVerdict::Dropped);
  r = Reply();
  r.head.stratum = 0;
  r.head.refId = Code("RATE");
  add("an authenticated RATE", r, NtsVerdict::KissRate);
  r.authenticated = false;
  add("an unauthenticated RATE", r, NtsVerdict::Dropped);
  r = Reply();
  r.head = NakHead();
  r.authenticated = false;
  add("a NAK echoing our identifier", r, NtsVerdict::Nak);
  add("a NAK from another address", r, NtsVerdict::Dropped, false);
  r.uid = kOtherUid;
  add("a NAK with another identifier", r, NtsVerdict::Dropped);
  r.uid.clear();
  add("a NAK without an identifier", r, NtsVerdict::Dropped);
  r = Reply();
  r.head = NakHead();
  r.head.originate = kTransmit + 1;
  r.authenticated = false;
  add("a NAK with another originate stamp", r, NtsVerdict::Dropped);
  r = Reply();
  r.head = NakHead();
  add("a NAK with an authenticator", r, NtsVerdict::Dropped);

  for (const ReplyCase& c : cases) {
    const NtsReply got = Judge(c.bytes, c.fromServer);
    EXPECT_EQ(got.verdict, c.verdict) << c.what;
    if (got.verdict == NtsVerdict::Dropped || got.verdict == NtsVerdict::Nak) {
      EXPECT_TRUE(got.cookies.empty()) << c.what;
    }
  }
}

TEST(NtsPacket, OnlyAReplyToThisRequestCanFailToAuthenticate) {
  Reply forged;
  forged.key = kC2s;
  Reply earlier;  // a late reply to the request before this one
  earlier.head.originate = kTransmit + 1;
  Reply request;
  request.head.mode = 3;
  const struct {
    const char* what;
    std::string bytes;
    bool fromServer;
    bool answers;
  } cases[] = {
      {"our reply", Reply().Bytes(), true, true},
      {"our reply sealed with another key", forged.Bytes(), true, true},
      {"a reply to an earlier request", earlier.Bytes(), true, false},
      {"our reply from another address", Reply().Bytes(), false, false},
      {"a request, not a reply", request.Bytes(), true, false},
      {"a few bytes", "abc", true, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(NtsAnswersRequest(c.bytes, c.fromServer, kTransmit), c.answers) << c.what;
  // The full check drops both kinds alike; only the first tells of the server.
  EXPECT_EQ(Judge(forged.Bytes()).verdict, NtsVerdict::Dropped);
  EXPECT_EQ(Judge(earlier.Bytes()).verdict, NtsVerdict::Dropped);
}

TEST(NtsPacket, MalformedSealedFieldsAreDropped) {
  // The cookies inside the seal must themselves be whole fields.
  std::string b = WriteNtpPacket(GoodHead()) + NtsField(kNtsUniqueId, kUid);
  const std::string sealed = *SivSeal(kS2c, {b, kServerNonce}, std::string("\x02\x04\x00\x30", 4) + "abcd");
  b += NtsField(kNtsAuthenticator,
                U16(kServerNonce.size()) + U16(sealed.size()) + kServerNonce + sealed);
  EXPECT_EQ(Judge(b).verdict, NtsVerdict::Dropped);
}

TEST(NtsPacket, AuthenticatorLengthsMustFitTheField) {
  const std::string head = WriteNtpPacket(GoodHead()) + NtsField(kNtsUniqueId, kUid);
  const std::string sealed = *SivSeal(kS2c, {head, kServerNonce}, "");
  const struct {
    const char* what;
    std::size_t nonceLength, sealedLength;
  } cases[] = {{"a zero nonce length", 0, 16},
               {"a sealed part shorter than a tag", 16, 15},
               {"a nonce longer than the field", 64, 16},
               {"a sealed part longer than the field", 16, 64}};
  for (const auto& c : cases) {
    const std::string b = head + NtsField(kNtsAuthenticator, U16(c.nonceLength) +
                                                                 U16(c.sealedLength) +
                                                                 kServerNonce + sealed);
    EXPECT_EQ(Judge(b).verdict, NtsVerdict::Dropped) << c.what;
  }
}

}  // namespace
}  // namespace zv
