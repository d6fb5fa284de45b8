// The start at sign-in: a task of the task scheduler, one per user, that
// starts the program with the user's highest rights, or else the user's Run
// entry.
#pragma once

#include <cstdint>
#include <string>

namespace zv {

// `text` with &, <, > and " written as XML entities.
std::string XmlEscape(const std::string& text);
// The task's definition for `user` (DOMAIN\name) and the program at `exe`.
std::string SignInTaskXml(const std::string& user, const std::string& exe);
// The name of the task of the account `account` (DOMAIN\name):
// "Zavavizu (name)", the bare user name without its domain.
std::string SignInTaskName(const std::string& account);
// Whether the principal `userId` a task names is the account `account`
// (DOMAIN\name). A bare name is taken for one of this machine's domain.
bool SameAccount(const std::string& userId, const std::string& account);

enum class TaskState : std::uint8_t {
  None,     // no task of this user's name
  Ours,     // there, its principal this user
  Foreign,  // there, but another principal's, or one this user may not read
  Unknown   // the task scheduler could not be asked
};
struct SignInTask {
  TaskState state = TaskState::Unknown;
  std::string program;  // what an Ours task starts, as written
};
SignInTask FindSignInTask();
// Whether this user's own task is there.
bool SignInTaskExists();
// Whether anything of this user starts the program at sign-in: its task or
// the Run entry.
bool StartsAtSignIn();

enum class SignInChange : std::uint8_t {
  Done,
  NeedsRights,  // the change needs administrator rights; nothing was changed
  Managed,      // the task is another's or not readable: an administrator's setting
  Unprotected,  // elevated, but others can change the program: the Run entry instead
  Failed        // the system refused a step
};
// Elevated and from a protected folder: registers the task; otherwise
// creates the Run entry.
SignInChange TurnOnStartAtSignIn();
// Removes the task and the Run entry, whichever exist; nothing at all when
// one of them cannot be removed with the rights the program has.
SignInChange TurnOffStartAtSignIn();
// At start-up, elevated: this user's task `task` (as FindSignInTask gave
// it), when it starts a program others can change, is deleted, and the Run
// entry starts the program instead. Whether it was.
bool DropUnprotectedTask(const SignInTask& task);

// At start-up, right after the test for a running copy: a copy holding an
// administrator's filtered token (which cannot set the clock) while this
// user's own task starts this same program hands over to it: it gives up
// being the running copy and starts the task, whose copy has the rights.
// Started when the task took the start: this copy ends then. NotStarted
// when it could not: this copy goes on, having given up being the running
// one. None, and nothing was done, for every other copy: elevated, a
// standard user's (whose task brings no rights either), or the copy a
// hand-over started (within kHandOverGraceMs of one).
inline constexpr std::int64_t kHandOverGraceMs = 60000;
enum class HandOver : std::uint8_t { None, Started, NotStarted };
HandOver HandOverToSignInTask();

}  // namespace zv
