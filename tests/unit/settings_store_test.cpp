// Form1's settings methods and the number settings read at start-up, against
// the simulated settings store.
#include <gtest/gtest.h>

#include "platform/sim/sim.h"
#include "settings/settings_store.h"
#include "settings/settings_table.h"
#include "ui/form1.h"

namespace zv {
namespace {

class SettingsStore : public ::testing::Test {
 protected:
  void SetUp() override { sim::Reset(); }
};

TEST_F(SettingsStore, RetrieveReadsSectionDataUnderTheApplicationTitle) {
  sim::SettingPut("Data", "Status", "Successful synchronization!", "Razeduru Zavavizu");
  sim::SettingPut("Data", "Before", "elsewhere", "Another Program");
  sim::SettingPut("Misc", "After", "wrong section", "Razeduru Zavavizu");
  EXPECT_EQ(Form1::Retrieve("Status"), "Successful synchronization!");
  EXPECT_EQ(Form1::Retrieve("Before"), "");
  EXPECT_EQ(Form1::Retrieve("Before", "none"), "none");
  EXPECT_EQ(Form1::Retrieve("After"), "");
}

TEST_F(SettingsStore, RetrieveGivesAStoredEmptyTextNotTheDefault) {
  sim::SettingPut("Data", "Status", "");
  EXPECT_EQ(Form1::Retrieve("Status", "Ready"), "");
}

struct NumCase {
  std::optional<const char*> stored;  // nothing: never written
  std::optional<std::int32_t> def;
  std::int64_t expected;
};

TEST_F(SettingsStore, RetrieveNumTakesNumbersAndFallsBackOtherwise) {
  const NumCase cases[] = {
      {std::nullopt, std::nullopt, 0},
      {std::nullopt, 1, 1},
      {std::nullopt, 0, 0},
      {"12", std::nullopt, 12},
      {"12", 1, 12},
      {" 2.5 ", 1, 2},  // made whole, a half to the even neighbour
      {"3.5", 1, 4},
      {"-1", 0, -1},
      {"1E3", 0, 1000},
      {"abc", std::nullopt, 0},
      {"abc", 1, 1},
      {"", 1, 1},
      {"12abc", 7, 7},
      {"5000000000", 0, 5000000000},  // whole, but beyond 32 bits: the caller's width decides
      // A default goes to the store as its digits and reads back as itself.
      {std::nullopt, -2147483647 - 1, -2147483647 - 1},
      {std::nullopt, 2147483647, 2147483647},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("stored ") + (c.stored ? *c.stored : "(none)"));
    sim::Reset();
    if (c.stored) sim::SettingPut("HowOften", "Value", *c.stored);
    const StoredNumber got = Form1::RetrieveNum("HowOften", "Value", c.def);
    EXPECT_EQ(got.whole, c.expected);
    EXPECT_FALSE(got.beyond);
  }
}

TEST_F(SettingsStore, SaveWritesTextIntoSectionData) {
  sim::SettingPut("Data", "Before", "old");
  Form1::Save("Before", "12/18/26  10:00:00.000 AM");
  Form1::Save("After", "");
  EXPECT_EQ(sim::SettingGet("Data", "Before"), "12/18/26  10:00:00.000 AM");
  EXPECT_EQ(sim::SettingGet("Data", "After"), "");
  EXPECT_EQ(sim::LogWith("SaveSetting").front(), "SaveSetting Data Before 12/18/26  10:00:00.000 AM");
}

TEST_F(SettingsStore, Save2WritesWholeNumbersAsBareDigits) {
  Form1::Save2("Servers", "ServerSetting", 1);
  Form1::Save2("HowOften", "Value", 0);
  Form1::Save2("Misc", "Other", -1);
  EXPECT_EQ(sim::SettingGet("Servers", "ServerSetting"), "1");
  EXPECT_EQ(sim::SettingGet("HowOften", "Value"), "0");
  EXPECT_EQ(sim::SettingGet("Misc", "Other"), "-1");
  EXPECT_EQ(sim::SettingGet("Data", "Value"), std::nullopt);
}

TEST_F(SettingsStore, WrittenNumbersReadBackAsTheSameNumbers) {
  for (std::int32_t n : {0, 1, -1, 12, 32767, -32768}) {
    Form1::Save2("HowOften", "Value", n);
    EXPECT_EQ(Form1::RetrieveNum("HowOften", "Value", 1).whole, n);
  }
}

struct SettingCase {
  std::optional<const char*> stored;
  std::int32_t expected;
};

void ExpectSetting(const NumberSetting& setting, std::int32_t highest,
                   std::initializer_list<SettingCase> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(setting.key) + " stored " + (c.stored ? *c.stored : "(none)"));
    sim::Reset();
    if (c.stored) sim::SettingPut(setting.section, setting.key, *c.stored);
    EXPECT_EQ(ReadNumberSetting(setting, highest), c.expected);
  }
}

TEST_F(SettingsStore, ServerSettingSelectsAListEntryOrTheFirst) {
  ExpectSetting(kServerSetting, kServerSetting.highest,
                {{std::nullopt, 0}, {"1", 1}, {"0", 0}, {"2", 0}, {"-1", 0}, {"abc", 0},
                 {"4294967297", 0}, {"1.5", 0}, {"0.5", 0}, {"0.6", 1}});
}

TEST_F(SettingsStore, HowOftenValueIsAPeriodOfZeroToTwelveHoursOrOne) {
  ExpectSetting(kHowOftenValue, kHowOftenValue.highest,
                {{std::nullopt, 1}, {"0", 0}, {"12", 12}, {"13", 1}, {"-1", 1}, {"abc", 1},
                 {"2.5", 2}, {"3.5", 4}, {"12.5", 12}, {"-0.5", 0}, {"1E400", 1}});
}

TEST_F(SettingsStore, ClockDispIsZeroOrOneAtSixteenBits) {
  // 65537 would be 1 if it were cut to 16 bits instead of counting as too large.
  ExpectSetting(kClockDispSetting, kClockDispSetting.highest,
                {{std::nullopt, 0}, {"1", 1}, {"0", 0}, {"7", 0}, {"32768", 0}, {"65537", 0},
                 {"x", 0}, {"0.5", 0}, {"1.4", 1}});
}

TEST_F(SettingsStore, ServerSettingFollowsALongerList) {
  ExpectSetting(kServerSetting, 2, {{"2", 2}, {"3", 0}});
}

TEST_F(SettingsStore, ReadNumberSettingReadsTheRightKeyWithItsDefault) {
  sim::SettingPut("Data", "Value", "5");  // same key, other section: not it
  EXPECT_EQ(ReadNumberSetting(kHowOftenValue), 1);
  EXPECT_EQ(sim::LogWith("GetSetting"), std::vector<std::string>{"GetSetting HowOften Value"});
}

}  // namespace
}  // namespace zv
