// Authenticated NTP with one server: the key exchange when its cookies are
// gone, then the requests over UDP, each reply judged by the NTS check.
#pragma once

#include "nts/nts_api.h"

namespace zv::nts {

void Query(const ZvNtsQueryIn& in, ZvNtsQueryOut* out);

}  // namespace zv::nts
