// Every value the program reads back from its settings store, at the ends of
// the ranges a number can take and as garbage: each is read with its range
// checked and without overflow (this build traps on undefined arithmetic),
// and a value out of range counts as none.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "settings/settings_table.h"
#include "sync/sync_run.h"
#include "sync/run_memory.h"
#include "test_world.h"

namespace zv::test {
namespace {

constexpr std::int64_t kI64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kI64Min = std::numeric_limits<std::int64_t>::min();

TEST(StoredWhole, ReadsOnlyWhatTheProgramWritesWithinTheRange) {
  const struct {
    const char* text;
    std::int64_t lowest, highest;
    std::optional<std::int64_t> value;
  } cases[] = {
      {"0", 0, 10, 0},
      {"10", 0, 10, 10},
      {"11", 0, 10, std::nullopt},
      {"-1", 0, 10, std::nullopt},
      {"-0", -5, 5, 0},
      {"-5", -5, 5, -5},
      {"-6", -5, 5, std::nullopt},
      {"9223372036854775807", kI64Min, kI64Max, kI64Max},
      {"-9223372036854775808", kI64Min, kI64Max, kI64Min},
      {"9223372036854775808", kI64Min, kI64Max, std::nullopt},
      {"-9223372036854775809", kI64Min, kI64Max, std::nullopt},
      {"18446744073709551616", kI64Min, kI64Max, std::nullopt},
      {"99999999999999999999999999999999", kI64Min, kI64Max, std::nullopt},
      {"1152921504606846976", 0, 1000, std::nullopt},  // 2^60
      {"5", 7, 3, std::nullopt},                        // no range at all
      {"1", kI64Min, -1, std::nullopt},
      {"-1", 1, kI64Max, std::nullopt},
      {"", 0, 10, std::nullopt},
      {"-", 0, 10, std::nullopt},
      {"+1", 0, 10, std::nullopt},
      {" 1", 0, 10, std::nullopt},
      {"1 ", 0, 10, std::nullopt},
      {"1.0", 0, 10, std::nullopt},
      {"1e3", 0, 10000, std::nullopt},
      {"0x10", 0, 100, std::nullopt},
      {"--1", -10, 10, std::nullopt},
      {"007", 0, 10, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(StoredWhole(c.text, c.lowest, c.highest), c.value);
  }
  EXPECT_EQ(StoredWhole(std::string(5000, '9'), kI64Min, kI64Max), std::nullopt);
  EXPECT_EQ(StoredWhole(std::string(5000, '0') + "42", 0, 100), 42);
}

// Texts at a number's extremes and beyond, and garbage.
std::vector<std::string> Extremes() {
  return {"9223372036854775807",  "-9223372036854775808", "9223372036854775808", "-9223372036854775809",
          "1152921504606846976",  "-1152921504606846976", "18446744073709551615", "4294967296",
          "2147483648",           "-2147483649",          "32768",                "-32769",
          "1e309",                "-1e309",               "1e-400",               "nan",
          "inf",                  "0x7fffffff",           "&h7FFFFFFF",           "",
          "-",                    "garbage",              std::string(1023, '9'), std::string(1023, '-')};
}

struct Key {
  const char* section;
  const char* key;
};
const Key kStoredKeys[] = {
    {kSectionServers, kKeyServerSetting}, {kSectionHowOften, kKeyValue},
    {kSectionMisc, kKeyClockDisp},        {kSectionOptions, kKeySyncAtStart},
    {kSectionOptions, kKeyProtocol},      {kSectionOptions, kKeyNotices},
    {kSectionOptions, kKeyAuthenticatedTime}, {kSectionOptions, kKeyConfirmedSetTime},
    {kSectionOptions, kKeyUnconfirmedShift},  {kSectionData, kKeyStatus},
    {kSectionData, kKeyBefore},           {kSectionData, kKeyAfter},
};

using StoredValues = UiWorld;

// Start-up reads every value, then a daytime run and an NTS run weigh and
// set the clock: each reads what it keeps. Whatever was stored, the window
// comes up with values in their ranges and both runs set the clock.
TEST_F(StoredValues, EveryValueAtItsExtremesAndAsGarbage) {
  for (const Key& k : kStoredKeys) {
    for (const std::string& text : Extremes()) {
      SCOPED_TRACE(std::string(k.section) + "\\" + k.key + " = " + text.substr(0, 40));
      ResetWorld();
      sim::SettingPut(k.section, k.key, text);
      Start();
      EXPECT_GE(sim::Control(Ctl::Combo1).listIndex, 0);
      EXPECT_LE(sim::Control(Ctl::Combo1).listIndex, 1);
      EXPECT_GE(sim::Control(Ctl::VScroll1).value, 0);
      EXPECT_LE(sim::Control(Ctl::VScroll1).value, 12);

      ChosenProtocol = Protocol::Daytime;
      ServeCurrentTime();
      sim::Control(Ctl::Combo1).listIndex = 0;
      SyncNow();
      EXPECT_EQ(Text(Ctl::Label1), "Successful synchronization!");

      // The certificates' floor lies between the build day and the year 9999.
      ChosenProtocol = Protocol::Nts;
      sim::QueueNtsAnswer(kNtsServers[0], {plat::NtsEnd::Good, 0, 7, false, 40});
      sim::PassTime(5000);
      SyncNow();
      ASSERT_FALSE(sim::NtsAsks().empty());
      const std::int64_t floor100ns = sim::NtsAsks().back().ask.floor100ns;
      const std::int64_t epochS = ToSerialSeconds({1601, 1, 1, 0, 0, 0});
      EXPECT_GE(floor100ns, (ToSerialSeconds(EarliestServerDay) - epochS) * 10000000);
      EXPECT_LE(floor100ns, (ToSerialSeconds({9999, 12, 31, 23, 59, 59}) - epochS + 1) * 10000000);
      EXPECT_EQ(Text(Ctl::Label1), "Successful synchronization!");
    }
  }
}

}  // namespace
}  // namespace zv::test
