#include "sync/nts/nts_cert_times.h"

namespace zv {

bool CertTimesOk(const std::vector<CertValidity>& chain, std::int64_t floor100ns,
                 std::int64_t now100ns, bool clockTrusted) {
  if (chain.empty()) return false;
  for (const CertValidity& c : chain) {
    if (c.notAfter100ns < floor100ns) return false;
    if (clockTrusted && (now100ns < c.notBefore100ns || now100ns > c.notAfter100ns)) return false;
  }
  return true;
}

}  // namespace zv
