// The time key exchange over TLS 1.3 (RFC 8915 section 4) on a
// non-blocking socket, on a thread of its own.
#pragma once

#include <cstdint>
#include <string>

#include "nts/nts_api.h"

namespace zv::nts {

// The one lock around every call into the TLS library (which has none of
// its own), for the key exchanges' threads and the window's alike.
void LockCrypto();
void UnlockCrypto();

// One exchange with `in`'s addresses, its waits `in.wait`'s; takes the lock
// itself.
void KeyExchange(const ZvNtsKeIn& in, ZvNtsKeOut* out);

// A key exchange with `host` on `port` on a thread of its own, the lookup
// included, bounded by `deadline` (GetTickCount64); the certificate time
// rule's inputs as in ZvNtsKeIn; with `warmRoots` it first opens the
// system's ROOT store. Null when no thread could be made.
struct KeTask;
KeTask* StartKeyExchange(const std::string& host, std::uint16_t port, std::uint64_t deadline,
                         std::int64_t floor100ns, std::int64_t now100ns, bool clockTrusted,
                         bool warmRoots);
// An event set once the exchange has ended; its result is read only then.
void* KeTaskDone(const KeTask* t);
const ZvNtsKeOut& KeTaskResult(const KeTask* t);
// Lets go of the exchange: a running one is cancelled and its thread frees
// it when it ends, never waited for.
void ReleaseKeTask(KeTask* t);

}  // namespace zv::nts
