// The precise system time where Windows has it (8 and later), looked up at
// run time so that the program still starts on older systems.
#include "platform/precise_clock.h"

#include "platform/win32/win32.h"

namespace zv::plat {

namespace {
using ReadFileTime = VOID(WINAPI*)(LPFILETIME);

ReadFileTime Reader() {
  static const ReadFileTime reader = [] {
    const HMODULE kernel = GetModuleHandleA("kernel32.dll");
    FARPROC precise = kernel ? GetProcAddress(kernel, "GetSystemTimePreciseAsFileTime") : nullptr;
    return precise ? reinterpret_cast<ReadFileTime>(reinterpret_cast<void*>(precise))
                   : &GetSystemTimeAsFileTime;
  }();
  return reader;
}
}  // namespace

std::int64_t PreciseUtcNow100ns() {
  FILETIME ft{};
  Reader()(&ft);
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(ft.dwHighDateTime) << 32 |
                                   ft.dwLowDateTime);
}

}  // namespace zv::plat
