// The process: one instance per user, ending, starting other programs, and
// where the running program lives.
#include <vector>

#include "platform/process.h"
#include "platform/win32/win32.h"

namespace zv::plat {

namespace {
std::string ModulePath() {
  std::vector<char> path(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return std::string();
    if (n < path.size()) return std::string(path.data(), n);
    path.resize(path.size() * 2);
  }
}

std::string UserName() {
  char name[256] = {};
  DWORD size = sizeof name;
  if (!GetUserNameA(name, &size)) return std::string();
  std::string s(name);
  for (char& ch : s)
    if (ch == '\\') ch = '_';
  return s;
}
}  // namespace

// The mutex is kept until the process ends, which is what releases it.
bool PreviousInstanceRunning() {
  static bool asked = false, previous = false;
  if (asked) return previous;
  asked = true;
  const std::string name = "Local\\Zavavizu.SingleInstance." + UserName();
  HANDLE mutex = CreateMutexA(nullptr, FALSE, name.c_str());
  previous = mutex != nullptr && GetLastError() == ERROR_ALREADY_EXISTS;
  return previous;
}

void EndProcess() { ExitProcess(0); }

void StartProgram(const std::string& commandLine) {
  std::vector<char> line(commandLine.begin(), commandLine.end());
  line.push_back('\0');
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION pi{};
  // The started program is to take the focus from us.
  AllowSetForegroundWindow(ASFW_ANY);
  if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
}

std::string ProgramFolder() {
  const std::string path = ModulePath();
  const auto slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string ProgramName() {
  const std::string path = ModulePath();
  const auto slash = path.find_last_of("\\/");
  std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  const auto dot = file.find_last_of('.');
  if (dot != std::string::npos) file.erase(dot);
  return file;
}

}  // namespace zv::plat
