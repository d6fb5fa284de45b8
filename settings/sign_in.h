// The start at sign-in: a task of the task scheduler that starts the program
// with the user's highest rights, or else the user's Run entry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zv {

inline constexpr const char* kSignInTaskName = "Zavavizu";

// `text` with &, <, > and " written as XML entities.
std::string XmlEscape(const std::string& text);
// The task's definition for `user` (DOMAIN\name) and the program at `exe`.
std::string SignInTaskXml(const std::string& user, const std::string& exe);
// UTF-8 text as the bytes of a UTF-16 LE file with its byte-order mark, the
// form the task scheduler reads a definition that says encoding="UTF-16".
std::vector<std::uint8_t> Utf16FileBytes(const std::string& utf8);

bool SignInTaskExists();
// Whether anything starts the program at sign-in: the task or the Run entry.
bool StartsAtSignIn();

enum class SignInChange : std::uint8_t {
  Done,
  NeedsRights,  // the change needs administrator rights; nothing was changed
  Failed        // the system refused a step
};
// Elevated: registers the task; otherwise: creates the Run entry.
SignInChange TurnOnStartAtSignIn();
// Removes the task and the Run entry, whichever exist; nothing at all when
// one of them cannot be removed with the rights the program has.
SignInChange TurnOffStartAtSignIn();

}  // namespace zv
