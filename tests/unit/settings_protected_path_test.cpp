// Whether a program may start elevated from where it lies: the owner and
// DACL of the file, its folder and every folder above, entry by entry; links,
// where each part really is, the drive's kind and the path's own form.
#include <gtest/gtest.h>

#include <functional>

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

TEST(ProtectedPath, AboveTheProgramsFolderOthersMayAddButNotRemove) {
  const std::vector<plat::AccessEntry> base = {{kSystem, true, kFull, false}, {kAdmins, true, kFull, false}};
  auto with = [&](plat::AccessEntry e) {
    auto v = base;
    v.push_back(e);
    return v;
  };
  struct Case {
    const char* name;
    plat::FileSecurity security;
    bool own, above;  // protected enough as the program's folder, as a folder above it
  };
  const Case cases[] = {
      {"users may add files", Acl(kAdmins, with({kUsers, true, plat::kFileWriteData, false})), false, true},
      {"users may add folders", Acl(kAdmins, with({kAuthenticated, true, plat::kFileAppendData, false})), false, true},
      {"may delete it", Acl(kAdmins, with({kEveryone, true, plat::kDelete, false})), false, false},
      {"may delete inside", Acl(kAdmins, with({kUsers, true, plat::kFileDeleteChild, false})), false, false},
      {"may rewrite the DACL", Acl(kAdmins, with({kUsers, true, plat::kWriteDac, false})), false, false},
      {"may take it", Acl(kAdmins, with({kUsers, true, plat::kWriteOwner, false})), false, false},
      {"may modify", Acl(kAdmins, with({kUsers, true, 0x1301BF, false})), false, false},
      {"generic write", Acl(kAdmins, with({kUsers, true, plat::kGenericWrite, false})), false, false},
      {"owned by a user", Acl(kDana, base), false, false},
      {"a system drive's root", sim::DriveRootSecurity(), false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OnlyAdministratorsCanChange(c.security, PathRole::Own), c.own) << c.name;
    EXPECT_EQ(OnlyAdministratorsCanChange(c.security, PathRole::Above), c.above) << c.name;
  }
}

// The program at C:\Apps\Z\zavavizu.exe, every part of it set by one case.
TEST(ProtectedPath, TheWholePathCountsUpToTheDrivesRoot) {
  const std::string exe = "C:\\Apps\\Z\\zavavizu.exe";
  const plat::FileSecurity anyoneChanges = Acl(kAdmins, {{kAdmins, true, kFull, false}, {kUsers, true, 0x1301BF, false}});
  const plat::FileSecurity userOwned = Acl(kDana, {{kAdmins, true, kFull, false}, {kSystem, true, kFull, false}});
  struct Case {
    const char* name;
    std::function<void()> arrange;
    bool result;
  };
  const Case cases[] = {
      {"every part protected", [] {}, true},
      {"the program writable", [&] { sim::SetSecurity(exe, sim::WritableSecurity()); }, false},
      {"its folder writable", [&] { sim::SetSecurity("C:\\Apps\\Z", sim::WritableSecurity()); }, false},
      // Z can be renamed away with C:\Apps, and another put in its place.
      {"the folder above changeable by anyone", [&] { sim::SetSecurity("C:\\Apps", anyoneChanges); }, false},
      {"the folder above owned by a user", [&] { sim::SetSecurity("C:\\Apps", userOwned); }, false},
      {"the folder above lets users add folders",
       [&] { sim::SetSecurity("C:\\Apps", Acl(kAdmins, {{kAdmins, true, kFull, false}, {kUsers, true, plat::kFileAppendData, false}})); },
       true},
      {"the root changeable by anyone", [&] { sim::SetSecurity("C:\\", anyoneChanges); }, false},
      {"the root owned by a user", [&] { sim::SetSecurity("C:\\", userOwned); }, false},
      {"the root unreadable", [&] { sim::SetSecurity("C:\\", plat::FileSecurity{}); }, false},
      {"a folder above missing", [&] { sim::Reset(); sim::SetSecurity(exe, sim::ProtectedSecurity()); sim::SetSecurity("C:\\Apps\\Z", sim::ProtectedSecurity()); }, false},
      {"the program is a link", [&] { sim::SetLink(exe); }, false},
      {"its folder is a junction", [&] { sim::SetLink("C:\\Apps\\Z"); }, false},
      {"a folder above is a link", [&] { sim::SetLink("C:\\Apps"); }, false},
      {"a link the system followed", [&] { sim::SetFinalPath("C:\\Apps", "C:\\Elsewhere"); }, false},
      {"really another folder", [&] { sim::SetFinalPath("C:\\Apps\\Z", "C:\\Apps\\Y"); }, false},
      {"its final path not told", [&] { sim::SetFinalPath(exe, ""); }, false},
      {"final path in other letter case", [&] { sim::SetFinalPath("C:\\Apps\\Z", "c:\\APPS\\z"); }, true},
      {"a removable drive", [] { sim::SetDriveKind('C', plat::DriveKind::Removable); }, false},
      {"a network drive", [] { sim::SetDriveKind('c', plat::DriveKind::Remote); }, false},
      {"a substituted drive", [] { sim::SetDriveKind('C', plat::DriveKind::Substituted); }, false},
  };
  for (const Case& c : cases) {
    sim::Reset();
    for (const char* p : {"C:\\Apps", "C:\\Apps\\Z", "C:\\Apps\\Z\\zavavizu.exe"})
      sim::SetSecurity(p, sim::ProtectedSecurity());
    c.arrange();
    EXPECT_EQ(ProgramIsProtected(exe), c.result) << c.name;
  }
}

