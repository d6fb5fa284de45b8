// The time server's name that a key exchange names: taken only when a
// resolver could be given it as it stands, refused (and the whole response
// with it) when it holds anything else.
#include <gtest/gtest.h>

#include <string>

#include "sync/nts/nts_ke_records.h"

namespace zv {
namespace {

std::string Record(std::uint16_t type, const std::string& body) {
  return std::string{static_cast<char>(type >> 8), static_cast<char>(type & 0xFF),
                     static_cast<char>(body.size() >> 8), static_cast<char>(body.size() & 0xFF)} +
         body;
}

// A usable response naming `server` as the time server.
std::string Naming(const std::string& server) {
  return Record(0x8001, std::string(2, '\0')) + Record(0x8004, std::string("\x00\x0F", 2)) +
         Record(0x8006, server) + Record(0x0005, std::string(64, 'k')) + Record(0x8000, "");
}

TEST(NtsKeServerName, TakesOnlyWhatAResolverCanBeGiven) {
  struct Case {
    std::string name;
    bool taken;
  };
  const Case cases[] = {
      {"ntp1.example.net", true},
      {"AZ-az-09.Example.NET", true},
      {"192.0.2.7", true},
      {"2001:db8::7", true},
      {std::string(255, 'n'), true},
      {std::string(256, 'n'), false},
      {"", false},
      // Each neighbour of a range that a name may hold.
      {"a/b", false},   // before the digits
      {"a;b", false},   // after the colon, which follows the digits
      {"a@b", false},   // before the capitals
      {"a[b", false},   // after them
      {"a`b", false},   // before the small letters
      {"a{b", false},   // after them
      {"a,b", false},   // before the hyphen
      {"a_b", false},
      {"a b", false},
      {"ntp.example.net\n", false},
      {std::string("a\0b", 3), false},
      {"fe80::1%eth0", false},  // a scope belongs to this machine, not to a server's word
      {"[2001:db8::7]", false},
      {"a\\b", false},
      {"t\xC3\xA4st.example", false},
      {"\x80", false},
  };
  for (const Case& c : cases) {
    const KeResponse r = ReadKeResponse(Naming(c.name));
    EXPECT_EQ(r.status, c.taken ? KeStatus::Complete : KeStatus::Refused) << c.name;
    EXPECT_EQ(r.server, c.taken ? c.name : std::string()) << c.name;
    EXPECT_EQ(r.cookies.size(), c.taken ? 1u : 0u) << c.name;
  }
}

}  // namespace
}  // namespace zv
