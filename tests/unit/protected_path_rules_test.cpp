// The path check's rules one at a time: each case sets up every part of its
// path as protected, so that the one rule it is about is all that can
// refuse it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/sim.h"
#include "settings/protected_path.h"

namespace zv {
namespace {

const char* const kAdmins = "S-1-5-32-544";
const char* const kSystem = "S-1-5-18";
const char* const kInstaller = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
const char* const kUsers = "S-1-5-32-545";
constexpr std::uint32_t kFull = 0x1F01FF, kReadRun = 0x1200A9;

// Every folder of `exe` up to the root's, and the program itself, protected.
void ProtectEveryPart(const std::string& exe) {
  sim::Reset();
  sim::SetSecurity("C:\\", sim::ProtectedSecurity());
  for (std::size_t at = exe.find('\\', 3); at != std::string::npos; at = exe.find('\\', at + 1))
    sim::SetSecurity(exe.substr(0, at), sim::ProtectedSecurity());
  sim::SetSecurity(exe, sim::ProtectedSecurity());
}

// Names the system would read as another path than the one checked, each
// under a folder set up exactly as it is written.
TEST(ProtectedPathRules, ANameTheSystemWouldReadOtherwiseIsRefusedOnItsOwn) {
  struct Case {
    std::string exe;
    bool result;
  };
  const Case cases[] = {
      {"C:\\Apps\\Z\\zavavizu.exe", true},
      {"C:\\Apps\\Z/Y\\zavavizu.exe", false},  // another separator
      {"C:\\Apps\\Z\\Y/zavavizu.exe", false},
      {"C:\\Apps\\Z.\\zavavizu.exe", false},   // trailing dots and blanks are dropped
      {"C:\\Apps\\Z \\zavavizu.exe", false},
      {"C:\\Apps\\Z\\zavavizu.exe.", false},
      {"C:\\Apps\\Z\\zavavizu.exe ", false},
      {"C:\\Apps.\\Z\\zavavizu.exe", false},
      {"C:\\Apps\\Z..\\zavavizu.exe", false},
      {"C:\\Apps\\.Z\\zavavizu.exe", true},    // a leading dot is kept
      {"C:\\Apps\\Z Y\\zavavizu.exe", true},   // so is a blank inside
      {"C:\\Apps\\%Z%\\zavavizu.exe", false},  // expanded by whoever starts it
      {"C:\\Apps\\Z\\zavavizu.exe:s", false},  // a stream
      {"C:\\Apps\\Z*\\zavavizu.exe", false},
      {"C:\\Apps\\Z?\\zavavizu.exe", false},
      {"C:\\Apps\\Z<\\zavavizu.exe", false},
      {"C:\\Apps\\Z>\\zavavizu.exe", false},
      {"C:\\Apps\\Z|\\zavavizu.exe", false},
      {"C:\\Apps\\Z\"\\zavavizu.exe", false},
  };
  for (const Case& c : cases) {
    ProtectEveryPart(c.exe);
    EXPECT_EQ(ProgramIsProtected(c.exe), c.result) << c.exe;
  }
}

// A path in quotes is the path; a quote on one side only is no path.
TEST(ProtectedPathRules, QuotesCountOnlyAsAPair) {
  const std::string exe = "C:\\Apps\\Z\\zavavizu.exe", folder = "C:\\Apps\\Z";
  struct Case {
    const char* before;
    const char* after;
    bool result;
  };
  const Case cases[] = {
      {"", "", true}, {"\"", "\"", true}, {"\"", "", false}, {"", "\"", false}, {"\"\"", "\"\"", false},
  };
  for (const Case& c : cases) {
    ProtectEveryPart(exe);
    EXPECT_EQ(ProgramIsProtected(c.before + exe + c.after), c.result) << c.before << exe << c.after;
    EXPECT_EQ(FolderIsProtected(c.before + folder + c.after), c.result) << c.before << folder << c.after;
    EXPECT_EQ(PlaceIsProtected(c.before + folder + c.after), c.result) << c.before << folder << c.after;
  }
  EXPECT_FALSE(ProgramIsProtected("\""));
  EXPECT_FALSE(ProgramIsProtected("\"\""));
}

plat::FileSecurity Record(const std::string& owner, std::vector<plat::AccessEntry> more) {
  plat::FileSecurity s;
  s.known = true;
  s.owner = owner;
  s.entries = {{kAdmins, true, kFull, false}, {kSystem, true, kFull, false}, {kUsers, true, kReadRun, false}};
  for (plat::AccessEntry& e : more) s.entries.push_back(std::move(e));
  return s;
}

// Who a record names, and what it lets them do, for a part of each role.
TEST(ProtectedPathRules, OwnersAndEntriesOfEveryKind) {
  const std::string serviceSid = "S-1-5-80-1111111111-2222222222-3333333333-4444444444-5555555555";
  struct Case {
    const char* name;
    plat::FileSecurity security;
    bool own, above;
  };
  const Case cases[] = {
      {"owned by Administrators", Record(kAdmins, {}), true, true},
      {"owned by the installer", Record(kInstaller, {}), true, true},
      {"owned by SYSTEM", Record(kSystem, {}), true, true},
      // Where the platform keeps no owner, the entries alone decide.
      {"no owner", Record("", {}), true, true},
      {"no owner, users may write", Record("", {{kUsers, true, plat::kFileWriteData, false}}), false,
       true},
      {"no owner, users may delete", Record("", {{kUsers, true, plat::kDelete, false}}), false, false},
      // Only adding beside the path is harmless, and only above the program's folder.
      {"users may only add files", Record(kAdmins, {{kUsers, true, plat::kFileWriteData, false}}),
       false, true},
      {"users may only add folders", Record(kAdmins, {{kUsers, true, plat::kFileAppendData, false}}),
       false, true},
      {"users may add files and folders",
       Record(kAdmins, {{kUsers, true, plat::kFileWriteData | plat::kFileAppendData, false}}), false,
       true},
      {"users may write attributes",
       Record(kAdmins, {{kUsers, true, plat::kFileWriteAttributes, false}}), false, false},
      {"users may write extended attributes",
       Record(kAdmins, {{kUsers, true, plat::kFileWriteEa, false}}), false, false},
      {"users may ask for all they can get",
       Record(kAdmins, {{kUsers, true, plat::kMaximumAllowed, false}}), false, false},
      // Another service is no installer, whatever its SID begins with.
      {"another service may write", Record(kAdmins, {{serviceSid, true, plat::kFileWriteData, false}}),
       false, true},
      {"another service may delete", Record(kAdmins, {{serviceSid, true, plat::kDelete, false}}),
       false, false},
      {"another service owns it", Record(serviceSid, {}), false, false},
      {"the installer may do anything", Record(kAdmins, {{kInstaller, true, kFull, false}}), true,
       true},
      {"local service may write", Record(kAdmins, {{"S-1-5-19", true, kFull, false}}), false, false},
      {"network service may write", Record(kAdmins, {{"S-1-5-20", true, kFull, false}}), false, false},
      {"a SID that begins as SYSTEM's", Record(kAdmins, {{"S-1-5-180", true, kFull, false}}), false,
       false},
      {"a SID that begins as the Administrators'",
       Record(kAdmins, {{"S-1-5-32-5440", true, kFull, false}}), false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OnlyAdministratorsCanChange(c.security, PathRole::Own), c.own) << c.name;
    EXPECT_EQ(OnlyAdministratorsCanChange(c.security, PathRole::Above), c.above) << c.name;
  }
  // The same records on the whole path: as the program's folder, then as the
  // folder above it.
  const std::string exe = "C:\\Apps\\Z\\zavavizu.exe";
  for (const Case& c : cases) {
    ProtectEveryPart(exe);
    sim::SetSecurity("C:\\Apps\\Z", c.security);
    EXPECT_EQ(ProgramIsProtected(exe), c.own) << c.name << ", the program's folder";
    ProtectEveryPart(exe);
    sim::SetSecurity("C:\\Apps", c.security);
    EXPECT_EQ(ProgramIsProtected(exe), c.above) << c.name << ", the folder above";
    // A setup's place not made yet: its nearest folder is one above.
    ProtectEveryPart(exe);
    sim::SetSecurity("C:\\Apps", c.security);
    EXPECT_EQ(PlaceIsProtected("C:\\Apps\\New"), c.above) << c.name << ", a place to be made";
  }
}

}  // namespace
}  // namespace zv
