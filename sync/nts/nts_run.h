// The stages of a run that asks for authenticated time (NTS): its own
// built-in servers of three operators, the key exchange and the
// authenticated reply in the NTS module, the same lamps, stop tests and
// texts as the NTP run otherwise.
#pragma once

#include <cstdint>

namespace zv {

// The NTS servers, put in by the build; each of another operator.
inline constexpr int kNtsServerCount = 3;
inline constexpr const char* kNtsServers[kNtsServerCount] = {ZV_NTS_SERVER1, ZV_NTS_SERVER2,
                                                             ZV_NTS_SERVER3};

// Whether the clock was set from an authenticated answer in this process:
// only then do the certificates' notBefore and the PC clock count.
inline bool NtsClockTrusted = false;

// Runs the NTS stages against the NTS server `serverIndex` (the first for
// one outside the list) and ends the run.
void RunNtsStages(int serverIndex);

}  // namespace zv
