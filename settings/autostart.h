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

// "Start when I sign in": the user's Run entry, which starts the program
// with the user's usual rights. Where the setup installed the clock service
// it starts the program for every user instead, by the same value in the
// machine's Run key, which only administrators change.
//
// Whether the machine's entry is there (read with query rights alone, as a
// standard user may).
bool StartsForEveryUser();
// Whether anything starts the program at sign-in: the user's entry or the machine's.
bool StartsAtSignIn();
// Two entries would start the program twice at every sign-in: while the
// machine's is there, the user's own goes. Whether it was there and went.
bool DropEntryBesideMachineEntry();
enum class SignInChange : std::uint8_t {
  Done,
  ForEveryUser,  // the machine's entry starts it: nothing of the user's to change
  Failed         // the Run key refused the change
};
SignInChange TurnOnStartAtSignIn();   // writes the user's entry
SignInChange TurnOffStartAtSignIn();  // removes it

}  // namespace zv
