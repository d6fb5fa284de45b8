// Authenticated time's platform call: the optional module that holds the
// TLS library, asked for one server's time. Its waits never block the
// message loop: while one lasts, the platform lets other handlers run as in
// a yield, and after each of them asks `keepWaiting` whether to go on.
#pragma once

#include <cstdint>
#include <string>

#include "platform/net.h"

namespace zv::plat {

// Whether the module lies beside the program: the menu offers NTS only then.
bool NtsModuleBeside();

enum class NtsEnd : std::uint8_t {
  Good,
  NoModule,         // missing, or it failed its checks and was not loaded
  NotFound,         // a name not found, no connection, or no reply at all
  Unauthenticated,  // no key exchange succeeded, or no reply authenticated
  Unhealthy,        // authenticated, but the time is not to be used
  KissDeny,         // authenticated "DENY" or "RSTR"
  KissRate,         // authenticated "RATE"
  GaveUp            // keepWaiting said no
};

struct NtsAsk {
  std::int64_t floor100ns = 0;  // every certificate's notAfter at or after this (FILETIME units)
  bool clockTrusted = false;    // the clock was set from an authenticated answer
  bool freshKeys = false;       // forget the host's keys and cookies first
  // Waits until the server at `address` (its numeric text) may be asked and
  // notes the request as going: the program's spacing of queries, shared by
  // every protocol. False when the wait was given up. None: no spacing.
  bool (*takeTurn)(const std::string& address, KeepWaiting keepWaiting) = nullptr;
};

struct NtsAnswer {
  std::int64_t offset100ns = 0;  // server clock less ours (positive: ours is slow)
  std::int64_t delay100ns = 0;
  std::int32_t accuracyMs = -1;
  bool relaxed = false;  // the keys came from a key exchange judged without the PC clock
  int why = 0;           // the last key exchange's reason for a refusal (nts/nts_api.h)
  int keyExchanges = 0;  // how many this ask ran
};

// Asks `host` (its key exchange on `kePort`, bounded by `keTimeoutMs`) for
// the time over authenticated NTP, loading the module first if need be.
NtsEnd AskNtsTime(const std::string& host, std::uint16_t kePort, std::uint32_t keTimeoutMs,
                  const NtsAsk& ask, KeepWaiting keepWaiting, NtsAnswer* answer);

// Starts `host`'s key exchange, when it will need one, without waiting for
// it, so that it runs alongside whatever the run does next; the next
// AskNtsTime of `host` takes it up.
void PrepareNtsKeyExchange(const std::string& host, std::uint16_t kePort, std::uint32_t keTimeoutMs,
                           const NtsAsk& ask);
// Cancels every key exchange started so and not taken up.
void CancelPreparedNts();

}  // namespace zv::plat
