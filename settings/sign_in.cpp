// The start at sign-in: the task's definition, and turning the start on and
// off through the task scheduler's command-line tool or the Run entry.
#include "settings/sign_in.h"

#include "platform/process.h"
#include "platform/registry.h"
#include "settings/autostart.h"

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

std::vector<std::uint8_t> Utf16FileBytes(const std::string& utf8) {
  std::vector<std::uint8_t> out{0xFF, 0xFE};
  auto unit = [&out](std::uint32_t u) {
    out.push_back(static_cast<std::uint8_t>(u & 0xFF));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
  };
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    std::uint32_t cp = 0xFFFD;
    bool ok = len > 0 && i + static_cast<std::size_t>(len) <= utf8.size();
    if (ok) {
      cp = len == 1 ? b : b & (0x7F >> len);
      for (int k = 1; k < len; ++k) {
        const auto c = static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]);
        if ((c >> 6) != 2) ok = false;
        cp = cp << 6 | (c & 0x3F);
      }
    }
    if (!ok) {
      cp = 0xFFFD;  // not UTF-8: one replacement character per byte
      i += 1;
    } else {
      i += static_cast<std::size_t>(len);
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      unit(0xD800 + (cp >> 10));
      unit(0xDC00 + (cp & 0x3FF));
    } else {
      unit(cp);
    }
  }
  return out;
}

namespace {

constexpr const char* kTaskTool = "schtasks.exe";

bool RunEntryExists() {
  return RegValueExists(plat::kHkeyCurrentUser, RunKeyPath(), kAutoStartValueName);
}

}  // namespace

bool SignInTaskExists() { return plat::TaskExists(kSignInTaskName); }

bool StartsAtSignIn() { return RunEntryExists() || SignInTaskExists(); }

SignInChange TurnOnStartAtSignIn() {
  if (!plat::IsElevated()) {
    // Without the rights a task would not have them either; the Run entry
    // starts the program as the user it is.
    return RegWriteValue(plat::kHkeyCurrentUser, RunKeyPath(), kAutoStartValueName, StartCommand())
               ? SignInChange::Done
               : SignInChange::Failed;
  }
  const std::string file =
      plat::WriteTempFile(Utf16FileBytes(SignInTaskXml(plat::UserAccount(), ProgramPath())));
  if (file.empty()) return SignInChange::Failed;
  const int rc = plat::RunSystemTool(
      kTaskTool, std::string("/create /tn ") + kSignInTaskName + " /xml \"" + file + "\" /f");
  plat::RemoveFile(file);
  return rc == 0 ? SignInChange::Done : SignInChange::Failed;
}

SignInChange TurnOffStartAtSignIn() {
  const bool task = SignInTaskExists();
  const bool entry = RunEntryExists();
  // Removing the entry alone would leave the task starting the program: ask
  // first, so that either both go or nothing changes.
  if (task && !plat::IsElevated()) return SignInChange::NeedsRights;
  if (task && plat::RunSystemTool(kTaskTool, std::string("/delete /tn ") + kSignInTaskName + " /f") != 0)
    return SignInChange::Failed;
  if (entry && !RegDeleteValue(plat::kHkeyCurrentUser, RunKeyPath(), kAutoStartValueName))
    return SignInChange::Failed;
  return SignInChange::Done;
}

}  // namespace zv
