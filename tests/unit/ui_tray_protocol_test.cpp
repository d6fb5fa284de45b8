// The tray menu's "Protocol" submenu: its items and marks, the stored choice
// read at start-up, stored on a change and again at shut-down.
#include "test_world.h"

namespace zv::test {
namespace {

class TrayProtocol : public UiWorld {
 protected:
  // Opens the tray menu and chooses `item`; the marks it showed are kept.
  void Choose(Ctl item) {
    sim::OnPopup([this, item] {
      markedDaytime = sim::Control(Ctl::mPopProtoDaytime).checked;
      markedNtp = sim::Control(Ctl::mPopProtoNtp).checked;
      markedNts = sim::Control(Ctl::mPopProtoNts).checked;
      ntsEnabled = sim::Control(Ctl::mPopProtoNts).enabled;
      ntsText = sim::Control(Ctl::mPopProtoNts).text;
      sim::UserClick(item);
    });
    sim::TrayEvent(517);
  }
  bool markedDaytime = false, markedNtp = false, markedNts = false, ntsEnabled = false;
  std::string ntsText;
};

TEST_F(TrayProtocol, SubmenuFollowsThePeriodItemsWithTwoRadioItems) {
  EXPECT_EQ(static_cast<int>(Ctl::mPopProtocol), static_cast<int>(Ctl::mPopEvery12) + 1);
  EXPECT_EQ(Def(Ctl::mPopProtocol).kind, Kind::SubMenu);
  EXPECT_EQ(Def(Ctl::mPopProtocol).caption, std::string("&Protocol"));
  EXPECT_EQ(Def(Ctl::mPopProtoDaytime).kind, Kind::RadioItem);
  EXPECT_EQ(Def(Ctl::mPopProtoDaytime).caption, std::string("&Daytime (TCP 13)"));
  EXPECT_EQ(Def(Ctl::mPopProtoNtp).kind, Kind::RadioItem);
  EXPECT_EQ(Def(Ctl::mPopProtoNtp).caption, std::string("&NTP (UDP 123)"));
  EXPECT_EQ(PeriodOfItem(Ctl::mPopProtoDaytime), -1);
}

TEST_F(TrayProtocol, StoredTextChoosesTheProtocolAtStartUp) {
  struct Case {
    const char* stored;  // nullptr: nothing stored
    Protocol protocol;
  };
  const Case cases[] = {{nullptr, Protocol::Daytime}, {"0", Protocol::Daytime}, {"1", Protocol::Ntp},
                        {"2", Protocol::Nts},         {"3", Protocol::Daytime},     {" 1", Protocol::Daytime}, {"1.0", Protocol::Daytime},
                        {"", Protocol::Daytime},      {"ntp", Protocol::Daytime}};
  for (const Case& c : cases) {
    SetUp();
    if (c.stored) sim::SettingPut("Options", "Protocol", c.stored);
    Start();
    EXPECT_EQ(ChosenProtocol, c.protocol) << (c.stored ? c.stored : "<none>");
    Choose(Ctl::mPopUpSys);  // look only
    EXPECT_EQ(markedNtp, c.protocol == Protocol::Ntp);
    EXPECT_EQ(markedDaytime, c.protocol == Protocol::Daytime);
    EXPECT_EQ(markedNts, c.protocol == Protocol::Nts);
  }
}

TEST_F(TrayProtocol, NtsFollowsNtpAndIsChosenAndStoredAsTwo) {
  EXPECT_EQ(static_cast<int>(Ctl::mPopProtoNts), static_cast<int>(Ctl::mPopProtoNtp) + 1);
  EXPECT_EQ(Def(Ctl::mPopProtoNts).kind, Kind::RadioItem);
  EXPECT_EQ(Def(Ctl::mPopProtoNts).caption, std::string("N&TS (authenticated)"));
  Start();
  Choose(Ctl::mPopProtoNts);
  EXPECT_EQ(ChosenProtocol, Protocol::Nts);
  EXPECT_EQ(Stored("Options", "Protocol"), "2");
  Choose(Ctl::mPopUpSys);  // look only
  EXPECT_TRUE(markedNts);
  EXPECT_FALSE(markedNtp);
  EXPECT_TRUE(ntsEnabled);
  EXPECT_EQ(ntsText, "N&TS (authenticated)");
}

TEST_F(TrayProtocol, WithoutTheModuleNtsIsGreyedAndSaysWhy) {
  sim::SetNtsModuleBeside(false);
  Start();
  Choose(Ctl::mPopProtoNts);  // greyed: the click does nothing
  EXPECT_EQ(ChosenProtocol, Protocol::Daytime);
  EXPECT_FALSE(ntsEnabled);
  EXPECT_EQ(ntsText, "NTS (authenticated): needs zavavizu-nts.dll");
  // It comes back once the module is there.
  sim::SetNtsModuleBeside(true);
  Choose(Ctl::mPopUpSys);
  EXPECT_TRUE(ntsEnabled);
  EXPECT_EQ(ntsText, "N&TS (authenticated)");
}

TEST_F(TrayProtocol, ChoosingStoresAtOnceAndAgainAtShutDown) {
  Start();
  sim::Log().clear();
  Choose(Ctl::mPopProtoNtp);
  EXPECT_EQ(ChosenProtocol, Protocol::Ntp);
  EXPECT_EQ(sim::LogWith("SaveSetting"), std::vector<std::string>{"SaveSetting Options Protocol 1"});
  Choose(Ctl::mPopProtoNtp);  // the choice in force: nothing to store
  EXPECT_EQ(sim::LogWith("SaveSetting").size(), 1u);
  EXPECT_TRUE(markedNtp);
  EXPECT_FALSE(markedDaytime);
  Choose(Ctl::mPopProtoDaytime);
  EXPECT_EQ(Stored("Options", "Protocol"), "0");
  Choose(Ctl::mPopProtoNtp);
  sim::SettingPut("Options", "Protocol", "garbage");  // changed behind our back
  sim::UserClose();
  EXPECT_EQ(Stored("Options", "Protocol"), "1");
}

}  // namespace
}  // namespace zv::test
