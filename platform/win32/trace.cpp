// The reply-to-set trace: two counter readings and one appended line per run,
// nothing at all unless ZV_TRACE is set when the program starts.
#include "platform/win32/trace.h"

#include <charconv>
#include <cstring>

#include "platform/win32/win32.h"

namespace zv::win32 {

namespace {
struct Trace {
  char path[MAX_PATH] = {};
  bool on = false;
  LARGE_INTEGER frequency{}, replyEnd{}, beforeSet{};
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

void TraceAfterSet() {
  Trace& t = Get();
  if (!t.on || t.replyEnd.QuadPart == 0) return;
  const long long us = (t.beforeSet.QuadPart - t.replyEnd.QuadPart) * 1000000 / t.frequency.QuadPart;
  t.replyEnd.QuadPart = 0;
  char line[48] = "reply_to_set_us ";
  char* end = std::to_chars(line + std::strlen(line), line + sizeof line - 2, us).ptr;
  *end++ = '\n';
  HANDLE f = CreateFileA(t.path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(f, line, static_cast<DWORD>(end - line), &written, nullptr);
  CloseHandle(f);
}

}  // namespace zv::win32
