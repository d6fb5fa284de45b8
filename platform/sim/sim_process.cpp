// The simulated process: a scripted earlier instance, a program path, the
// rights it runs with, the system tools it starts (schtasks played along),
// temporary files, and EndProcess as an exception the tests catch.
#include <map>

#include "platform/process.h"
#include "platform/sim/sim_internal.h"

namespace zv::sim {

namespace {
bool g_previous = false;
std::string g_folder;
std::string g_name;
std::string g_windows;
bool g_elevated = false;
std::string g_account;
std::vector<Started> g_started;
std::vector<std::string> g_tools;
bool g_failTool = false;
std::map<std::string, std::vector<std::uint8_t>> g_tasks;  // by lower-case name
std::map<std::string, std::vector<std::uint8_t>> g_temp;   // by path
int g_nextTemp = 1;

// The value after `flag` in a schtasks command line; quotes stripped.
std::string Arg(const std::string& line, const std::string& flag) {
  const auto at = line.find(flag + " ");
  if (at == std::string::npos) return std::string();
  std::size_t i = at + flag.size() + 1;
  if (i < line.size() && line[i] == '"') {
    const auto end = line.find('"', i + 1);
    return line.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
  }
  return line.substr(i, line.find(' ', i) - i);
}

int Schtasks(const std::string& args) {
  const std::string task = detail::Lower(Arg(args, "/tn"));
  if (args.rfind("/create ", 0) == 0) {
    if (!g_elevated) return 1;  // access is denied
    auto file = g_temp.find(Arg(args, "/xml"));
    if (task.empty() || file == g_temp.end()) return 1;
    g_tasks[task] = file->second;
    return 0;
  }
  if (args.rfind("/delete ", 0) == 0) {
    if (!g_tasks.count(task) || !g_elevated) return 1;
    g_tasks.erase(task);
    return 0;
  }
  return 1;
}
}  // namespace

namespace detail {
void ResetProcess() {
  g_previous = false;
  g_folder = "C:\\Program Files\\Zavavizu";
  g_name = "zavavizu";
  g_windows = "C:\\Windows";
  g_elevated = false;
  g_account = "PC\\user";
  g_started.clear();
  g_tools.clear();
  g_failTool = false;
  g_tasks.clear();
  g_temp.clear();
  g_nextTemp = 1;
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
void SetUserAccount(const std::string& account) { g_account = account; }
const std::vector<std::string>& ToolRuns() { return g_tools; }
void FailTool(bool fail) { g_failTool = fail; }
std::optional<std::vector<std::uint8_t>> Task(const std::string& name) {
  auto t = g_tasks.find(detail::Lower(name));
  if (t == g_tasks.end()) return std::nullopt;
  return t->second;
}
void PutTask(const std::string& name, std::vector<std::uint8_t> definition) {
  g_tasks[detail::Lower(name)] = std::move(definition);
}
int TempFilesLeft() { return static_cast<int>(g_temp.size()); }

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

std::string ProgramFolder() { return sim::g_folder; }
std::string ProgramName() { return sim::g_name; }
std::string WindowsFolder() { return sim::g_windows; }
bool IsElevated() { return sim::g_elevated; }
std::string UserAccount() { return sim::g_account; }

int RunSystemTool(const std::string& name, const std::string& arguments) {
  sim::detail::Record("RunSystemTool " + name + " " + arguments);
  sim::g_tools.push_back(name + " " + arguments);
  if (sim::g_failTool) return 1;
  if (name == "schtasks.exe") return sim::Schtasks(arguments);
  return -1;  // no such tool here
}

std::string WriteTempFile(const std::vector<std::uint8_t>& bytes) {
  const std::string path =
      "C:\\Users\\user\\AppData\\Local\\Temp\\zv" + std::to_string(sim::g_nextTemp++) + ".tmp";
  sim::detail::Record("WriteTempFile " + path + " " + std::to_string(bytes.size()));
  sim::g_temp[path] = bytes;
  return path;
}

void RemoveFile(const std::string& path) {
  sim::detail::Record("RemoveFile " + path);
  sim::g_temp.erase(path);
}

bool TaskExists(const std::string& name) {
  sim::detail::Record("TaskExists " + name);
  return sim::g_tasks.count(sim::detail::Lower(name)) > 0;
}

}  // namespace zv::plat
