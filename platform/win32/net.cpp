// The daytime fetch's internet calls, straight onto WinINet.
#include "platform/net.h"
#include "platform/win32/trace.h"
#include "platform/win32/win32.h"

namespace zv::plat {

namespace {
HINTERNET H(InetHandle h) { return reinterpret_cast<HINTERNET>(h); }
InetHandle Id(HINTERNET h) { return reinterpret_cast<InetHandle>(h); }
}  // namespace

InetHandle InternetOpenA(const std::string& agent) {
  return Id(::InternetOpenA(agent.c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
}

InetHandle InternetOpenUrlA(InetHandle internet, const std::string& url) {
  return Id(::InternetOpenUrlA(H(internet), url.c_str(), nullptr, 0, INTERNET_FLAG_RELOAD, 0));
}

bool InternetReadFile(InetHandle url, char* buffer, std::uint32_t length, std::uint32_t* read) {
  DWORD got = 0;
  const BOOL ok = ::InternetReadFile(H(url), buffer, length, &got);
  win32::TraceReplyEnd();
  if (read) *read = static_cast<std::uint32_t>(got);
  return ok != FALSE;
}

bool InternetCloseHandle(InetHandle handle) { return ::InternetCloseHandle(H(handle)) != FALSE; }

}  // namespace zv::plat
