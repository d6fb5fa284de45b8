// The start at sign-in: the task's definition, and turning the start on and
// off through the task scheduler's interface or the Run entry.
#include "settings/sign_in.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "platform/clock.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/scheduler.h"
#include "platform/settings_store.h"
#include "settings/autostart.h"
#include "settings/protected_path.h"
#include "settings/settings_table.h"

namespace zv {

std::string XmlEscape(const std::string& text) {
  std::string out;
  for (char ch : text) {
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += ch; break;
    }
  }
  return out;
}

std::string SignInTaskXml(const std::string& user, const std::string& exe) {
  const std::string u = XmlEscape(user);
  return "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n"
         "<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\r\n"
         "  <RegistrationInfo>\r\n"
         "    <Author>Razeduru</Author>\r\n"
         "    <Description>Starts Zavavizu at sign-in with the right to set the clock.</Description>\r\n"
         "  </RegistrationInfo>\r\n"
         "  <Triggers>\r\n"
         "    <LogonTrigger>\r\n"
         "      <Enabled>true</Enabled>\r\n"
         "      <UserId>" + u + "</UserId>\r\n"
         "    </LogonTrigger>\r\n"
         "  </Triggers>\r\n"
         "  <Principals>\r\n"
         "    <Principal id=\"Author\">\r\n"
         "      <UserId>" + u + "</UserId>\r\n"
         "      <LogonType>InteractiveToken</LogonType>\r\n"
         "      <RunLevel>HighestAvailable</RunLevel>\r\n"
         "    </Principal>\r\n"
         "  </Principals>\r\n"
         "  <Settings>\r\n"
         "    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>\r\n"
         "    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>\r\n"
         "    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>\r\n"
         "    <ExecutionTimeLimit>PT0S</ExecutionTimeLimit>\r\n"
         "    <Enabled>true</Enabled>\r\n"
         "  </Settings>\r\n"
         "  <Actions Context=\"Author\">\r\n"
         "    <Exec>\r\n"
         "      <Command>" + XmlEscape("\"" + exe + "\"") + "</Command>\r\n"
         "    </Exec>\r\n"
         "  </Actions>\r\n"
         "</Task>\r\n";
}

namespace {

// Task Scheduler's calls may wait on its service; they are made on a worker,
// and these are the longest the window waits for them.
constexpr std::uint32_t kTaskWaitMs = 30000;
constexpr std::uint32_t kRecheckWaitMs = 10000;

std::string Lower(std::string s) {
  for (char& ch : s)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return s;
}

std::string BareName(const std::string& account) {
  const auto slash = account.rfind('\\');
  return slash == std::string::npos ? account : account.substr(slash + 1);
}

bool RunEntryExists() {
  return RegValueExists(plat::kHkeyCurrentUser, RunKeyPath(), kAutoStartValueName);
}

bool WriteRunEntry() {
  return RegWriteValue(plat::kHkeyCurrentUser, RunKeyPath(), kAutoStartValueName, StartCommand());
}

std::string OwnTaskName() { return SignInTaskName(plat::UserAccount()); }

// Makes `change` on a worker. If it has not ended in time, the answer is what
// the scheduler shows afterwards (`landed`), never a guess.
bool ChangeAside(std::function<bool()> change, std::function<bool()> landed) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  if (plat::RunAside([done, change] { *done = change(); }, kTaskWaitMs)) return *done;
  auto seen = std::make_shared<std::atomic<bool>>(false);
  return plat::RunAside([seen, landed] { *seen = landed(); }, kRecheckWaitMs) && *seen;
}

}  // namespace

std::string SignInTaskName(const std::string& account) {
  return std::string("Zavavizu (") + BareName(account) + ")";
}

bool SameAccount(const std::string& userId, const std::string& account) {
  if (userId.empty() || account.empty()) return false;
  const std::string id = Lower(userId), own = Lower(account);
  if (id == own) return true;
  return id.find('\\') == std::string::npos && id == Lower(BareName(account));
}

SignInTask FindSignInTask() {
  const std::string account = plat::UserAccount();
  SignInTask found;
  if (account.empty()) return found;
  const plat::TaskInfo info = plat::QueryTask(SignInTaskName(account));
  switch (info.lookup) {
    case plat::TaskLookup::Absent: found.state = TaskState::None; break;
    // Unreadable is not absent: it may well start something at sign-in.
    case plat::TaskLookup::Denied: found.state = TaskState::Foreign; break;
    case plat::TaskLookup::Failed: found.state = TaskState::Unknown; break;
    case plat::TaskLookup::Found:
      // Where no principal is kept, the name, which is this user's, has to do.
      found.state = !info.principalKept || SameAccount(info.userId, account) ? TaskState::Ours
                                                                              : TaskState::Foreign;
      if (found.state == TaskState::Ours) found.program = info.command;
      break;
  }
  return found;
}

