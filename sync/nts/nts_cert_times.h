// The time rule for the key exchange's certificates, made for PCs whose
// clock may be years off: the library's own date checks are left out, and
// this is what decides instead. Times are 100 ns counts since 1601 (FILETIME).
#pragma once

#include <cstdint>
#include <vector>

namespace zv {

struct CertValidity {
  std::int64_t notBefore100ns;
  std::int64_t notAfter100ns;
};

// Every certificate's notAfter must be at or after `floor100ns` (the build
// day or the last authenticated time, whichever is later): an attacker
// cannot move that back. notBefore and the PC clock `now100ns` count only
// once the clock has been set from an authenticated answer
// (`clockTrusted`): then each certificate must be valid at `now100ns`.
bool CertTimesOk(const std::vector<CertValidity>& chain, std::int64_t floor100ns,
                 std::int64_t now100ns, bool clockTrusted);

}  // namespace zv
