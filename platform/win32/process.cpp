// The process: one instance per user, ending, starting other programs, the
// rights it runs with, and where the running program lives. Paths go through
// the wide calls, so a folder outside the ANSI code page keeps its name.
#include <vector>

#include "platform/process.h"
#include "platform/win32/win32.h"

#include <sddl.h>

namespace zv::plat {

using win32::Utf8;
using win32::Wide;

using win32::ModulePath;

namespace {
// The user's SID: the process token's user, as text and as the SID itself.
struct UserSid {
  BYTE buffer[SECURITY_MAX_SID_SIZE + sizeof(TOKEN_USER)] = {};
  PSID sid = nullptr;
  std::wstring text;
  UserSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    DWORD size = 0;
    if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size)) {
      sid = reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid;
      LPWSTR s = nullptr;
      if (ConvertSidToStringSidW(sid, &s)) {
        text = s;
        LocalFree(s);
      }
    }
    CloseHandle(token);
  }
};

// The program's private namespace, bounded by the user's SID and the medium
// integrity level: processes of another user, or of low integrity, can
// neither create nor open it, so they cannot hold a name inside it first.
// Open to this user and to administrators, so an unelevated and an
// elevated copy find the same one. Kept open for the process's life. Null
// where the system has no private namespaces (Wine).
HANDLE PrivateNamespace(const UserSid& user) {
  if (!user.sid || user.text.empty()) return nullptr;
  HANDLE boundary = CreateBoundaryDescriptorW(L"Zavavizu", 0);
  if (!boundary) return nullptr;
  HANDLE ns = nullptr;
  BYTE medium[SECURITY_MAX_SID_SIZE] = {};
  DWORD mediumSize = sizeof medium;
  using AddLabel = BOOL(WINAPI*)(HANDLE*, PSID);
  const auto addLabel = reinterpret_cast<AddLabel>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "AddIntegrityLabelToBoundaryDescriptor")));
  const bool bounded = AddSIDToBoundaryDescriptor(&boundary, user.sid) &&
                       CreateWellKnownSid(WinMediumLabelSid, nullptr, medium, &mediumSize) &&
                       (!addLabel || addLabel(&boundary, medium));
  PSECURITY_DESCRIPTOR sd = nullptr;
  const std::wstring sddl = L"D:P(A;;GA;;;" + user.text + L")(A;;GA;;;SY)(A;;GA;;;BA)";
  if (bounded && ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr)) {
    SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
    ns = CreatePrivateNamespaceW(&sa, boundary, L"Zavavizu");
    if (!ns && GetLastError() == ERROR_ALREADY_EXISTS) ns = OpenPrivateNamespaceW(boundary, L"Zavavizu");
    LocalFree(sd);
  }
  DeleteBoundaryDescriptor(boundary);
  return ns;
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
namespace {
bool g_instanceAsked = false, g_previous = false;
HANDLE g_instance = nullptr;  // held for the process's life: it is the running copy
}  // namespace

void ReleaseInstance() {
  if (g_instance) CloseHandle(g_instance);
  g_instance = nullptr;
  g_instanceAsked = false;
}

bool PreviousInstanceRunning() {
  bool& asked = g_instanceAsked;
  bool& previous = g_previous;
  if (asked) return previous;
  asked = true;
  const UserSid user;
  HANDLE& mutex = g_instance;
  if (PrivateNamespace(user)) {
    mutex = CreateMutexW(nullptr, FALSE, L"Zavavizu\\SingleInstance");
  } else {
    // Without private namespaces there is only the session's, where the
    // name is the user's SID, never the plain user name.
    mutex = CreateMutexW(nullptr, FALSE, (L"Local\\Zavavizu.Instance." + user.text).c_str());
  }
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
  // The application name is given, so CreateProcess searches nowhere. The
  // started program, and no other, may take the focus from us: it is made
  // waiting, granted that, and then let run.
  if (CreateProcessW(app.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &si,
                     &pi)) {
    AllowSetForegroundWindow(pi.dwProcessId);
    ResumeThread(pi.hThread);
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

bool HoldsClockRight() {
  LUID right{};
  if (!LookupPrivilegeValueW(nullptr, L"SeSystemtimePrivilege", &right)) return false;
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  DWORD size = 0;
  GetTokenInformation(token, TokenPrivileges, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  bool held = false;
  if (size != 0 && GetTokenInformation(token, TokenPrivileges, buffer.data(), size, &size)) {
    const auto* list = reinterpret_cast<const TOKEN_PRIVILEGES*>(buffer.data());
    // Present is enough: the clock call enables it. UAC's filtered token
    // and a standard user's lack it altogether.
    for (DWORD i = 0; i < list->PrivilegeCount; ++i)
      if (list->Privileges[i].Luid.LowPart == right.LowPart && list->Privileges[i].Luid.HighPart == right.HighPart)
        held = true;
  }
  CloseHandle(token);
  return held;
}

}  // namespace zv::plat
