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

std::int64_t SteadyUs() {
  static const std::int64_t rate = [] {
    LARGE_INTEGER f{};
    QueryPerformanceFrequency(&f);
    return f.QuadPart > 0 ? static_cast<std::int64_t>(f.QuadPart) : 1;
  }();
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  // Whole seconds and the rest apart, so that a day's count at any rate fits.
  const std::int64_t c = now.QuadPart;
  return c / rate * 1000000 + c % rate * 1000000 / rate;
}

// On the performance counter, which the precise clock runs on where there
// is one, and which a clock set by someone else cannot move.
void PausePrecise(std::int64_t span100ns) {
  if (span100ns <= 0) return;
  if (span100ns > kLongestPrecisePause100ns) span100ns = kLongestPrecisePause100ns;
  LARGE_INTEGER f{}, start{}, now{};
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&start);
  // A millisecond's count at any counter rate fits: span <= 10^4, rate < 10^11.
  const std::int64_t ticks = (span100ns * f.QuadPart + 9999999) / 10000000;
  do {
    YieldProcessor();
    QueryPerformanceCounter(&now);
  } while (now.QuadPart - start.QuadPart < ticks);
}

}  // namespace zv::plat
