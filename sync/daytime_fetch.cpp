// The daytime fetch over the internet client calls.
#include "sync/daytime_fetch.h"

#include <algorithm>
#include <cstdint>

#include "sync/daytime_reply.h"

namespace zv {

std::string DaytimeUrl(const std::string& host) { return "http://" + host + ":13/"; }

bool FetchHandles::OpenInternet() {
  internet = plat::InternetOpenA(kAgentName);
  return internet != 0;
}

bool FetchHandles::OpenUrl(const std::string& host) {
  url = plat::InternetOpenUrlA(internet, DaytimeUrl(host));
  return url != 0;
}

std::string FetchHandles::ReadReply() {
  std::string buffer(kReplyBufferLength, ' ');
  char bytes[kReplyBufferLength];
  std::uint32_t read = 0;
  // The answer is not examined: a failed read brings nothing and the blank
  // buffer fails the parse.
  plat::InternetReadFile(url, bytes, static_cast<std::uint32_t>(kReplyBufferLength), &read);
  std::copy_n(bytes, std::min<std::size_t>(read, kReplyBufferLength), buffer.begin());
  return buffer;
}

void FetchHandles::Close() {
  if (url != 0) plat::InternetCloseHandle(url);
  url = 0;
  if (internet != 0) plat::InternetCloseHandle(internet);
  internet = 0;
}

}  // namespace zv
