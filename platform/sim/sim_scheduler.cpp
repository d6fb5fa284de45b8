// The simulated task scheduler: tasks in a map, registration and deletion
// only with an administrator's rights, and jobs run aside in the test's own
// thread, in time, late or never as the test says.
#include <map>

#include "platform/process.h"
#include "platform/scheduler.h"
#include "platform/sim/sim_internal.h"

namespace zv::sim {

namespace {
std::map<std::string, SimTask> g_tasks;  // by lower-case name
bool g_fail = false;
AsideMode g_aside = AsideMode::InTime;
std::function<void()> g_whileAside;
bool g_runAnswer = true;
std::function<void()> g_whileRun;

// The text of the first <tag> element of `xml`, its entities read back.
std::string Element(const std::string& xml, const std::string& tag) {
  const auto open = xml.find("<" + tag + ">");
  if (open == std::string::npos) return std::string();
  const auto from = open + tag.size() + 2;
  const auto close = xml.find("</" + tag + ">", from);
  std::string raw = xml.substr(from, close == std::string::npos ? std::string::npos : close - from);
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    static const std::pair<const char*, char> kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}};
    bool matched = false;
    for (const auto& [entity, ch] : kEntities)
      if (raw.compare(i, std::char_traits<char>::length(entity), entity) == 0) {
        out += ch;
        i += std::char_traits<char>::length(entity) - 1;
        matched = true;
        break;
      }
    if (!matched) out += raw[i];
  }
  return out;
}
}  // namespace

namespace detail {
void ResetScheduler() {
  g_tasks.clear();
  g_fail = false;
  g_aside = AsideMode::InTime;
  g_whileAside = nullptr;
  g_runAnswer = true;
  g_whileRun = nullptr;
}
}  // namespace detail

std::optional<SimTask> Task(const std::string& name) {
  auto t = g_tasks.find(detail::Lower(name));
  if (t == g_tasks.end()) return std::nullopt;
  return t->second;
}
void PutTask(const std::string& name, SimTask task) { g_tasks[detail::Lower(name)] = std::move(task); }
void FailTaskChanges(bool fail) { g_fail = fail; }
void SetAsideMode(AsideMode mode) { g_aside = mode; }
void WhileAside(std::function<void()> action) { g_whileAside = std::move(action); }
void SetTaskRunAnswer(bool started) { g_runAnswer = started; }
void WhileTaskRuns(std::function<void()> action) { g_whileRun = std::move(action); }

}  // namespace zv::sim

namespace zv::plat {

TaskInfo QueryTask(const std::string& name) {
  sim::detail::Record("QueryTask " + name);
  TaskInfo info;
  const auto t = sim::Task(name);
  if (!t) {
    info.lookup = TaskLookup::Absent;
  } else if (t->denied) {
    info.lookup = TaskLookup::Denied;
  } else {
    info.lookup = TaskLookup::Found;
    info.userId = t->userId;
    info.command = t->command;
    info.principalKept = t->principalKept;
  }
  return info;
}

bool RegisterTask(const std::string& name, const std::string& xml) {
  sim::detail::Record("RegisterTask " + name);
  if (sim::g_fail || !IsElevated()) return false;
  sim::PutTask(name, {xml, sim::Element(xml, "UserId"), sim::Element(xml, "Command"), false, true,
                      sim::Element(xml, "RunLevel")});
  return true;
}

bool RunTask(const std::string& name) {
  sim::detail::Record("RunTask " + name);
  if (!sim::Task(name)) return false;
  if (auto action = std::move(sim::g_whileRun)) {
    sim::g_whileRun = nullptr;
    action();
  }
  return sim::g_runAnswer;
}

bool DeleteTask(const std::string& name) {
  sim::detail::Record("DeleteTask " + name);
  if (sim::g_fail || !IsElevated()) return false;
  return sim::g_tasks.erase(sim::detail::Lower(name)) > 0;
}

bool RunAside(std::function<void()> job, std::uint32_t timeoutMs) {
  sim::detail::Record("RunAside " + std::to_string(timeoutMs));
  if (auto action = std::move(sim::g_whileAside)) {
    sim::g_whileAside = nullptr;
    action();
  }
  switch (sim::g_aside) {
    case sim::AsideMode::InTime: job(); return true;
    case sim::AsideMode::Late:
      sim::g_aside = sim::AsideMode::InTime;  // the look afterwards is in time
      job();
      return false;
    case sim::AsideMode::Never: return false;
  }
  return false;
}

}  // namespace zv::plat