bool SignInTaskExists() { return FindSignInTask().state == TaskState::Ours; }

bool StartsAtSignIn() { return RunEntryExists() || SignInTaskExists(); }

SignInChange TurnOnStartAtSignIn() {
  const SignInTask task = FindSignInTask();
  if (task.state == TaskState::Foreign) return SignInChange::Managed;
  if (!plat::IsElevated()) {
    // Without the rights a task would not have them either; the Run entry
    // starts the program as the user it is.
    return WriteRunEntry() ? SignInChange::Done : SignInChange::Failed;
  }
  // Started elevated at every sign-in, a program others can replace would
  // hand them those rights.
  const std::string exe = ProgramPath();
  if (!ProgramIsProtected(exe)) return WriteRunEntry() ? SignInChange::Unprotected : SignInChange::Failed;
  if (task.state == TaskState::Unknown) return SignInChange::Failed;
  const std::string name = OwnTaskName();
  const std::string xml = SignInTaskXml(plat::UserAccount(), exe);
  const std::string command = "\"" + exe + "\"";
  const bool registered = ChangeAside([name, xml] { return plat::RegisterTask(name, xml); },
                                      [command] {
                                        const SignInTask now = FindSignInTask();
                                        return now.state == TaskState::Ours && now.program == command;
                                      });
  if (!registered) return SignInChange::Failed;
  // An unelevated copy started by the Run entry could win the race to run.
  if (RunEntryExists()) RegDeleteValue(plat::kHkeyCurrentUser, RunKeyPath(), kAutoStartValueName);
  return SignInChange::Done;
}

SignInChange TurnOffStartAtSignIn() {
  const SignInTask task = FindSignInTask();
  if (task.state == TaskState::Foreign) return SignInChange::Managed;
  if (task.state == TaskState::Unknown && plat::IsElevated()) return SignInChange::Failed;
  const bool ours = task.state == TaskState::Ours;
  const bool entry = RunEntryExists();
  // Removing the entry alone would leave the task starting the program: ask
  // first, so that either both go or nothing changes.
  if (ours && !plat::IsElevated()) return SignInChange::NeedsRights;
  if (ours) {
    const std::string name = OwnTaskName();
    const bool deleted = ChangeAside([name] { return plat::DeleteTask(name); },
                                     [] { return FindSignInTask().state == TaskState::None; });
    if (!deleted) return SignInChange::Failed;
  }
  if (entry && !RegDeleteValue(plat::kHkeyCurrentUser, RunKeyPath(), kAutoStartValueName))
    return SignInChange::Failed;
  return SignInChange::Done;
}

HandOver HandOverToSignInTask() {
  if (plat::IsElevated() || !plat::HoldsFilteredAdminToken()) return HandOver::None;
  // The copy a hand-over started never hands over again, whatever its token
  // (a task defined without the highest rights gives it the same one): so
  // at most one hand-over a minute, and never a loop.
  const std::int64_t now = plat::MonotonicMs();
  const std::optional<double> last =
      NumericText(plat::GetSetting(kAppTitle, kSectionOptions, kKeyHandOver, ""));
  if (last && *last <= static_cast<double>(now) && static_cast<double>(now) - *last < kHandOverGraceMs)
    return HandOver::None;
  const SignInTask task = FindSignInTask();
  std::string program = task.program;
  if (program.size() >= 2 && program.front() == '"' && program.back() == '"')
    program = program.substr(1, program.size() - 2);
  if (task.state != TaskState::Ours || Lower(program) != Lower(ProgramPath())) return HandOver::None;
  plat::SaveSetting(kAppTitle, kSectionOptions, kKeyHandOver, NumberText(now));
  // The task's copy is to be the running one, not to show this one and end.
  plat::ReleaseInstance();
  return plat::RunTask(OwnTaskName()) ? HandOver::Started : HandOver::NotStarted;
}

bool DropUnprotectedTask(const SignInTask& task) {
  if (!plat::IsElevated()) return false;
  // A task whose program cannot be read is left as it is: nothing to judge.
  if (task.state != TaskState::Ours || task.program.empty() || ProgramIsProtected(task.program)) return false;
  // What it starts may have been replaced already; this copy may be the
  // original only if nobody has yet. The task goes, and the start at
  // sign-in stays, with the user's usual rights.
  if (!plat::DeleteTask(OwnTaskName())) return false;
  WriteRunEntry();
  return true;
}

}  // namespace zv
