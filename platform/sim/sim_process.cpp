// The simulated process: a scripted earlier instance, a program path, the
// rights it runs with, and EndProcess as an exception the tests catch.
#include "platform/process.h"
#include "platform/sim/sim_internal.h"

namespace zv::sim {

namespace {
bool g_previous = false;
std::string g_folder;
std::string g_name;
std::string g_windows;
bool g_elevated = false;
std::vector<Started> g_started;
bool g_clockRight = true;
plat::ElevatedStart g_elevatedAnswer = plat::ElevatedStart::Started;
std::uint32_t g_elevatedExit = 0;
std::function<void()> g_whileElevated;
std::vector<std::string> g_elevatedStarts;
// The start whose prompt is up: its outcome comes at the loop's next turn,
// or when the test answers a held prompt.
plat::ElevatedDone g_pendingDone = nullptr;
bool g_pendingWaits = false;
bool g_holdPrompt = false;
}  // namespace

namespace detail {
void ResetProcess() {
  g_previous = false;
  g_folder = "C:\\Program Files\\Zavavizu";
  g_name = "zavavizu";
  g_windows = "C:\\Windows";
  g_elevated = false;
  g_started.clear();
  g_clockRight = true;
  g_elevatedAnswer = plat::ElevatedStart::Started;
  g_elevatedExit = 0;
  g_whileElevated = nullptr;
  g_elevatedStarts.clear();
  g_pendingDone = nullptr;
  g_pendingWaits = false;
  g_holdPrompt = false;
}

void DeliverElevatedOutcome() {
  if (g_holdPrompt || !g_pendingDone) return;
  const plat::ElevatedDone done = g_pendingDone;
  g_pendingDone = nullptr;
  if (Form().closed) return;  // the window is gone, and its queue with it
  if (g_elevatedAnswer == plat::ElevatedStart::Started) {
    if (auto f = g_whileElevated) f();
  }
  Record("ElevatedOutcome " + std::to_string(static_cast<int>(g_elevatedAnswer)));
  done(g_elevatedAnswer, g_elevatedAnswer == plat::ElevatedStart::Started && g_pendingWaits ? g_elevatedExit : 0);
}
}  // namespace detail

void SetPreviousInstance(bool running) { g_previous = running; }
void SetProgramPath(const std::string& folder, const std::string& name) {
  g_folder = folder;
  g_name = name;
}
const std::vector<Started>& StartedPrograms() { return g_started; }
void SetWindowsFolder(const std::string& folder) { g_windows = folder; }
void SetElevated(bool elevated) { g_elevated = elevated; }
void SetClockRight(bool holds) { g_clockRight = holds; }
void SetElevatedAnswer(plat::ElevatedStart answer, std::uint32_t exitCode) {
  g_elevatedAnswer = answer;
  g_elevatedExit = exitCode;
}
void WhileElevated(std::function<void()> action) { g_whileElevated = std::move(action); }
const std::vector<std::string>& ElevatedStarts() { return g_elevatedStarts; }
void HoldElevatedPrompt() { g_holdPrompt = true; }
bool ElevatedPromptUp() { return g_pendingDone != nullptr; }
void AnswerElevatedPrompt() {
  g_holdPrompt = false;
  detail::DeliverElevatedOutcome();
}

}  // namespace zv::sim

namespace zv::plat {

bool PreviousInstanceRunning() {
  sim::detail::Record("PreviousInstanceRunning");
  return sim::g_previous;
}

void EndProcess() {
  sim::detail::Record("EndProcess");
  throw sim::ProcessEnded{};
}

void StartProgram(const std::string& program, const std::string& commandLine) {
  sim::detail::Record("StartProgram " + program + " | " + commandLine);
  sim::g_started.push_back({program, commandLine});
}

void OpenThroughTheShell(const std::string& target) {
  sim::detail::Record("OpenThroughTheShell " + target);
  sim::g_started.push_back({"<shell>", target});
}

std::string ProgramFolder() { return sim::g_folder; }
std::string ProgramName() { return sim::g_name; }
std::string WindowsFolder() { return sim::g_windows; }
bool IsElevated() { return sim::g_elevated; }
void ReleaseInstance() { sim::detail::Record("ReleaseInstance"); }
bool HoldsClockRight() { return sim::g_clockRight; }

bool StartElevatedCopy(const std::string& args, bool waitForExit, ElevatedDone done) {
  sim::detail::Record("StartElevatedCopy " + args + (waitForExit ? " (waits)" : ""));
  if (sim::g_pendingDone) return false;
  sim::g_elevatedStarts.push_back(args);
  sim::g_pendingDone = done;
  sim::g_pendingWaits = waitForExit;
  return true;
}

}  // namespace zv::plat