TEST(ProtectedPath, OnlyAPlainFullPathOnADrive) {
  struct Case {
    const char* path;
    bool result;
  };
  const Case cases[] = {
      {"C:\\Apps\\Z\\zavavizu.exe", true},
      {"\"C:\\Apps\\Z\\zavavizu.exe\"", true},  // quoted, as a task has it
      {"c:\\apps\\z\\ZAVAVIZU.EXE", true},
      {"C:\\Apps\\%Z%\\zavavizu.exe", false},  // the service manager would expand it
      {"%SystemDrive%\\Apps\\Z\\zavavizu.exe", false},
      {"\\\\server\\share\\Z\\zavavizu.exe", false},
      {"\\\\?\\C:\\Apps\\Z\\zavavizu.exe", false},
      {"\\\\.\\C:\\Apps\\Z\\zavavizu.exe", false},
      {"C:/Apps/Z/zavavizu.exe", false},
      {"C:\\Apps\\Z\\..\\Z\\zavavizu.exe", false},
      {"C:\\Apps\\.\\Z\\zavavizu.exe", false},
      {"C:\\Apps\\\\Z\\zavavizu.exe", false},
      {"C:\\Apps\\Z.\\zavavizu.exe", false},
      {"C:\\Apps\\Z \\zavavizu.exe", false},
      {"C:\\Apps\\Z\\zavavizu.exe:stream", false},
      {"C:\\Apps\\Z\\zavavizu.exe\\", false},
      {"C:Apps\\Z\\zavavizu.exe", false},
      {"Apps\\Z\\zavavizu.exe", false},
      {"zavavizu.exe", false},
      {"", false},
  };
  for (const Case& c : cases) {
    sim::Reset();
    for (const char* p : {"C:\\Apps", "C:\\Apps\\Z", "C:\\Apps\\Z\\zavavizu.exe", "C:\\Apps\\Z\\..\\Z",
                          "C:\\Apps\\Z\\..", "C:\\Apps\\.", "C:\\Apps\\.\\Z", "C:\\Apps\\Z.", "C:\\Apps\\Z ",
                          "C:\\Apps\\%Z%", "C:\\Apps\\%Z%\\zavavizu.exe"})
      sim::SetSecurity(p, sim::ProtectedSecurity());
    EXPECT_EQ(ProgramIsProtected(c.path), c.result) << c.path;
  }
}

TEST(ProtectedPath, AProgramAtADrivesRootHasTheRootForItsFolder) {
  sim::Reset();
  sim::SetSecurity("C:\\zavavizu.exe", sim::ProtectedSecurity());
  sim::SetSecurity("C:\\", sim::ProtectedSecurity());
  EXPECT_TRUE(ProgramIsProtected("C:\\zavavizu.exe"));
  // Where every user may add folders, every user may add a DLL beside it.
  sim::SetSecurity("C:\\", sim::DriveRootSecurity());
  EXPECT_FALSE(ProgramIsProtected("C:\\zavavizu.exe"));
  EXPECT_FALSE(ProgramIsProtected("C:\\"));
}

TEST(ProtectedPath, AFolderAndEveryFolderAboveIt) {
  sim::Reset();
  EXPECT_TRUE(FolderIsProtected("C:\\Program Files\\Zavavizu"));
  EXPECT_TRUE(FolderIsProtected("C:\\Program Files"));
  EXPECT_FALSE(FolderIsProtected("C:\\Program Files\\Zavavizu\\"));
  EXPECT_FALSE(FolderIsProtected("C:\\Program Files\\Missing"));
  sim::SetSecurity("C:\\Program Files", sim::WritableSecurity());
  EXPECT_FALSE(FolderIsProtected("C:\\Program Files\\Zavavizu"));
  sim::Reset();
  sim::SetLink("C:\\Program Files\\Zavavizu");
  EXPECT_FALSE(FolderIsProtected("C:\\Program Files\\Zavavizu"));
  // Where a setup makes the folder: the root lets users add folders, which
  // the folder made there with its own rights does not mind.
  struct Case {
    const char* folder;
    bool result;
  };
  const Case cases[] = {
      {"C:\\Program Files\\Zavavizu", true},       // there, protected
      {"C:\\Program Files\\New\\Zavavizu", true},  // to be made in a protected folder
      {"C:\\Zavavizu", true},                         // to be made in the root
      {"C:\\Users\\Public\\Zavavizu", false},       // to be made where users may change
      {"C:\\Users\\Public", false},                  // there, changeable
      {"C:\\%USERNAME%\\Zavavizu", false},
      {"\\\\server\\share\\Zavavizu", false},
      {"D:\\Zavavizu", false},                        // no such drive
  };
  for (const Case& c : cases) {
    sim::Reset();
    sim::SetSecurity("C:\\Users\\Public", sim::WritableSecurity());
    EXPECT_EQ(PlaceIsProtected(c.folder), c.result) << c.folder;
  }
  // The root itself is no place for the program, where users may add to it.
  EXPECT_FALSE(PlaceIsProtected("C:\\"));
  sim::SetSecurity("C:\\", sim::WritableSecurity());
  EXPECT_FALSE(PlaceIsProtected("C:\\Zavavizu"));
}

}  // namespace
}  // namespace zv::test
