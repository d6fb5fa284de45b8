// The auto-start refresh: an existing entry in the Run key follows the
// program's location; a missing one is never created.
#include <gtest/gtest.h>

#include "platform/sim/sim.h"
#include "settings/autostart.h"

namespace zv {
namespace {

const std::string kRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::string kRunServices = kRun + "Services";

class AutoStart : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::Reset();
    sim::RegCreateKey(kRun);
    sim::SetProgramPath("C:\\Tools", "zavavizu");
  }
  void TearDown() override { EXPECT_EQ(sim::OpenRegKeys(), 0); }

  static std::optional<sim::RegValue> Entry(const std::string& path = kRun) {
    return sim::RegGet(path, kAutoStartValueName);
  }
  static bool Written() { return !sim::LogWith("RegSetValueExW").empty(); }
};

TEST_F(AutoStart, StartCommandIsTheProgramsPathQuotedForASpace) {
  EXPECT_EQ(StartCommand(), "C:\\Tools\\zavavizu.exe");
  sim::SetProgramPath("C:\\Program Files\\Zavavizu", "zv");
  EXPECT_EQ(StartCommand(), "\"C:\\Program Files\\Zavavizu\\zv.exe\"");
}

TEST_F(AutoStart, NoEntryMeansNothingReadWrittenOrCreated) {
  sim::RegPut(kRun, "SomethingElse", sim::RegText("C:\\other.exe"));
  EXPECT_FALSE(RefreshAutoStart());
  EXPECT_FALSE(Entry());
  EXPECT_FALSE(Written());
  EXPECT_EQ(sim::LogWith("RegQueryValueExW"),
            std::vector<std::string>{"RegQueryValueExW DurazOrovaro 0 nodata"});
}

TEST_F(AutoStart, RunKeyMissingOrClosedCountsAsNoEntry) {
  sim::Reset();  // no Run key at all
  EXPECT_FALSE(RefreshAutoStart());
  EXPECT_FALSE(Entry());

  sim::RegPut(kRun, kAutoStartValueName, sim::RegText("C:\\Old\\zavavizu.exe"));
  sim::RegDenyAccess(kRun);
  EXPECT_FALSE(RefreshAutoStart());
  EXPECT_EQ(Entry()->data, sim::RegText("C:\\Old\\zavavizu.exe").data);
  EXPECT_FALSE(Written());
}

TEST_F(AutoStart, EntryHoldingTheStartCommandIsReadNotWritten) {
  for (bool closingZero : {true, false}) {
    sim::Log().clear();
    const sim::RegValue stored = sim::RegText("C:\\Tools\\zavavizu.exe", closingZero);
    sim::RegPut(kRun, kAutoStartValueName, stored);
    EXPECT_TRUE(RefreshAutoStart());
    EXPECT_EQ(sim::LogWith("RegQueryValueExW").back(), "RegQueryValueExW DurazOrovaro 1024");
    EXPECT_FALSE(Written()) << "closing zero " << closingZero;
    EXPECT_EQ(Entry()->data, stored.data);
  }
}

TEST_F(AutoStart, DifferingEntryIsRewrittenWithTheStartCommandAlone) {
  struct Case {
    const char* folder;
    const char* stored;
  };
  const Case cases[] = {
      {"C:\\Tools", "c:\\tools\\ZAVAVIZU.EXE"},
      {"C:\\Tools", "C:\\Tools\\zavavizu.exe /min"},
      {"C:\\Tools", "C:\\Old Place\\zavavizu.exe"},
      {"C:\\Tools", ""},
      {"C:\\My Tools", "C:\\My Tools\\zavavizu.exe"},
      {"C:\\My Tools", "\"C:\\My Tools\\zavavizu.exe\" -x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    sim::SetProgramPath(c.folder, "zavavizu");
    sim::RegPut(kRun, kAutoStartValueName, sim::RegText(c.stored));
    EXPECT_TRUE(RefreshAutoStart());
    EXPECT_EQ(Entry()->type, plat::kRegSz);
    EXPECT_EQ(Entry()->data, sim::RegText(StartCommand()).data);
  }
}

TEST_F(AutoStart, EntryTooLongToReadStaysAsItWas) {
  const sim::RegValue stored = sim::RegText("C:\\Tools\\zavavizu.exe " + std::string(1100, 'a'));
  sim::RegPut(kRun, kAutoStartValueName, stored);
  EXPECT_TRUE(RefreshAutoStart());
  EXPECT_EQ(Entry()->data, stored.data);
  EXPECT_FALSE(Written());
}

TEST_F(AutoStart, OffTheNtFamilyTheEntryLivesUnderRunServices) {
  sim::SetPlatformId(1);
  sim::RegCreateKey(kRunServices);
  sim::RegPut(kRun, kAutoStartValueName, sim::RegText("C:\\Old\\zavavizu.exe"));
  EXPECT_FALSE(RefreshAutoStart());  // the Run key's entry is not this platform's
  EXPECT_EQ(Entry(kRun)->data, sim::RegText("C:\\Old\\zavavizu.exe").data);

  sim::RegPut(kRunServices, kAutoStartValueName, sim::RegText("C:\\Old\\zavavizu.exe"));
  EXPECT_TRUE(RefreshAutoStart());
  EXPECT_EQ(Entry(kRunServices)->data, sim::RegText("C:\\Tools\\zavavizu.exe").data);
  EXPECT_EQ(Entry(kRun)->data, sim::RegText("C:\\Old\\zavavizu.exe").data);
}

}  // namespace
}  // namespace zv
