// Whether a program may be started with full rights from where it lies:
// only when nobody but Administrators, SYSTEM and TrustedInstaller can change
// the file, its folder or any folder above it, and no part of the path is a
// link that could be re-pointed.
#pragma once

#include <string>

#include "platform/security.h"

namespace zv {

// How much of a path's part others may do: to the program and its own folder
// nothing; to a folder above them, add files and folders beside the path
// (the root of a system drive lets every user make folders), but never
// remove, rename, re-own or re-permit what is there.
enum class PathRole { Own, Above };

// Whether `security` lets nobody else change the part as `role` allows.
bool OnlyAdministratorsCanChange(const plat::FileSecurity& security, PathRole role = PathRole::Own);
// The program at the full path `exe` ("C:\Dir\prog.exe", quotes allowed):
// the file, its folder and every folder above it to the drive's root.
bool ProgramIsProtected(const std::string& exe);
// The folder at the full path `folder` and every folder above it.
bool FolderIsProtected(const std::string& folder);
// Where a setup may put the program: `folder` when it is protected, or, while
// it does not exist yet, the nearest folder above it that does, protected as
// a folder above a program's (the setup makes the rest protected).
bool PlaceIsProtected(const std::string& folder);

}  // namespace zv
