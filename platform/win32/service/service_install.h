// The setup's verbs: the service made (or brought up to date) and started,
// or stopped and removed. Each gives 0 or the Win32 error; both may be run
// again.
#pragma once

#include <string>

#include "platform/win32/win32.h"

namespace zv::win32::service {

DWORD Install();
DWORD Uninstall();

}  // namespace zv::win32::service
