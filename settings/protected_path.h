// Whether a program may be started with full rights from where it lies:
// only when nobody but Administrators, SYSTEM and TrustedInstaller can change
// the file or the folder that holds it.
#pragma once

#include <string>

#include "platform/security.h"

namespace zv {

// Whether `security` lets nobody else write, delete, re-own or re-permit it.
bool OnlyAdministratorsCanChange(const plat::FileSecurity& security);
// The program at the full path `exe` ("C:\Dir\prog.exe", quotes allowed) and
// its folder.
bool ProgramIsProtected(const std::string& exe);

}  // namespace zv
