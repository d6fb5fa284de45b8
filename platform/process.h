// The process: single-instance test, ending, starting other programs, and
// where the running program lives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zv::plat {

// Asked before anything is read: is an earlier instance already running?
bool PreviousInstanceRunning();
// Ends the process at once; no shut-down step runs.
[[noreturn]] void EndProcess();
// Starts the program at the full path `program` with `commandLine`, in a
// normal, focused window; does not wait. The path is used as it is: nothing
// is looked up in a search path.
void StartProgram(const std::string& program, const std::string& commandLine);
// The folder holding the running program, without a trailing separator.
std::string ProgramFolder();
// The running program's file name without its extension.
std::string ProgramName();
// The Windows folder, without a trailing separator; "" when unknown.
std::string WindowsFolder();

// Texts here are UTF-8, whatever the system's code page.

// Whether the program runs with an administrator's full rights.
bool IsElevated();
// The signed-in user as DOMAIN\name; "" when unknown.
std::string UserAccount();
// Runs the system folder's program `name` (e.g. "schtasks.exe") with
// `arguments`, without a window, and waits for it to end. Its exit code, or
// -1 when it could not be started or did not end in time.
int RunSystemTool(const std::string& name, const std::string& arguments);
// Writes `bytes` into a new file of the user's temporary folder; its path,
// or "" when that failed. RemoveFile deletes such a file again.
std::string WriteTempFile(const std::vector<std::uint8_t>& bytes);
void RemoveFile(const std::string& path);
// Whether a task of that name exists in the task scheduler's root folder
// (one this user may not read counts as existing).
bool TaskExists(const std::string& name);

}  // namespace zv::plat
