// The simulated process: a scripted earlier instance, a program path, and
// EndProcess as an exception the tests catch.
#include "platform/process.h"
#include "platform/sim/sim_internal.h"

namespace zv::sim {

namespace {
bool g_previous = false;
std::string g_folder = "C:\\Program Files\\Zavavizu";
std::string g_name = "zavavizu";
std::vector<std::string> g_started;
}  // namespace

namespace detail {
void ResetProcess() {
  g_previous = false;
  g_folder = "C:\\Program Files\\Zavavizu";
  g_name = "zavavizu";
  g_started.clear();
}
}  // namespace detail

void SetPreviousInstance(bool running) { g_previous = running; }
void SetProgramPath(const std::string& folder, const std::string& name) {
  g_folder = folder;
  g_name = name;
}
const std::vector<std::string>& StartedPrograms() { return g_started; }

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

void StartProgram(const std::string& commandLine) {
  sim::detail::Record("StartProgram " + commandLine);
  sim::g_started.push_back(commandLine);
}

std::string ProgramFolder() { return sim::g_folder; }
std::string ProgramName() { return sim::g_name; }

}  // namespace zv::plat
