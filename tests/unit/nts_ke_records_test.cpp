// The key exchange's records: the request's bytes, the exporter context,
// and a table of good, partial and malformed responses.
#include <gtest/gtest.h>

#include <string>

#include "sync/nts/nts_ke_records.h"

namespace zv {
namespace {

std::string Record(std::uint16_t type, const std::string& body) {
  std::string b;
  b.push_back(static_cast<char>(type >> 8));
  b.push_back(static_cast<char>(type & 0xFF));
  b.push_back(static_cast<char>(body.size() >> 8));
  b.push_back(static_cast<char>(body.size() & 0xFF));
  return b + body;
}

std::string U16(std::uint16_t v) {
  return std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)};
}

const std::string kProto = Record(0x8001, U16(0));
const std::string kAead = Record(0x8004, U16(15));
const std::string kEnd = Record(0x8000, "");
std::string Cookie(char fill, std::size_t n = 100) { return Record(0x0005, std::string(n, fill)); }
const std::string kGood = kProto + kAead + Cookie('a') + Cookie('b') + kEnd;

TEST(NtsKeRecords, RequestIsProtocolAeadAndEnd) {
  EXPECT_EQ(NtsKeRequest(), std::string("\x80\x01\x00\x02\x00\x00"
                                        "\x80\x04\x00\x02\x00\x0f"
                                        "\x80\x00\x00\x00",
                                        16));
}

TEST(NtsKeRecords, ExporterContextNamesProtocolAeadAndDirection) {
  EXPECT_EQ(NtsExporterContext(false), std::string("\x00\x00\x00\x0f\x00", 5));
  EXPECT_EQ(NtsExporterContext(true), std::string("\x00\x00\x00\x0f\x01", 5));
}

TEST(NtsKeRecords, GoodResponseGivesCookiesInOrder) {
  const KeResponse r = ReadKeResponse(kGood);
  EXPECT_EQ(r.status, KeStatus::Complete);
  ASSERT_EQ(r.cookies.size(), 2u);
  EXPECT_EQ(r.cookies[0], std::string(100, 'a'));
  EXPECT_EQ(r.cookies[1], std::string(100, 'b'));
  EXPECT_EQ(r.server, "");
  EXPECT_EQ(r.port, 123);
}

TEST(NtsKeRecords, ServerAndPortNegotiationAreRead) {
  const KeResponse r = ReadKeResponse(kProto + kAead + Record(0x0006, "ntp1.example.net") +
                                      Record(0x0007, U16(10123)) + Cookie('c') + kEnd);
  EXPECT_EQ(r.status, KeStatus::Complete);
  EXPECT_EQ(r.server, "ntp1.example.net");
  EXPECT_EQ(r.port, 10123);
}

TEST(NtsKeRecords, KeepsAtMostEightCookies) {
  std::string many = kProto + kAead;
  for (char c = 'a'; c < 'a' + 10; ++c) many += Cookie(c);
  const KeResponse r = ReadKeResponse(many + kEnd);
  EXPECT_EQ(r.status, KeStatus::Complete);
  ASSERT_EQ(r.cookies.size(), kNtsMaxCookies);
  EXPECT_EQ(r.cookies.back(), std::string(100, 'h'));
}

TEST(NtsKeRecords, UnknownNonCriticalRecordIsPassedOver) {
  const KeResponse r = ReadKeResponse(kProto + Record(0x4321, "xyz") + kAead + Cookie('a') + kEnd);
  EXPECT_EQ(r.status, KeStatus::Complete);
  EXPECT_EQ(r.cookies.size(), 1u);
}

TEST(NtsKeRecords, EveryPrefixOfAGoodResponseIsPartial) {
  for (std::size_t n = 0; n < kGood.size(); ++n) {
    const KeResponse r = ReadKeResponse(kGood.substr(0, n));
    EXPECT_EQ(r.status, KeStatus::Partial) << n << " bytes";
  }
}

