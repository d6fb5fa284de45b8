// The process: one instance per user, ending, starting other programs, the
// rights it runs with, and where the running program lives. Paths go through
// the wide calls, so a folder outside the ANSI code page keeps its name.
#include <vector>

#include "platform/process.h"
#include "platform/win32/win32.h"

#define SECURITY_WIN32
#include <security.h>

namespace zv::plat {

using win32::Utf8;
using win32::Wide;

namespace {
constexpr DWORD kToolWaitMs = 60000;

std::wstring ModulePath() {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return std::wstring();
    if (n < path.size()) return std::wstring(path.data(), n);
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

// A folder the system names with one of its Get...DirectoryW calls.
template <UINT (WINAPI *Get)(LPWSTR, UINT)>
std::wstring SystemFolder() {
  wchar_t path[MAX_PATH + 1] = {};
  const UINT n = Get(path, MAX_PATH + 1);
  if (n == 0 || n > MAX_PATH) return std::wstring();
  std::wstring s(path, n);
  while (!s.empty() && s.back() == L'\\') s.pop_back();
  return s;
}
}  // namespace

// The mutex is kept until the process ends, which is what releases it. An
// elevated copy's mutex is not open to an unelevated one: access denied
// means it exists, so that copy is running too.
bool PreviousInstanceRunning() {
  static bool asked = false, previous = false;
  if (asked) return previous;
  asked = true;
  const std::string name = "Local\\Zavavizu.SingleInstance." + UserName();
  HANDLE mutex = CreateMutexA(nullptr, FALSE, name.c_str());
  const DWORD error = GetLastError();
  previous = mutex != nullptr ? error == ERROR_ALREADY_EXISTS : error == ERROR_ACCESS_DENIED;
  return previous;
}

void EndProcess() { ExitProcess(0); }

void StartProgram(const std::string& program, const std::string& commandLine) {
  const std::wstring app = Wide(program);
  std::wstring line = Wide(commandLine);
  line.push_back(L'\0');
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION pi{};
  // The started program is to take the focus from us.
  AllowSetForegroundWindow(ASFW_ANY);
  // The application name is given, so CreateProcess searches nowhere.
  if (CreateProcessW(app.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
}

std::string ProgramFolder() {
  const std::wstring path = ModulePath();
  const auto slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::string() : Utf8(path.substr(0, slash));
}

std::string ProgramName() {
  const std::wstring path = ModulePath();
  const auto slash = path.find_last_of(L"\\/");
  std::wstring file = slash == std::wstring::npos ? path : path.substr(slash + 1);
  const auto dot = file.find_last_of(L'.');
  if (dot != std::wstring::npos) file.erase(dot);
  return Utf8(file);
}

std::string WindowsFolder() { return Utf8(SystemFolder<GetWindowsDirectoryW>()); }

bool IsElevated() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  const bool ok = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) != FALSE;
  CloseHandle(token);
  return ok && elevation.TokenIsElevated != 0;
}

std::string UserAccount() {
  wchar_t name[512] = {};
  ULONG size = 512;
  // Loaded here alone, from the system folder: linked in, the security
  // library and its packages would sit in every idle process.
  using NameEx = BOOLEAN(WINAPI*)(EXTENDED_NAME_FORMAT, LPWSTR, PULONG);
  if (HMODULE secur = LoadLibraryExA("secur32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
    const auto get = reinterpret_cast<NameEx>(reinterpret_cast<void*>(GetProcAddress(secur, "GetUserNameExW")));
    const bool got = get && get(NameSamCompatible, name, &size);
    FreeLibrary(secur);
    if (got) return Utf8(std::wstring(name, size));
  }
  // Without a directory to ask, the environment names the signed-in user.
  wchar_t domain[256] = {}, user[256] = {};
  if (!GetEnvironmentVariableW(L"USERDOMAIN", domain, 256) || !GetEnvironmentVariableW(L"USERNAME", user, 256))
    return std::string();
  return Utf8(std::wstring(domain) + L"\\" + user);
}

int RunSystemTool(const std::string& name, const std::string& arguments) {
  const std::wstring folder = SystemFolder<GetSystemDirectoryW>();
  if (folder.empty()) return -1;
  const std::wstring app = folder + L"\\" + Wide(name);
  std::wstring line = L"\"" + app + L"\" " + Wide(arguments);
  line.push_back(L'\0');
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(app.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                      &pi))
    return -1;
  CloseHandle(pi.hThread);
  DWORD code = static_cast<DWORD>(-1);
  if (WaitForSingleObject(pi.hProcess, kToolWaitMs) != WAIT_OBJECT_0 || !GetExitCodeProcess(pi.hProcess, &code))
    code = static_cast<DWORD>(-1);
  CloseHandle(pi.hProcess);
  return static_cast<int>(code);
}

std::string WriteTempFile(const std::vector<std::uint8_t>& bytes) {
  wchar_t folder[MAX_PATH + 1] = {};
  wchar_t path[MAX_PATH + 1] = {};
  const DWORD n = GetTempPathW(MAX_PATH + 1, folder);
  if (n == 0 || n > MAX_PATH || !GetTempFileNameW(folder, L"zv", 0, path)) return std::string();
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DeleteFileW(path);
    return std::string();
  }
  DWORD written = 0;
  const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                  written == bytes.size();
  CloseHandle(file);
  if (!ok) {
    DeleteFileW(path);
    return std::string();
  }
  return Utf8(std::wstring(path));
}

void RemoveFile(const std::string& path) { DeleteFileW(Wide(path).c_str()); }

}  // namespace zv::plat
