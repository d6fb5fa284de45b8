// The task scheduler's root folder, as the start at sign-in needs it: what a
// task of a name holds, registering one from a definition handed over in
// memory, deleting one; and a worker for calls that may take a while.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace zv::plat {

enum class TaskLookup : std::uint8_t {
  Absent,  // no task of that name
  Found,   // there, and readable: `userId` and `command` say what it is
  Denied,  // there may be one, but this user may not read it
  Failed   // the scheduler could not be asked
};
struct TaskInfo {
  TaskLookup lookup = TaskLookup::Failed;
  std::string userId;   // the principal's user, as the scheduler keeps it
  std::string command;  // the first action's program, as written
  // False where the scheduler keeps no principal at all (Wine's keeps only
  // part of a definition): then the task's name is all there is to go by.
  bool principalKept = true;
};
TaskInfo QueryTask(const std::string& name);
// Registers the task `name` from the XML definition `xml` (UTF-8), replacing
// one of that name; whether the scheduler took it.
bool RegisterTask(const std::string& name, const std::string& xml);
// Deletes the task `name`; whether it is gone.
bool DeleteTask(const std::string& name);
// Starts the task `name` now; whether the scheduler took the start.
bool RunTask(const std::string& name);

// Runs `job` on a worker thread while the window's thread goes on handling
// its messages; returns once the job has ended, or after `timeoutMs`. Whether
// it ended. A job that did not end is left to finish by itself: it must own
// what it touches.
bool RunAside(std::function<void()> job, std::uint32_t timeoutMs);

}  // namespace zv::plat
