// Fetches the time server's daytime reply through the internet client:
// open, open the URL, one read, close.
#pragma once

#include <string>

#include "platform/net.h"

namespace zv {

inline constexpr const char* kAgentName = "Zavavizu";

// "http://" + host + ":13/": the client connects to the daytime port and the
// server's line comes back as the body.
std::string DaytimeUrl(const std::string& host);

// The two handles of one fetch. Close() releases the URL handle first, then
// the internet handle; the destructor does the same for any still open.
struct FetchHandles {
  plat::InetHandle internet = 0;
  plat::InetHandle url = 0;

  FetchHandles() = default;
  FetchHandles(const FetchHandles&) = delete;
  FetchHandles& operator=(const FetchHandles&) = delete;
  ~FetchHandles() { Close(); }

  // Each false when the platform gave no handle.
  bool OpenInternet();
  bool OpenUrl(const std::string& host);
  // One read of at most 2048 bytes into a buffer of 2048 blanks; a failed
  // or empty read leaves it blank.
  std::string ReadReply();
  void Close();
};

}  // namespace zv
