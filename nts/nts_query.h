// Authenticated NTP with one server: the key exchange when its cookies are
// gone, then the requests over UDP, each reply judged by the NTS check.
#pragma once

#include "nts/nts_api.h"

namespace zv::nts {

void Query(const ZvNtsQueryIn& in, ZvNtsQueryOut* out);
// Starts `in.host`'s key exchange when it will need one; Query takes it up.
void Prepare(const ZvNtsQueryIn& in);
// Cancels every key exchange started and not taken up.
void CancelPrepared();

}  // namespace zv::nts
