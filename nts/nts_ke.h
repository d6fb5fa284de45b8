// The time key exchange over TLS 1.3 (RFC 8915 section 4) on a
// non-blocking socket, every wait the program's own.
#pragma once

#include "nts/nts_api.h"

namespace zv::nts {

void KeyExchange(const ZvNtsKeIn& in, ZvNtsKeOut* out);

}  // namespace zv::nts
