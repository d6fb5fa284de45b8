// Name lookup that a run can give up: bounded by a time-out, with the
// message loop live, and never waited for once it is given up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/net.h"
#include "platform/win32/win32.h"

namespace zv::win32 {

// One address of a host, ready for socket() and connect()/sendto().
struct ResolvedAddress {
  int family = AF_UNSPEC;
  int sockType = 0;
  int protocol = 0;
  sockaddr_storage addr{};
  int addrLen = 0;
};

// Resolves `host` for `port` and the socket type `sockType` (SOCK_STREAM or
// SOCK_DGRAM), in the order the system gives, waiting at most `timeoutMs`
// from the call with the message loop live and `keepWaiting` asked after
// every handler (it may be null). Done: `*addresses` holds one at least.
// Failed: not found, or the time-out passed. GaveUp: keepWaiting said no, or
// the quit was seen. On Failed and GaveUp the lookup is cancelled where the
// system can (GetAddrInfoExCancel, Windows 8 and later), otherwise left to
// end on its own: its buffers live until it does, and nothing waits for it.
plat::WaitEnd ResolveHost(const std::string& host, std::uint16_t port, int sockType,
                          std::uint32_t timeoutMs, plat::KeepWaiting keepWaiting,
                          std::vector<ResolvedAddress>* addresses);

// An address's numeric text: dotted for IPv4, eight hex groups for IPv6
// (with "%" and the scope for a scoped one); the port left out.
std::string AddressText(const sockaddr_storage& addr);
// The seam's form of an address and back; false when `a` is not one of ours.
plat::HostAddress ToHostAddress(const ResolvedAddress& a);
bool FromHostAddress(const plat::HostAddress& a, ResolvedAddress* out);

}  // namespace zv::win32
