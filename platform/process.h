// The process: single-instance test, ending, starting other programs, and
// where the running program lives.
#pragma once

#include <string>

namespace zv::plat {

// Asked before anything is read: is an earlier instance already running?
bool PreviousInstanceRunning();
// Ends the process at once; no shut-down step runs.
[[noreturn]] void EndProcess();
// Starts a command line with a normal, focused window; does not wait.
void StartProgram(const std::string& commandLine);
// The folder holding the running program, without a trailing separator.
std::string ProgramFolder();
// The running program's file name without its extension.
std::string ProgramName();

}  // namespace zv::plat
