// The key exchange's certificate judged by the system's chain engine: the
// chain to the Windows ROOT store, the server-auth use, the host name, and
// our own time rule in place of the engine's date checks.
#pragma once

#include <string>
#include <vector>

#include "nts/nts_api.h"
#include "sync/nts/nts_cert_times.h"

namespace zv::nts {

// `chain`: the server's certificates as DER, the leaf first. One of the
// ZV_NTS_WHY_ values: ZV_NTS_WHY_NONE when the chain is good for `host`.
// `times`, when given, gets the times of every certificate the engine built
// the chain from, for a later look at them.
int JudgeServerChain(const std::vector<std::string>& chain, const std::string& host,
                     const ZvNtsKeIn& in, std::vector<CertValidity>* times = nullptr);

// Opens the system's ROOT store once, so that its first opening in the
// process (slow where the roots are read in then) is behind us before a
// chain is judged.
void WarmRootStore();

}  // namespace zv::nts
