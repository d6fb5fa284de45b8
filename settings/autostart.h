// The registry procedures and the upkeep of the auto-start entry in the
// user's Run key.
#pragma once

#include <cstdint>
#include <string>

#include "platform/registry.h"

namespace zv {

inline constexpr const char* kAutoStartValueName = "DurazOrovaro";

bool IsWinNT();
std::string RunKeyPath();
std::string QuotePath(const std::string& sPath);
bool RegValueExists(plat::HKey hKey, const std::string& sKeyPath, const std::string& sValueName);
std::string RegReadValue(plat::HKey hKey, const std::string& sKeyPath, const std::string& sValueName);
bool RegWriteValue(plat::HKey hKey, const std::string& sKeyPath, const std::string& sValueName,
                   const std::string& sValue);
// Removes the value; true when it is gone afterwards (also when it never was).
bool RegDeleteValue(plat::HKey hKey, const std::string& sKeyPath, const std::string& sValueName);

// The running program's full path.
std::string ProgramPath();
// The start command the entry should hold: the running program's path,
// quoted when it holds a space.
std::string StartCommand();
// Rewrites an existing entry that differs from the start command; never
// creates one. Returns whether the entry exists.
bool RefreshAutoStart();

}  // namespace zv
