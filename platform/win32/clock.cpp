// Reading the local clock and setting the system clock, with the right to
// set it switched on in our token when the token holds it.
#include <cstddef>

#include "platform/clock.h"
#include "platform/win32/trace.h"
#include "platform/win32/win32.h"

namespace zv::plat {

static_assert(sizeof(SystemTime) == sizeof(SYSTEMTIME), "same record");
static_assert(offsetof(SystemTime, wMilliseconds) == offsetof(SYSTEMTIME, wMilliseconds), "same record");

namespace {
// Administrators hold the privilege but have it disabled; ordinary users
// lack it, and then this changes nothing.
void EnableSystemTimePrivilege() {
  static bool tried = false;
  if (tried) return;
  tried = true;
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return;
  TOKEN_PRIVILEGES tp{};
  tp.PrivilegeCount = 1;
  tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (LookupPrivilegeValueA(nullptr, SE_SYSTEMTIME_NAME, &tp.Privileges[0].Luid))
    AdjustTokenPrivileges(token, FALSE, &tp, 0, nullptr, nullptr);
  CloseHandle(token);
}
}  // namespace

void GetLocalTime(SystemTime& out) { ::GetLocalTime(reinterpret_cast<SYSTEMTIME*>(&out)); }

void GetSystemTime(SystemTime& utc) { ::GetSystemTime(reinterpret_cast<SYSTEMTIME*>(&utc)); }

bool UtcToLocal(const SystemTime& utc, SystemTime& local) {
  // The current zone's rules for the date given, not for today.
  return SystemTimeToTzSpecificLocalTime(nullptr, reinterpret_cast<const SYSTEMTIME*>(&utc),
                                         reinterpret_cast<SYSTEMTIME*>(&local)) != FALSE;
}

void PrepareClockSet() { EnableSystemTimePrivilege(); }

SetClockResult SetSystemTime(const SystemTime& utc) {
  EnableSystemTimePrivilege();
  win32::TraceBeforeSet();
  win32::TraceSetRecord(&utc);
  const BOOL set = ::SetSystemTime(reinterpret_cast<const SYSTEMTIME*>(&utc));
  const DWORD error = set ? 0 : GetLastError();
  win32::TraceAfterSet();
  if (set) return SetClockResult::Ok;
  return error == ERROR_PRIVILEGE_NOT_HELD ? SetClockResult::NoPrivilege : SetClockResult::Refused;
}

int TwoDigitYearMax() {
  DWORD year = 0;
  if (!GetCalendarInfoA(LOCALE_USER_DEFAULT, CAL_GREGORIAN, CAL_ITWODIGITYEARMAX | CAL_RETURN_NUMBER, nullptr, 0,
                        &year))
    return 0;
  return static_cast<int>(year);
}

std::int64_t MonotonicMs() {
  LARGE_INTEGER f{}, now{};
  QueryPerformanceFrequency(&f);  // fixed at boot, and cheap to ask
  QueryPerformanceCounter(&now);
  const std::int64_t freq = f.QuadPart, c = now.QuadPart;
  // Split so that the product cannot overflow however long the machine is up.
  return c / freq * 1000 + c % freq * 1000 / freq;
}

}  // namespace zv::plat
