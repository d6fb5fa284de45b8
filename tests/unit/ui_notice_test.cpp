// The notices: what each says after the run that brings it, what a click on
// its balloon does, and the first start's notice, once.
#include <functional>

#include "settings/settings_table.h"
#include "sync/sync_run.h"
#include "test_world.h"
#include "ui/tray_notice.h"

namespace zv::test {
namespace {

constexpr int kBalloonClick = 0x405;  // NIN_BALLOONUSERCLICK

class Notices : public UiWorld {
 protected:
  static void ChooseProtocol(Ctl item) {
    sim::OnPopup([item] { sim::UserClick(item); });
    sim::TrayEvent(517);
    sim::OnPopup(nullptr);
  }
  static std::vector<std::string> Entries() { return sim::Control(Ctl::Combo1).entries; }
};

struct NoticeCase {
  const char* name;
  std::function<void()> scene;  // the servers, and the protocol chosen
  const char* title;
  std::string text;
  NoticeAction action;
  const char* askedOnClick;  // the server the click's run asks first; nullptr: no run
};

const std::string kNist0 = kServerHosts[0], kNist1 = kServerHosts[1];
const std::string kNts0 = kNtsServers[0], kNts1 = kNtsServers[1];

TEST_F(Notices, EachSaysWhatHappenedAndWhatToDoAndItsClickDoesThat) {
  const NoticeCase cases[] = {
      {"disagree", [] { sim::SetServer(kServerHosts[0], Ahead(3600)); sim::SetServer(kServerHosts[1], TrueServer()); },
       "The servers disagree: clock not changed!",
       kNist0 + " says this PC's clock is 60 min behind; " + kNist1 +
           " gave another time.\nThe clock was not changed.\nClick to ask both again.",
       NoticeAction::SyncAgain, kServerHosts[0]},
      {"unconfirmed, a server a year wrong", [] { sim::SetServer(kServerHosts[0], Ahead(-366 * 86400)); },
       "Cannot confirm the time with a second server!",
       kNist0 + " says this PC's clock is 366 days ahead.\nA change that large needs a second server, and " +
           kNist1 + " did not answer.\nThe clock was not changed.\nClick to ask again.",
       NoticeAction::SyncAgain, kServerHosts[0]},
      {"refused",
       [] {
         ChooseProtocol(Ctl::mPopProtoNts);
         sim::QueueNtsAnswer(kNtsServers[0], {plat::NtsEnd::KissRate, 0, 7, false, 40});
       },
       "Server refused service!",
       kNts0 + " turned this PC away for now.\nThe clock was not changed.\nClick to ask " + kNts1 + " instead.",
       NoticeAction::OtherServer, kNtsServers[1]},
      {"not authenticated",
       [] {
         ChooseProtocol(Ctl::mPopProtoNts);
         sim::QueueNtsAnswer(kNtsServers[0], {plat::NtsEnd::Unauthenticated, 0, 7, false, 40});
       },
       "Cannot authenticate the server!",
       "No answer from " + kNts0 +
           " could be proven genuine, or the network blocks NTS (TCP 4460).\nThe clock was not changed.\n"
           "Click to ask " + kNts1 + " instead.",
       NoticeAction::OtherServer, kNtsServers[1]},
      {"NTS without its module",
       [] {
         ChooseProtocol(Ctl::mPopProtoNts);
         sim::SetNtsModuleBeside(false);
       },
       "Cannot authenticate the server!",
       "NTS needs zavavizu-nts.dll beside the program; it is missing or not the one built with it.\n"
       "The clock was not changed.\nReinstall Zavavizu, or choose NTP in this menu's Protocol.",
       NoticeAction::OpenWindow, nullptr},
      {"no rights",
       [] {
         sim::SetServer(kServerHosts[0], TrueServer());
         sim::SetClockAnswer(plat::SetClockResult::NoPrivilege);
       },
       "Cannot set the PC clock: administrator rights are needed!",
       "Click here to restart Zavavizu as administrator, or choose 'Restart as administrator' in this menu.",
       NoticeAction::RestartAsAdmin, nullptr},
  };
  for (const NoticeCase& c : cases) {
    SCOPED_TRACE(c.name);
    ResetWorld();
    Start();
    c.scene();
    SyncNow();
    ASSERT_EQ(Text(Ctl::Label1), c.title);
    ASSERT_EQ(sim::Balloons().size(), 1u);
    EXPECT_EQ(sim::Balloons()[0].title, c.title);
    EXPECT_EQ(sim::Balloons()[0].text, c.text);
    EXPECT_LE(c.text.size(), 255u);  // the balloon's text field
    EXPECT_TRUE(sim::Balloons()[0].warning);
    EXPECT_EQ(ActionOf(NoticeForStatus(c.title)), c.action);

    sim::PassTime(5000);  // past NIST's 4 s
    sim::SetClockAnswer(plat::SetClockResult::Ok);
    const std::size_t connectsBefore = sim::ConnectedHosts().size();
    const std::size_t ntsBefore = sim::NtsAsks().size();
    sim::Form().focus = Ctl::Text1;
    const std::size_t elevatedBefore = sim::ElevatedStarts().size();
    sim::TrayEvent(kBalloonClick);
    if (c.action == NoticeAction::RestartAsAdmin) {
      // The program anew, through UAC; no run of this copy's.
      EXPECT_EQ(sim::ElevatedStarts().size(), elevatedBefore + 1);
      EXPECT_EQ(sim::ConnectedHosts().size(), connectsBefore);
      continue;
    }
    EXPECT_EQ(sim::ElevatedStarts().size(), elevatedBefore);
    if (c.action == NoticeAction::None) {
      EXPECT_FALSE(sim::Form().visible);
      EXPECT_EQ(sim::ConnectedHosts().size(), connectsBefore);
      EXPECT_EQ(sim::NtsAsks().size(), ntsBefore);
      continue;
    }
    EXPECT_TRUE(sim::Form().visible);
    EXPECT_TRUE(sim::Form().foreground);
    EXPECT_EQ(sim::Form().focus, Ctl::Combo1);
    const std::string asked = sim::NtsAsks().size() > ntsBefore ? sim::NtsAsks()[ntsBefore].host
                              : sim::ConnectedHosts().size() > connectsBefore
                                  ? sim::ConnectedHosts()[connectsBefore].substr(0, sim::ConnectedHosts()[connectsBefore].find(':'))
                                  : "";
    EXPECT_EQ(asked, c.askedOnClick ? c.askedOnClick : "");
    if (c.action == NoticeAction::OtherServer) EXPECT_EQ(plat::GetText(Ctl::Combo1), c.askedOnClick);  // the choice now
  }
}

TEST_F(Notices, AClickWithNoNoticeShownAndOrdinaryPointerMovesDoNothing) {
  Start();
  sim::TrayEvent(kBalloonClick);
  EXPECT_FALSE(sim::Form().visible);
  EXPECT_TRUE(sim::ConnectedHosts().empty());
}

TEST_F(Notices, ASuccessTakesAWarningDownAndItsClickThenDoesNothing) {
  Start();
  sim::SetServer(kServerHosts[0], Ahead(3600));
  sim::SetServer(kServerHosts[1], TrueServer());
  SyncNow();
  ASSERT_EQ(sim::Balloons().size(), 1u);
  EXPECT_EQ(sim::BalloonsHidden(), 0);
  sim::PassTime(5000);
  sim::SetServer(kServerHosts[0], TrueServer());
  SyncNow();
  ASSERT_EQ(Text(Ctl::Label1), "Successful synchronization!");
  EXPECT_EQ(sim::BalloonsHidden(), 1);
  const std::size_t connects = sim::ConnectedHosts().size();
  sim::TrayEvent(kBalloonClick);  // one that was on its way
  EXPECT_FALSE(sim::Form().visible);
  EXPECT_EQ(sim::ConnectedHosts().size(), connects);

  // The first start's notice is no warning: a success leaves it, and its click.
  ResetWorld();
  sim::Reset();
  Start();
  for (const char* host : kServerHosts) sim::SetServer(host, TrueServer());
  SyncNow();
  EXPECT_EQ(sim::BalloonsHidden(), 0);
  sim::TrayEvent(kBalloonClick);
  EXPECT_TRUE(sim::Form().visible);
}

TEST_F(Notices, TheFirstStartTellsWhatTheProgramDoesOnceEver) {
  struct Case {
    const char* stored;  // HowOften\Value, nullptr: nothing
    const char* words;
  };
  for (const Case& c : {Case{nullptr, "every hour"}, Case{"3", "every 3 hours"}, Case{"0", "only when you ask"}}) {
    SCOPED_TRACE(c.words);
    ResetWorld();
    sim::Reset();  // nothing stored at all
    if (c.stored) sim::SettingPut(kSectionHowOften, kKeyValue, c.stored);
    Start();
    ASSERT_EQ(sim::Balloons().size(), 1u);
    EXPECT_EQ(sim::Balloons()[0].title, "Zavavizu keeps this PC's clock right");
    EXPECT_EQ(sim::Balloons()[0].text, std::string("It asks a NIST time server for the time ") + c.words +
                                           " and lives here, by the clock.\nDouble-click its icon to open it, "
                                           "right-click for the menu.\nClick here to open it now.");
    EXPECT_FALSE(sim::Balloons()[0].warning);
    EXPECT_EQ(Stored(kSectionOptions, kKeyWelcomed), "1");
    EXPECT_EQ(Text(Ctl::Label1), "Ready");
    sim::TrayEvent(kBalloonClick);  // opens the window, and starts nothing
    EXPECT_TRUE(sim::Form().visible);
    EXPECT_EQ(sim::Form().focus, Ctl::Combo1);
    EXPECT_TRUE(sim::ConnectedHosts().empty());
  }

  // The next start, and one whose shut-down never ran: nothing.
  sim::UserClose();
  ResetWorld();
  sim::Reset();
  sim::SettingPut(kSectionOptions, kKeyWelcomed, "1");  // stored by the start above, and nothing else
  Start();
  EXPECT_TRUE(sim::Balloons().empty());
  ResetWorld();
  sim::Reset();
  sim::SettingPut(kSectionData, kKeyStatus, "Ready");  // an older version's user
  Start();
  EXPECT_TRUE(sim::Balloons().empty());
}

TEST_F(Notices, TheFirstStartWaitsForTheIconAndWritesNothingWhenItNeverComes) {
  sim::Reset();
  sim::RefuseTrayAdd(true);
  Start();
  EXPECT_TRUE(sim::Balloons().empty());
  EXPECT_EQ(Stored(kSectionOptions, kKeyWelcomed), "<none>");
  sim::RefuseTrayAdd(false);
  for (const auto& t : sim::LiveTimers())
    if (t.intervalMs == 1000) {
      sim::FireTimer(t.id);  // the add's retry works now
      break;
    }
  ASSERT_TRUE(sim::TrayIconPresent());
  ASSERT_EQ(sim::Balloons().size(), 1u);
  EXPECT_EQ(sim::Balloons()[0].title, "Zavavizu keeps this PC's clock right");
}

TEST_F(Notices, TheListShowsTheServersOfTheProtocolAndKeepsEachChoice) {
  Start();
  const std::vector<std::string> nist(kServerHosts, kServerHosts + kServerCount);
  const std::vector<std::string> nts(kNtsServers, kNtsServers + kNtsServerCount);
  EXPECT_EQ(Entries(), nist);
  plat::SetListIndex(Ctl::Combo1, 1);
  ChooseProtocol(Ctl::mPopProtoNtp);
  EXPECT_EQ(Entries(), nist);
  EXPECT_EQ(plat::GetText(Ctl::Combo1), kNist1);
  ChooseProtocol(Ctl::mPopProtoNts);
  EXPECT_EQ(Entries(), nts);
  EXPECT_EQ(plat::GetText(Ctl::Combo1), kNts0);
  plat::SetListIndex(Ctl::Combo1, 2);
  SyncNow();  // asks the NTS server chosen in the list
  ASSERT_EQ(sim::NtsAsks().size(), 1u);
  EXPECT_EQ(sim::NtsAsks()[0].host, kNtsServers[2]);
  ChooseProtocol(Ctl::mPopProtoDaytime);
  EXPECT_EQ(Entries(), nist);
  EXPECT_EQ(plat::GetText(Ctl::Combo1), kNist1);  // the NIST choice came back

  // Both choices are stored, and the next start shows NTS's list with its own.
  ChooseProtocol(Ctl::mPopProtoNts);
  sim::UserClose();
  EXPECT_EQ(Stored(kSectionServers, kKeyServerSetting), "1");
  EXPECT_EQ(Stored(kSectionServers, kKeyNtsServer), "2");
  ResetWorld();
  sim::SettingPut(kSectionServers, kKeyServerSetting, "1");
  sim::SettingPut(kSectionServers, kKeyNtsServer, "2");
  sim::SettingPut(kSectionOptions, kKeyProtocol, "2");
  Start();
  EXPECT_EQ(Entries(), nts);
  EXPECT_EQ(plat::GetText(Ctl::Combo1), kNtsServers[2]);
  ChooseProtocol(Ctl::mPopProtoNtp);
  EXPECT_EQ(plat::GetText(Ctl::Combo1), kNist1);
}

TEST(NoticeWords, SpansAndPeriods) {
  const std::pair<std::int64_t, const char*> spans[] = {
      {0, "0 s"},          {40400, "40 s"},        {-119000, "119 s"},        {120000, "2 min"},
      {3599000, "60 min"}, {7200000, "2 h"},       {86400000LL * 2, "2 days"}, {86400000LL * 366, "366 days"},
      {86400000LL * 730, "2 years"}, {-86400000LL * 365 * 30, "30 years"},
  };
  for (const auto& [ms, words] : spans) EXPECT_EQ(SpanWords(ms), words) << ms;
  EXPECT_EQ(PeriodWords(0), "only when you ask");
  EXPECT_EQ(PeriodWords(1), "every hour");
  EXPECT_EQ(PeriodWords(12), "every 12 hours");
}

}  // namespace
}  // namespace zv::test
