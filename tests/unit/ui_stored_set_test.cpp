// The tip after a restart: the stored success brings back the set it came
// with, and only that; without one stored there is no "Set" line.
#include <functional>
#include <map>

#include "settings/settings_table.h"
#include "sync/sync_run.h"
#include "test_world.h"
#include "ui/tray_tip.h"

namespace zv::test {
namespace {

class StoredSet : public UiWorld {
 protected:
  // The outcome line of the larger record's tip, the one sent last.
  static std::string OutcomeLine() {
    for (auto it = sim::LongTrayCalls().rbegin(); it != sim::LongTrayCalls().rend(); ++it)
      if (it->flags == kNifTip) {
        const std::size_t a = it->tip.find('\n'), b = it->tip.find('\n', a + 1);
        return it->tip.substr(a + 1, b - a - 1);
      }
    return "";
  }
  // A new process on the same settings store, `edit` applied to it first.
  static void Restart(const std::function<void()>& edit = nullptr) {
    std::map<std::pair<std::string, std::string>, std::string> kept;
    for (const auto& [section, key] : {std::pair{kSectionData, kKeyStatus}, std::pair{kSectionData, kKeyLastSet},
                                       std::pair{kSectionHowOften, kKeyValue}})
      if (auto v = sim::SettingGet(section, key)) kept[{section, key}] = *v;
    ResetWorld();
    for (const auto& [where, value] : kept) sim::SettingPut(where.first, where.second, value);
    if (edit) edit();
    Start();
  }
  // A success that moved the clock 3 s forward, both servers agreeing.
  static void SucceedThreeSecondsSlow() {
    for (const char* host : kServerHosts) sim::SetServer(host, Ahead(3));
    SyncNow();
    ASSERT_EQ(Text(Ctl::Label1), "Successful synchronization!");
  }
};

TEST_F(StoredSet, ARestartAfterASetShowsThatSet) {
  Start();
  SucceedThreeSecondsSlow();
  const std::string line = OutcomeLine();
  ASSERT_EQ(line.rfind("Set ", 0), 0u) << line;
  EXPECT_NE(line.find("from time.nist.gov, was 3.0 s slow"), std::string::npos) << line;
  sim::PassTime(60000);  // the restart comes a minute later
  sim::UserClose();
  EXPECT_NE(Stored(kSectionData, kKeyLastSet), "");

  Restart();
  EXPECT_EQ(Text(Ctl::Label1), "Successful synchronization!");
  EXPECT_EQ(OutcomeLine(), line);  // the set's own time, not the restart's
  // And again: the restored set is stored once more at the next shut-down.
  sim::UserClose();
  Restart();
  EXPECT_EQ(OutcomeLine(), line);
}

TEST_F(StoredSet, WithoutAStoredSetTheTipHasNoSetLine) {
  struct Case {
    const char* name;
    std::function<void()> edit;
  };
  const Case cases[] = {
      {"an older version stored none", [] { sim::SettingPut(kSectionData, kKeyLastSet, ""); }},
      {"a field missing", [] { sim::SettingPut(kSectionData, kKeyLastSet, "63900000000000 30000000 -1 0"); }},
      {"not a number", [] { sim::SettingPut(kSectionData, kKeyLastSet, "soon 30000000 -1 0 time.nist.gov"); }},
      {"no time", [] { sim::SettingPut(kSectionData, kKeyLastSet, "0 30000000 -1 0 time.nist.gov"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetWorld();
    sim::SettingPut(kSectionData, kKeyStatus, "Successful synchronization!");
    Restart(c.edit);
    EXPECT_EQ(OutcomeLine(), "Successful synchronization!");
  }
}

TEST_F(StoredSet, AFailureAfterTheSetStoresNoSet) {
  Start();
  SucceedThreeSecondsSlow();
  sim::PassTime(5000);
  sim::SetClockAnswer(plat::SetClockResult::NoPrivilege);
  for (const char* host : kServerHosts) sim::SetServer(host, TrueServer());
  SyncNow();
  ASSERT_EQ(Text(Ctl::Label1), "Cannot set the PC clock: administrator rights are needed!");
  sim::UserClose();
  EXPECT_EQ(Stored(kSectionData, kKeyLastSet), "");
  Restart();
  // Only the status: the server of that run was not stored with it.
  EXPECT_EQ(OutcomeLine(), "Cannot set the PC clock: administrator rights are needed!");
}

}  // namespace
}  // namespace zv::test
