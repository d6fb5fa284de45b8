// The registry procedures against the simulated byte-level registry: the
// platform test, the Run key path, quoting, and reading and writing values.
#include <gtest/gtest.h>

#include "platform/sim/sim.h"
#include "settings/autostart.h"

namespace zv {
namespace {

const std::string kKey = "Software\\Zavavizu Test";
constexpr plat::HKey kHkcu = plat::kHkeyCurrentUser;

sim::RegValue Dword(std::uint32_t v) {
  return {plat::kRegDword,
          {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
           static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)}};
}

class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::Reset();
    sim::RegCreateKey(kKey);
  }
  // Every procedure closes what it opened, on every path.
  void TearDown() override { EXPECT_EQ(sim::OpenRegKeys(), 0); }
};

TEST_F(Registry, PlatformFamilyDecidesTheRunKeyPath) {
  EXPECT_TRUE(IsWinNT());
  EXPECT_EQ(RunKeyPath(), "Software\\Microsoft\\Windows\\CurrentVersion\\Run");
  sim::SetPlatformId(1);
  EXPECT_FALSE(IsWinNT());
  EXPECT_EQ(RunKeyPath(), "Software\\Microsoft\\Windows\\CurrentVersion\\RunServices");
  sim::SetPlatformId(0);
  EXPECT_FALSE(IsWinNT());
}

TEST_F(Registry, QuotePathQuotesOnlyForASpace) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\Tools\\zavavizu.exe", "C:\\Tools\\zavavizu.exe"},
      {"C:\\Program Files\\zavavizu.exe", "\"C:\\Program Files\\zavavizu.exe\""},
      {"\"C:\\Program Files\\z.exe\"", "\"\"C:\\Program Files\\z.exe\"\""},
      {"\"C:\\Tools\\z.exe\"", "\"C:\\Tools\\z.exe\""},
      {"C:\\Tab\there.exe", "C:\\Tab\there.exe"},  // only the space counts
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(QuotePath(in), out) << in;
}

TEST_F(Registry, ValueExistsOpensWithFullAccessAndAsksForNoData) {
  sim::RegPut(kKey, "Entry", sim::RegText("x"));
  EXPECT_TRUE(RegValueExists(kHkcu, kKey, "Entry"));
  EXPECT_TRUE(RegValueExists(kHkcu, kKey, "ENTRY"));
  EXPECT_EQ(sim::LogWith("RegOpenKeyExW").front(), "RegOpenKeyExW " + kKey + " 0 983103");
  EXPECT_EQ(sim::LogWith("RegQueryValueExW").front(), "RegQueryValueExW Entry 0 nodata");
}

TEST_F(Registry, ValueExistsIsFalseForMissingValuesAndKeysItCannotOpen) {
  sim::RegPut(kKey, "Entry", sim::RegText("x"));
  EXPECT_FALSE(RegValueExists(kHkcu, kKey, "Other"));
  EXPECT_FALSE(RegValueExists(kHkcu, kKey + "\\Missing", "Entry"));
  sim::RegDenyAccess(kKey);
  EXPECT_FALSE(RegValueExists(kHkcu, kKey, "Entry"));
}

TEST_F(Registry, ReadDropsOneClosingZeroByte) {
  struct Case {
    sim::RegValue stored;
    std::string text;
  };
  const Case cases[] = {
      {sim::RegText("C:\\z.exe", true), "C:\\z.exe"},
      {sim::RegText("C:\\z.exe", false), "C:\\z.exe"},
      {sim::RegText("", true), ""},
      {sim::RegText("", false), ""},
      {{plat::kRegSz, {'a', 'b', 0, 0}}, std::string("ab\0", 3)},
      {{plat::kRegSz, {'a', 0, 'b'}}, std::string("a\0b", 3)},
      {Dword(456), "456"},
      {Dword(0), "0"},
      {Dword(0x01000000), "16777216"},
      {Dword(0xFFFFFFFF), "-1"},
      {{plat::kRegDword, {0xC8, 0x01}}, "456"},  // short data: missing bytes count as 0
      {{3, {'a', 'b', 'c'}}, ""},                 // a binary value
      {{7, {'a', 0, 0}}, ""},                     // a list of texts
  };
  for (const auto& c : cases) {
    sim::RegPut(kKey, "Entry", c.stored);
    EXPECT_EQ(RegReadValue(kHkcu, kKey, "Entry"), c.text);
  }
  EXPECT_EQ(sim::LogWith("RegQueryValueExW").front(), "RegQueryValueExW Entry 1024");
}

TEST_F(Registry, ReadHonoursTheReadLimit) {
  sim::RegPut(kKey, "Fits", sim::RegText(std::string(1023, 'a')));       // 1024 bytes
  sim::RegPut(kKey, "TooLong", sim::RegText(std::string(1024, 'a')));    // 1025 bytes
  sim::RegPut(kKey, "Bare", sim::RegText(std::string(1024, 'b'), false));
  EXPECT_EQ(RegReadValue(kHkcu, kKey, "Fits"), std::string(1023, 'a'));
  EXPECT_EQ(RegReadValue(kHkcu, kKey, "Bare"), std::string(1024, 'b'));
  EXPECT_EQ(RegReadValue(kHkcu, kKey, "TooLong"), "");
}

