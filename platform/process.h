// The process: single-instance test, ending, starting other programs, and
// where the running program lives.
#pragma once

#include <cstdint>
#include <string>

namespace zv::plat {

// Asked before anything is read: is an earlier instance already running?
bool PreviousInstanceRunning();
// Ends the process at once; no shut-down step runs.
[[noreturn]] void EndProcess();
// Starts the program at the full path `program` with `commandLine`, in a
// normal, focused window; does not wait. The path is used as it is: nothing
// is looked up in a search path.
void StartProgram(const std::string& program, const std::string& commandLine);
// Asks the desktop's shell to open `target` (a web address) itself, so that
// whatever it starts runs with the shell's rights, not this process's. Does
// nothing where no shell answers.
void OpenThroughTheShell(const std::string& target);
// The folder holding the running program, without a trailing separator.
std::string ProgramFolder();
// The running program's file name without its extension.
std::string ProgramName();
// The Windows folder, without a trailing separator; "" when unknown.
std::string WindowsFolder();

// Texts here are UTF-8, whatever the system's code page.

// Whether the program runs with an administrator's full rights.
bool IsElevated();
// Gives up being the running copy (the answer PreviousInstanceRunning gave),
// so that a copy started now can be it; asked again, it claims anew.
void ReleaseInstance();

// Whether the process's token holds the right to set the clock
// (SeSystemtimePrivilege), enabled or not.
bool HoldsClockRight();

enum class ElevatedStart : std::uint8_t { Started, Declined, Failed };
// What became of StartElevatedCopy, on the window's thread. `exitCode`: the
// copy's own, when it was waited for; 0 otherwise.
using ElevatedDone = void (*)(ElevatedStart outcome, std::uint32_t exitCode);
// Starts this program again with an administrator's full rights, the system
// asking the user first, with `args` as its whole command line after the
// program. The prompt (and with `waitForExit` the copy's run, up to a
// minute) is waited for off the window's thread, so that the window and the
// tray answer meanwhile; `done` comes from the window's message loop once it
// is over. Declined: the user said no. Failed: not started, or a copy waited
// for did not end in time. Started without waiting: the copy may take the
// foreground. False while an earlier start is still under way: one prompt
// at a time, and `done` does not come for this one.
bool StartElevatedCopy(const std::string& args, bool waitForExit, ElevatedDone done);

}  // namespace zv::plat
