// Installing the clock service: own process, LocalService, automatic start,
// restarted on failure, its privileges cut to the clock's and the path
// check's, a SID of its own, and its key that only it, SYSTEM and
// Administrators may use.
#include "platform/win32/service/service_install.h"

#include "platform/win32/service/service_paths.h"

#include <sddl.h>
#include "settings/protected_path.h"

namespace zv::win32::service {

namespace {

struct Sc {
  SC_HANDLE h = nullptr;
  ~Sc() {
    if (h) CloseServiceHandle(h);
  }
};
struct Key {
  HKEY h = nullptr;
  ~Key() {
    if (h) RegCloseKey(h);
  }
};

bool UnknownToWine() { return GetLastError() == ERROR_INVALID_LEVEL && UnderWine(); }

DWORD Configure(SC_HANDLE svc) {
  wchar_t description[] = L"Sets the PC clock from the time servers; the tray asks it for runs.";
  SERVICE_DESCRIPTIONW d{description};
  if (!ChangeServiceConfig2W(svc, SERVICE_CONFIG_DESCRIPTION, &d)) return GetLastError();
  // Restarted after a failure: a minute after each of the first three, and
  // the count starts again after a day without one.
  SC_ACTION actions[] = {{SC_ACTION_RESTART, 60000}, {SC_ACTION_RESTART, 60000}, {SC_ACTION_RESTART, 60000}};
  SERVICE_FAILURE_ACTIONSW f{};
  f.dwResetPeriod = 86400;
  f.cActions = 3;
  f.lpsaActions = actions;
  if (!ChangeServiceConfig2W(svc, SERVICE_CONFIG_FAILURE_ACTIONS, &f)) return GetLastError();
  // The privileges cut down and the SID of its own. Wine knows neither
  // setting (it has no rights to cut); Windows since Vista has both.
  wchar_t privileges[] = L"SeSystemtimePrivilege\0SeChangeNotifyPrivilege\0";
  SERVICE_REQUIRED_PRIVILEGES_INFOW p{privileges};
  if (!ChangeServiceConfig2W(svc, SERVICE_CONFIG_REQUIRED_PRIVILEGES_INFO, &p) && !UnknownToWine())
    return GetLastError();
  SERVICE_SID_INFO sid{SERVICE_SID_TYPE_UNRESTRICTED};
  if (!ChangeServiceConfig2W(svc, SERVICE_CONFIG_SERVICE_SID_INFO, &sid) && !UnknownToWine())
    return GetLastError();
  return NO_ERROR;
}

// SYSTEM and Administrators full; the service reads, sets values and adds
// sections (which inherit these rights), and can neither delete nor change
// who may. Nobody else, not even to read.
DWORD SecureKey(HKEY key, const std::wstring& self) {
  const std::wstring sddl = L"D:P(A;OICI;KA;;;SY)(A;OICI;KA;;;BA)" +
                            (self.empty() ? std::wstring() : L"(A;OICI;0x0002001F;;;" + self + L")");
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr))
    return GetLastError();
  const LONG r = RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, sd);
  LocalFree(sd);
  return static_cast<DWORD>(r);
}

DWORD MakeKey() {
  const std::wstring self = ServiceSidText();
  // Without the service's own SID its key could grant it nothing; Wine has
  // no such names (and no rights to grant).
  if (self.empty() && !UnderWine()) return ERROR_NONE_MAPPED;
  Key root;
  LONG r = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kServiceKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_ALL_ACCESS | kView, nullptr, &root.h, nullptr);
  if (r != ERROR_SUCCESS) return static_cast<DWORD>(r);
  if (const DWORD e = SecureKey(root.h, self)) return e;
  for (const wchar_t* section : kSections) {
    Key k;
    r = RegCreateKeyExW(root.h, section, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS | kView, nullptr,
                        &k.h, nullptr);
    if (r != ERROR_SUCCESS) return static_cast<DWORD>(r);
    if (const DWORD e = SecureKey(k.h, self)) return e;
  }
  return NO_ERROR;
}

bool WaitFor(SC_HANDLE svc, DWORD state, DWORD ms) {
  const ULONGLONG end = GetTickCount64() + ms;
  SERVICE_STATUS s{};
  while (QueryServiceStatus(svc, &s) && s.dwCurrentState != state) {
    if (GetTickCount64() > end) return false;
    Sleep(100);
  }
  return s.dwCurrentState == state;
}

}  // namespace

DWORD Install() {
  const std::wstring exe = ModulePath();
  if (exe.empty()) return GetLastError();
  // The service would run what lies here with the clock right.
  if (!ProgramIsProtected(Utf8(exe))) return ERROR_ACCESS_DENIED;
  Sc scm;
  scm.h = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE);
  if (!scm.h) return GetLastError();
  const std::wstring command = L"\"" + exe + L"\"";
  Sc svc;
  svc.h = CreateServiceW(scm.h, kServiceName, kDisplayName, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                         SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, command.c_str(), nullptr, nullptr, nullptr,
                         kServiceAccount, L"");
  if (!svc.h) {
    const DWORD e = GetLastError();
    if (e != ERROR_SERVICE_EXISTS) return e;
    svc.h = OpenServiceW(scm.h, kServiceName, SERVICE_ALL_ACCESS);
    if (!svc.h) return GetLastError();
    // An earlier install: brought to what this one makes.
    if (!ChangeServiceConfigW(svc.h, SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                              command.c_str(), nullptr, nullptr, nullptr, kServiceAccount, L"", kDisplayName))
      return GetLastError();
  }
  if (const DWORD e = Configure(svc.h)) return e;
  if (const DWORD e = MakeKey()) return e;
  if (!StartServiceW(svc.h, 0, nullptr)) {
    const DWORD e = GetLastError();
    if (e != ERROR_SERVICE_ALREADY_RUNNING) return e;
  }
  return NO_ERROR;
}

DWORD Uninstall() {
  Sc scm;
  scm.h = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (!scm.h) return GetLastError();
  Sc svc;
  svc.h = OpenServiceW(scm.h, kServiceName, SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE);
  if (svc.h) {
    SERVICE_STATUS s{};
    if (ControlService(svc.h, SERVICE_CONTROL_STOP, &s) || GetLastError() == ERROR_SERVICE_NOT_ACTIVE)
      WaitFor(svc.h, SERVICE_STOPPED, 15000);
    if (!DeleteService(svc.h) && GetLastError() != ERROR_SERVICE_MARKED_FOR_DELETE) return GetLastError();
  } else if (GetLastError() != ERROR_SERVICE_DOES_NOT_EXIST) {
    return GetLastError();
  }
  // The key with its sections and values.
  Key root;
  const LONG o = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kServiceKey, 0, KEY_ALL_ACCESS | kView, &root.h);
  if (o == ERROR_FILE_NOT_FOUND) return NO_ERROR;
  if (o != ERROR_SUCCESS) return static_cast<DWORD>(o);
  const LONG t = RegDeleteTreeW(root.h, nullptr);
  if (t != ERROR_SUCCESS) return static_cast<DWORD>(t);
  const LONG r = RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kServiceKey, kView, 0);
  return r == ERROR_SUCCESS || r == ERROR_FILE_NOT_FOUND ? NO_ERROR : static_cast<DWORD>(r);
}

}  // namespace zv::win32::service
