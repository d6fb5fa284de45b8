// The clock service's program: the service manager's entry, its control
// handler, and the setup's verbs. ServiceMain says it is running at once,
// then works on its own thread (the dispatcher's stays free for the handler).
#include <cstring>
#include <string>

#include "platform/win32/service/service_install.h"
#include "platform/win32/service/service_loop.h"
#include "platform/win32/service/service_paths.h"
#include "platform/process.h"
#include "platform/win32/win32.h"

#include <sddl.h>
#include "settings/protected_path.h"

namespace zv::win32 {
bool g_quitSeen = false;
}  // namespace zv::win32

namespace zv::win32::service {

std::wstring ServiceSidText() {
  BYTE sid[SECURITY_MAX_SID_SIZE];
  DWORD sidSize = sizeof sid;
  wchar_t domain[64];
  DWORD domainSize = 64;
  SID_NAME_USE use;
  if (!LookupAccountNameW(nullptr, kServiceSidName, sid, &sidSize, domain, &domainSize, &use)) return L"";
  LPWSTR text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return L"";
  std::wstring out(text);
  LocalFree(text);
  return out;
}

namespace {

SERVICE_STATUS_HANDLE g_status = nullptr;
SERVICE_STATUS g_state{};

void Report(DWORD state, DWORD exitCode = NO_ERROR) {
  g_state.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  g_state.dwCurrentState = state;
  g_state.dwControlsAccepted =
      state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN | SERVICE_ACCEPT_POWEREVENT : 0;
  g_state.dwWin32ExitCode = exitCode;
  g_state.dwWaitHint = state == SERVICE_STOP_PENDING ? 10000 : 0;
  if (state == SERVICE_STOP_PENDING) ++g_state.dwCheckPoint;
  SetServiceStatus(g_status, &g_state);
}

// Tells the system's log why the service did not start.
void Tell(const wchar_t* text, DWORD error) {
  HANDLE log = RegisterEventSourceW(nullptr, kServiceName);
  if (!log) return;
  const std::wstring line = std::wstring(text) + L" (error " + std::to_wstring(error) + L")";
  const wchar_t* strings[] = {line.c_str()};
  ReportEventW(log, EVENTLOG_ERROR_TYPE, 0, 1, nullptr, 1, 0, strings, nullptr);
  DeregisterEventSource(log);
}

DWORD WINAPI Handler(DWORD control, DWORD type, void*, void*) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      Report(SERVICE_STOP_PENDING);
      RequestStop();
      return NO_ERROR;
    case SERVICE_CONTROL_POWEREVENT:
      if (type == PBT_APMRESUMEAUTOMATIC) RequestResume();
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

void Work() {
  DWORD error = NO_ERROR;
  if (!Run(error)) {
    Tell(L"The clock service could not create its pipe as the first of its name; another program holds it",
         error);
    Report(SERVICE_STOPPED, error == NO_ERROR ? ERROR_PIPE_BUSY : error);
    return;
  }
  Report(SERVICE_STOPPED);
}

void WINAPI ServiceMain(DWORD, LPWSTR*) {
  g_status = RegisterServiceCtrlHandlerExW(kServiceName, Handler, nullptr);
  if (!g_status) return;
  // Whoever can replace the program or its folder would get the clock right.
  if (!ProgramIsProtected(Utf8(ModulePath()))) {
    Tell(L"The clock service lies in a folder others can change; it does not run from there", ERROR_ACCESS_DENIED);
    Report(SERVICE_STOPPED, ERROR_ACCESS_DENIED);
    return;
  }
  Report(SERVICE_RUNNING);
  // The work stays on this thread, which the dispatcher made for the
  // service: the control handler runs on the dispatcher's own and only
  // hands requests over. A thread more would cost memory and add nothing.
  Work();
}

// Every DLL loaded by name comes from the system folder alone.
void LoadDllsFromTheSystemFolderOnly() {
  using SetDirectories = BOOL(WINAPI*)(DWORD);
  const auto set = reinterpret_cast<SetDirectories>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")));
  if (!set || !set(LOAD_LIBRARY_SEARCH_SYSTEM32)) SetDllDirectoryW(L"");
}

}  // namespace

}  // namespace zv::win32::service

namespace zv::plat {
// The folder the NTS module is loaded from: the service's own, which the
// service checked at its start.
std::string ProgramFolder() {
  const std::wstring path = win32::ModulePath();
  const auto slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::string() : win32::Utf8(path.substr(0, slash));
}
}  // namespace zv::plat

int main(int argc, char** argv) {
  using namespace zv::win32::service;
  LoadDllsFromTheSystemFolderOnly();
  if (argc == 2 && std::strcmp(argv[1], "--install") == 0) return static_cast<int>(Install());
  if (argc == 2 && std::strcmp(argv[1], "--uninstall") == 0) return static_cast<int>(Uninstall());
  if (argc != 1) return ERROR_INVALID_PARAMETER;
  wchar_t name[] = L"Zavavizu";
  const SERVICE_TABLE_ENTRYW table[] = {{name, ServiceMain}, {nullptr, nullptr}};
  if (!StartServiceCtrlDispatcherW(table)) return static_cast<int>(GetLastError());
  return 0;
}
