// The run's read path in the simulated world, for the fuzz targets: session,
// connect, read until the server is done, and every handle closed after.
#pragma once

#include <cstdint>
#include <string>

#include "platform/sim/sim.h"
#include "sync/daytime/daytime_fetch.h"

namespace zv::fuzz {

// Fetches from `host` as a run does into `*buffer`, with the reply's arrival
// time in `*arrived`. Null when every step worked; else what went wrong.
inline const char* FetchAsARunDoes(const std::string& host, std::string* buffer,
                                   std::int64_t* arrived) {
  {
    FetchHandles h;
    if (!h.OpenSession()) return "no session";
    if (h.Connect(host) != plat::WaitEnd::Done) return "no connection";
    if (!h.ReadReply(*buffer)) return "read given up";
    *arrived = h.replyArrivedMs;
  }
  return sim::OpenNetHandles() == 0 ? nullptr : "a handle left open";
}

}  // namespace zv::fuzz