TEST_F(Registry, ReadGivesEmptyTextWhenNothingCanBeRead) {
  sim::RegPut(kKey, "Entry", sim::RegText("x"));
  EXPECT_EQ(RegReadValue(kHkcu, kKey, "Missing"), "");
  EXPECT_EQ(RegReadValue(kHkcu, kKey + "\\Missing", "Entry"), "");
  sim::RegDenyAccess(kKey);
  EXPECT_EQ(RegReadValue(kHkcu, kKey, "Entry"), "");
}

TEST_F(Registry, WriteCreatesAMissingValueAsTextWithItsZeroByte) {
  EXPECT_TRUE(RegWriteValue(kHkcu, kKey, "Entry", "C:\\z.exe"));
  const auto v = sim::RegGet(kKey, "Entry");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->type, plat::kRegSz);
  EXPECT_EQ(v->data, sim::RegText("C:\\z.exe").data);
  EXPECT_EQ(sim::LogWith("RegSetValueExW").back(), "RegSetValueExW Entry 1 9");
}

TEST_F(Registry, WriteReplacesAStoredText) {
  sim::RegPut(kKey, "Entry", sim::RegText("old", false));
  EXPECT_TRUE(RegWriteValue(kHkcu, kKey, "Entry", "new"));
  EXPECT_EQ(sim::RegGet(kKey, "Entry")->data, sim::RegText("new").data);
}

TEST_F(Registry, WriteIntoANumberValueKeepsItsType) {
  struct Case {
    const char* text;
    std::uint32_t stored;
  };
  const Case cases[] = {
      {"456", 456},          {"&h1C8", 456},   {"&H1c8", 456},    {"&hFFFFFFFF", 0xFFFFFFFF},
      {"-1", 0xFFFFFFFF},    {"2.5", 2},       {"3.5", 4},        {"-0.5", 0},
      {"3.5abc", 4},         {" 12 ", 12},     {"abc", 0},        {"", 0},
      {"&h", 0},             {"2147483647", 0x7FFFFFFF},          {"-2147483648", 0x80000000},
      {"C:\\z.exe", 0},
  };
  for (const auto& c : cases) {
    sim::RegPut(kKey, "Num", Dword(7));
    EXPECT_TRUE(RegWriteValue(kHkcu, kKey, "Num", c.text)) << c.text;
    EXPECT_EQ(sim::RegGet(kKey, "Num")->type, plat::kRegDword);
    EXPECT_EQ(sim::RegGet(kKey, "Num")->data, Dword(c.stored).data) << c.text;
  }
}

TEST_F(Registry, WriteRefusesNumbersBeyondThirtyTwoBits) {
  for (const char* text : {"2147483648", "-2147483649", "1E10", "&h100000000", "1E400"}) {
    sim::RegPut(kKey, "Num", Dword(7));
    EXPECT_FALSE(RegWriteValue(kHkcu, kKey, "Num", text)) << text;
    EXPECT_EQ(sim::RegGet(kKey, "Num")->data, Dword(7).data) << text;
  }
  EXPECT_TRUE(sim::LogWith("RegSetValueExW").empty());
}

TEST_F(Registry, NumberValueReadsBackAsTheSameNumber) {
  for (std::uint32_t n : {456u, 0u, 0xFFFFFFFFu, 0x80000000u, 0x00FF0000u}) {
    sim::RegPut(kKey, "Num", Dword(n));
    const std::string text = RegReadValue(kHkcu, kKey, "Num");
    sim::RegPut(kKey, "Num", Dword(12345));
    EXPECT_TRUE(RegWriteValue(kHkcu, kKey, "Num", text));
    EXPECT_EQ(sim::RegGet(kKey, "Num")->data, Dword(n).data) << text;
  }
}

TEST_F(Registry, WriteLeavesValuesItCannotHandleAsTheyWere) {
  const sim::RegValue tooLong = sim::RegText(std::string(1100, 'x'));
  const sim::RegValue binary{3, {1, 2, 3}};
  sim::RegPut(kKey, "TooLong", tooLong);
  sim::RegPut(kKey, "Binary", binary);
  EXPECT_FALSE(RegWriteValue(kHkcu, kKey, "TooLong", "C:\\z.exe"));
  EXPECT_FALSE(RegWriteValue(kHkcu, kKey, "Binary", "C:\\z.exe"));
  EXPECT_EQ(sim::RegGet(kKey, "TooLong")->data, tooLong.data);
  EXPECT_EQ(sim::RegGet(kKey, "Binary")->type, 3u);
  EXPECT_EQ(sim::RegGet(kKey, "Binary")->data, binary.data);
  EXPECT_TRUE(sim::LogWith("RegSetValueExW").empty());
}

TEST_F(Registry, WriteFailsWithoutCreatingAKeyItCannotOpen) {
  EXPECT_FALSE(RegWriteValue(kHkcu, kKey + "\\Missing", "Entry", "x"));
  EXPECT_FALSE(RegValueExists(kHkcu, kKey + "\\Missing", "Entry"));
  sim::RegDenyAccess(kKey);
  EXPECT_FALSE(RegWriteValue(kHkcu, kKey, "Entry", "x"));
  EXPECT_FALSE(sim::RegGet(kKey, "Entry"));
  EXPECT_FALSE(RegWriteValue(0x80000002u, kKey, "Entry", "x"));  // another root
}

}  // namespace
}  // namespace zv
