// Whether a program may start elevated from where it lies: the owner and
// DACL of the file and its folder, entry by entry.
#include <gtest/gtest.h>

#include "platform/sim/sim.h"
#include "settings/protected_path.h"

namespace zv::test {
namespace {

const char* const kAdmins = "S-1-5-32-544";
const char* const kSystem = "S-1-5-18";
const char* const kInstaller = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
const char* const kUsers = "S-1-5-32-545";
const char* const kAuthenticated = "S-1-5-11";
const char* const kEveryone = "S-1-1-0";
const char* const kDana = "S-1-5-21-1-2-3-1001";
const char* const kCreatorOwner = "S-1-3-0";
constexpr std::uint32_t kFull = 0x1F01FF, kReadRun = 0x1200A9;

plat::FileSecurity Acl(const char* owner, std::vector<plat::AccessEntry> entries) {
  plat::FileSecurity s;
  s.known = true;
  s.owner = owner;
  s.entries = std::move(entries);
  return s;
}

TEST(ProtectedPath, OnlyAdministratorsSystemAndTheInstallerMayChangeIt) {
  const std::vector<plat::AccessEntry> base = {
      {kInstaller, true, kFull, false}, {kSystem, true, kFull, false},
      {kAdmins, true, kFull, false},    {kUsers, true, kReadRun, false}};
  auto with = [&](plat::AccessEntry e) {
    auto v = base;
    v.push_back(e);
    return v;
  };
  struct Case {
    const char* name;
    plat::FileSecurity security;
    bool protectedOnly;
  };
  plat::FileSecurity nullDacl = Acl(kAdmins, {});
  nullDacl.nullDacl = true;
  const Case cases[] = {
      {"as the setup leaves it", Acl(kAdmins, base), true},
      {"owned by the installer", Acl(kInstaller, base), true},
      {"owned by a user", Acl(kDana, base), false},
      {"a user may write", Acl(kAdmins, with({kDana, true, plat::kFileWriteData, false})), false},
      {"users may add files", Acl(kAdmins, with({kUsers, true, plat::kFileWriteData, false})), false},
      {"users may add folders", Acl(kAdmins, with({kUsers, true, plat::kFileAppendData, false})), false},
      {"may delete inside", Acl(kAdmins, with({kAuthenticated, true, plat::kFileDeleteChild, false})), false},
      {"may delete it", Acl(kAdmins, with({kEveryone, true, plat::kDelete, false})), false},
      {"may rewrite the DACL", Acl(kAdmins, with({kUsers, true, plat::kWriteDac, false})), false},
      {"may take it", Acl(kAdmins, with({kUsers, true, plat::kWriteOwner, false})), false},
      {"generic write", Acl(kAdmins, with({kEveryone, true, plat::kGenericWrite, false})), false},
      {"generic all", Acl(kAdmins, with({kUsers, true, plat::kGenericAll, false})), false},
      {"inherit-only for new files", Acl(kAdmins, with({kCreatorOwner, true, plat::kGenericAll, true})), true},
      {"a deny entry", Acl(kAdmins, with({kUsers, false, kFull, false})), true},
      {"everyone reads", Acl(kAdmins, with({kEveryone, true, kReadRun, false})), true},
      {"no DACL", nullDacl, false},
      {"not readable", plat::FileSecurity{}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(OnlyAdministratorsCanChange(c.security), c.protectedOnly) << c.name;
}

TEST(ProtectedPath, BothTheProgramAndItsFolderCount) {
  struct Case {
    const char* name;
    const char* exe;
    bool fileOk, folderOk;
    bool result;
  };
  const Case cases[] = {
      {"both protected", "C:\\Apps\\Z\\zavavizu.exe", true, true, true},
      {"quoted as a task has it", "\"C:\\Apps\\Z\\zavavizu.exe\"", true, true, true},
      {"folder writable", "C:\\Apps\\Z\\zavavizu.exe", true, false, false},
      {"file writable", "C:\\Apps\\Z\\zavavizu.exe", false, true, false},
      {"no folder at all", "zavavizu.exe", true, true, false},
  };
  for (const Case& c : cases) {
    sim::Reset();
    sim::SetSecurity("C:\\Apps\\Z\\zavavizu.exe", c.fileOk ? sim::ProtectedSecurity() : sim::WritableSecurity());
    sim::SetSecurity("C:\\Apps\\Z", c.folderOk ? sim::ProtectedSecurity() : sim::WritableSecurity());
    sim::SetSecurity("zavavizu.exe", sim::ProtectedSecurity());
    EXPECT_EQ(ProgramIsProtected(c.exe), c.result) << c.name;
  }
  // A program at a drive's root: the root is its folder.
  sim::Reset();
  sim::SetSecurity("C:\\zavavizu.exe", sim::ProtectedSecurity());
  sim::SetSecurity("C:\\", sim::ProtectedSecurity());
  EXPECT_TRUE(ProgramIsProtected("C:\\zavavizu.exe"));
  sim::SetSecurity("C:\\", sim::WritableSecurity());
  EXPECT_FALSE(ProgramIsProtected("C:\\zavavizu.exe"));
}

}  // namespace
}  // namespace zv::test
