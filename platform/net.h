// The internet client calls of the daytime fetch (WinINet on Windows).
#pragma once

#include <cstdint>
#include <string>

namespace zv::plat {

using InetHandle = std::uintptr_t;  // 0: none

// Preconfigured access (the system's proxy settings), blocking calls.
InetHandle InternetOpenA(const std::string& agent);
// Always from the server, never from a cache.
InetHandle InternetOpenUrlA(InetHandle internet, const std::string& url);
// One read of up to `length` bytes into `buffer`; `*read` gets the count.
bool InternetReadFile(InetHandle url, char* buffer, std::uint32_t length, std::uint32_t* read);
bool InternetCloseHandle(InetHandle handle);

}  // namespace zv::plat