TEST(NtsKeRecords, BytesAfterTheEndAreNotRead) {
  EXPECT_EQ(ReadKeResponse(kGood + Record(0x8002, U16(1))).status, KeStatus::Complete);
}

struct RefusedCase {
  const char* what;
  std::string bytes;
  int errorCode;
  int warningCode;
};

TEST(NtsKeRecords, RefusesMalformedAndUnusableResponses) {
  const RefusedCase cases[] = {
      {"an Error record", kProto + Record(0x8002, U16(1)) + kEnd, 1, -1},
      {"an Error record first", Record(0x8002, U16(2)), 2, -1},
      {"an Error record of the wrong size", Record(0x8002, "\x01"), -1, -1},
      {"a Warning record", kProto + kAead + Cookie('a') + Record(0x8003, U16(7)) + kEnd, -1, 7},
      {"no Next Protocol", kAead + Cookie('a') + kEnd, -1, -1},
      {"no AEAD", kProto + Cookie('a') + kEnd, -1, -1},
      {"no cookie", kProto + kAead + kEnd, -1, -1},
      {"an empty protocol list", Record(0x8001, "") + kAead + Cookie('a') + kEnd, -1, -1},
      {"another protocol", Record(0x8001, U16(1)) + kAead + Cookie('a') + kEnd, -1, -1},
      {"two protocols", Record(0x8001, U16(0) + U16(1)) + kAead + Cookie('a') + kEnd, -1, -1},
      {"an odd protocol body", Record(0x8001, std::string(3, '\0')) + kAead + kEnd, -1, -1},
      {"Next Protocol twice", kProto + kProto + kAead + Cookie('a') + kEnd, -1, -1},
      {"another AEAD", kProto + Record(0x8004, U16(17)) + Cookie('a') + kEnd, -1, -1},
      {"an empty AEAD list", kProto + Record(0x8004, "") + Cookie('a') + kEnd, -1, -1},
      {"AEAD twice", kProto + kAead + kAead + Cookie('a') + kEnd, -1, -1},
      {"an empty cookie", kProto + kAead + Record(0x0005, "") + kEnd, -1, -1},
      {"too long a cookie", kProto + kAead + Cookie('a', kNtsMaxCookieBytes + 1) + kEnd, -1, -1},
      {"an End of Message with a body", kProto + kAead + Cookie('a') + Record(0x8000, "x"), -1,
       -1},
      {"an unknown critical record", kProto + kAead + Cookie('a') + Record(0x8044, "") + kEnd,
       -1, -1},
      {"a port of the wrong size", kProto + kAead + Record(0x8007, "\x01") + Cookie('a') + kEnd,
       -1, -1},
      {"port zero", kProto + kAead + Record(0x8007, U16(0)) + Cookie('a') + kEnd, -1, -1},
      {"an empty server", kProto + kAead + Record(0x8006, "") + Cookie('a') + kEnd, -1, -1},
      {"a server with a space", kProto + kAead + Record(0x8006, "a b") + Cookie('a') + kEnd, -1,
       -1},
      {"a server with a NUL", kProto + kAead + Record(0x8006, std::string("a\0b", 3)) +
                                  Cookie('a') + kEnd,
       -1, -1},
      {"two servers",
       kProto + kAead + Record(0x8006, "a") + Record(0x8006, "b") + Cookie('a') + kEnd, -1, -1},
      {"too long a response",
       kProto + kAead + Record(0x0044, std::string(kNtsKeMaxResponseBytes, 'x')) + Cookie('a') + kEnd, -1, -1},
  };
  for (const RefusedCase& c : cases) {
    const KeResponse r = ReadKeResponse(c.bytes);
    EXPECT_EQ(r.status, KeStatus::Refused) << c.what;
    EXPECT_TRUE(r.cookies.empty()) << c.what;
    EXPECT_EQ(r.errorCode, c.errorCode) << c.what;
    EXPECT_EQ(r.warningCode, c.warningCode) << c.what;
  }
}

}  // namespace
}  // namespace zv
