// The reply-to-set trace: two counter readings and one appended line per run,
// nothing at all unless ZV_TRACE is set when the program starts.
#include "platform/win32/trace.h"

#include <charconv>
#include <cstring>

#include "platform/precise_clock.h"
#include "platform/win32/win32.h"

namespace zv::win32 {

namespace {
struct Trace {
  char path[MAX_PATH] = {};
  bool on = false;
  LARGE_INTEGER frequency{}, replyEnd{}, beforeSet{};
  bool haveError = false;
  long long setErrorUs = 0, setRecord100ns = 0, setAt100ns = 0;
  long long sentBefore100ns = 0, sentAfter100ns = 0, seen100ns = 0;
  Trace() {
    const DWORD n = GetEnvironmentVariableA("ZV_TRACE", path, sizeof path);
    on = n > 0 && n < sizeof path;
    if (on) QueryPerformanceFrequency(&frequency);
  }
};
Trace& Get() {
  static Trace trace;
  return trace;
}
}  // namespace

void TraceReplyEnd() {
  if (Get().on) QueryPerformanceCounter(&Get().replyEnd);
}

void TraceBeforeSet() {
  if (Get().on) QueryPerformanceCounter(&Get().beforeSet);
}

void TraceSetRecord(const void* utcSystemTime) {
  Trace& t = Get();
  if (!t.on) return;
  FILETIME record{};
  if (!SystemTimeToFileTime(static_cast<const SYSTEMTIME*>(utcSystemTime), &record)) return;
  const long long now = plat::PreciseUtcNow100ns();
  const long long set = static_cast<long long>(static_cast<unsigned long long>(record.dwHighDateTime) << 32 |
                                               record.dwLowDateTime);
  t.setErrorUs = (set - now) / 10;
  t.setRecord100ns = set;
  t.setAt100ns = now;
  t.haveError = true;
}

void TraceDatagramSent(long long before100ns, long long after100ns) {
  Trace& t = Get();
  if (!t.on) return;
  t.sentBefore100ns = before100ns;
  t.sentAfter100ns = after100ns;
}

void TraceDatagramSeen(long long stamp100ns) {
  if (Get().on) Get().seen100ns = stamp100ns;
}

void TraceAfterSet() {
  Trace& t = Get();
  if (!t.on) return;
  char line[256] = "";
  char* end = line;
  if (t.replyEnd.QuadPart != 0) {
    const long long us = (t.beforeSet.QuadPart - t.replyEnd.QuadPart) * 1000000 / t.frequency.QuadPart;
    t.replyEnd.QuadPart = 0;
    std::strcpy(end, "reply_to_set_us ");
    end = std::to_chars(end + std::strlen(end), line + sizeof line - 2, us).ptr;
    *end++ = '\n';
  }
  if (t.haveError) {
    t.haveError = false;
    std::strcpy(end, "set_error_us ");
    end = std::to_chars(end + std::strlen(end), line + sizeof line - 2, t.setErrorUs).ptr;
    *end++ = '\n';
    // The record and the clock as it was handed on, both in 100 ns since
    // 1601, for a bench that judges the set against a capture of the wire.
    std::strcpy(end, "set_record_100ns ");
    end = std::to_chars(end + std::strlen(end), line + sizeof line - 2, t.setRecord100ns).ptr;
    std::strcpy(end, " at ");
    end = std::to_chars(end + std::strlen(end), line + sizeof line - 2, t.setAt100ns).ptr;
    *end++ = '\n';
  }
  if (t.sentBefore100ns != 0 && t.seen100ns != 0) {
    std::strcpy(end, "ntp_stamps_100ns ");
    end = std::to_chars(end + std::strlen(end), line + sizeof line - 2, t.sentBefore100ns).ptr;
    *end++ = ' ';
    end = std::to_chars(end, line + sizeof line - 2, t.sentAfter100ns).ptr;
    *end++ = ' ';
    end = std::to_chars(end, line + sizeof line - 2, t.seen100ns).ptr;
    *end++ = '\n';
    t.sentBefore100ns = t.seen100ns = 0;
  }
  if (end == line) return;
  HANDLE f = CreateFileA(t.path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(f, line, static_cast<DWORD>(end - line), &written, nullptr);
  CloseHandle(f);
}

}  // namespace zv::win32
