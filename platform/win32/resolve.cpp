// Name lookup with GetAddrInfoExW in overlapped mode where the system has it
// (and GetAddrInfoExCancel with it), otherwise getaddrinfo on a worker of its
// own. Either way the lookup's state is shared by the caller and the lookup
// and counted: whichever lets go last frees it, so a caller that gives up
// returns at once while the lookup may still run.
#include "platform/win32/resolve.h"

#include <process.h>

#include <cstdio>
#include <cstring>

#include "platform/win32/live_wait.h"
#include "platform/win32/winsock_api.h"

namespace zv::win32 {

namespace {

// One lookup's state. Two holders: the caller and the lookup itself (the
// system's completion, or our worker). Each Release()s once.
struct Lookup {
  LONG refs = 2;
  bool started = false;  // our own WSAStartup, so a late end outlives the session
  HANDLE done = nullptr;  // manual-reset; set when the lookup has ended
  std::wstring host, port;
  std::string host8, port8;
  int sockType = 0;
  // The overlapped way.
  OVERLAPPED ov{};
  HANDLE cancelHandle = nullptr;
  bool atOnce = false;  // answered by the call itself, not through the overlapped
  ADDRINFOEXW* foundEx = nullptr;
  // The worker's way.
  int error = 0;
  addrinfo* found = nullptr;

  ~Lookup() {
    // Only a lookup whose Winsock started has found anything.
    if (const winsock::Api* ws = started ? winsock::Load() : nullptr) {
      if (foundEx) ws->FreeAddrInfoExW(foundEx);
      if (found) ws->freeaddrinfo(found);
      ws->WSACleanup();
    }
    if (done) CloseHandle(done);
  }
};

void Release(Lookup* l) {
  if (InterlockedDecrement(&l->refs) == 0) delete l;
}

template <typename Info>
void Collect(const Info* ai, std::vector<ResolvedAddress>* out) {
  // mingw-w64 declares ADDRINFOEXW's ai_next with a misspelt struct tag, so
  // the link is cast back to the type it is.
  for (; ai; ai = reinterpret_cast<const Info*>(ai->ai_next)) {
    if (!ai->ai_addr || ai->ai_addrlen > sizeof(sockaddr_storage)) continue;
    if (ai->ai_family != AF_INET && ai->ai_family != AF_INET6) continue;
    ResolvedAddress a;
    a.family = ai->ai_family;
    a.sockType = ai->ai_socktype;
    a.protocol = ai->ai_protocol;
    a.addrLen = static_cast<int>(ai->ai_addrlen);
    memcpy(&a.addr, ai->ai_addr, ai->ai_addrlen);
    out->push_back(a);
  }
}

unsigned __stdcall LookupWorker(void* arg) {
  Lookup* l = static_cast<Lookup*>(arg);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = l->sockType;
  hints.ai_protocol = l->sockType == SOCK_DGRAM ? IPPROTO_UDP : IPPROTO_TCP;
  l->error = winsock::getaddrinfo(l->host8.c_str(), l->port8.c_str(), &hints, &l->found);
  SetEvent(l->done);
  Release(l);
  return 0;
}

// Runs in the thread pool once a lookup that was given up has ended.
// The pool's wait object itself is left registered: the callback may run
// before RegisterWaitForSingleObject has even handed its handle back, and a
// once-only wait that has fired costs nothing more.
void CALLBACK LateEnd(void* arg, BOOLEAN) { Release(static_cast<Lookup*>(arg)); }

// Starts the lookup; false when the system turned the overlapped call down
// as such (the worker's way is left), with nothing started.
bool StartOverlapped(const winsock::Api& ws, Lookup* l) {
  ADDRINFOEXW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = l->sockType;
  hints.ai_protocol = l->sockType == SOCK_DGRAM ? IPPROTO_UDP : IPPROTO_TCP;
  l->ov.hEvent = l->done;
  const INT r = ws.GetAddrInfoExW(l->host.c_str(), l->port.c_str(), NS_DNS, nullptr, &hints,
                                  &l->foundEx, nullptr, &l->ov, nullptr, &l->cancelHandle);
  if (r == WSA_IO_PENDING) return true;
  if (r != 0 && r != WSAHOST_NOT_FOUND && r != WSANO_DATA && r != WSATRY_AGAIN) return false;
  // Answered at once (from a cache or the hosts file), or not found outright.
  l->atOnce = true;
  l->error = r;
  SetEvent(l->done);
  return true;
}

bool StartWorker(Lookup* l) {
  const uintptr_t t = _beginthreadex(nullptr, 0, LookupWorker, l, 0, nullptr);
  if (t == 0) {
    Release(l);
    return false;
  }
  CloseHandle(reinterpret_cast<HANDLE>(t));
  return true;
}

}  // namespace

plat::WaitEnd ResolveHost(const std::string& host, std::uint16_t port, int sockType,
                          std::uint32_t timeoutMs, plat::KeepWaiting keepWaiting,
                          std::vector<ResolvedAddress>* addresses) {
  addresses->clear();
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  Lookup* l = new Lookup;
  WSADATA data{};
  l->started = winsock::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  l->done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  l->sockType = sockType;
  l->host8 = host;
  l->port8 = std::to_string(port);
  l->host = Wide(host);
  l->port = Wide(l->port8);
  if (!l->started || !l->done) {
    l->refs = 1;
    Release(l);
    return plat::WaitEnd::Failed;
  }
  // Started, so the table is there.
  const winsock::Api& ws = *winsock::Load();
  const bool overlapped = ws.overlapped() && StartOverlapped(ws, l);
  if (!overlapped && !StartWorker(l)) {
    Release(l);  // the caller's; StartWorker gave back the lookup's
    return plat::WaitEnd::Failed;
  }

  const Waited w = PumpUntil(l->done, deadline, keepWaiting);
  if (w == Waited::Signalled) {
    if (overlapped) {
      const INT r = l->atOnce ? l->error : ws.GetAddrInfoExOverlappedResult(&l->ov);
      if (r == 0) Collect(l->foundEx, addresses);
      Release(l);  // the lookup's own reference: it has ended
    } else if (l->error == 0) {
      Collect(l->found, addresses);
    }
    Release(l);
    return addresses->empty() ? plat::WaitEnd::Failed : plat::WaitEnd::Done;
  }

  // Given up or out of time. The lookup keeps its reference until it ends.
  if (overlapped) {
    if (l->cancelHandle) ws.GetAddrInfoExCancel(&l->cancelHandle);
    // Whether the cancel took or not, the end comes through the event; the
    // thread pool lets go of the lookup's reference then.
    // Without a pool wait the state is left for the process's end: a small
    // leak rather than a wait, or a free under the lookup's feet.
    HANDLE lateWait = nullptr;
    RegisterWaitForSingleObject(&lateWait, l->done, LateEnd, l, INFINITE, WT_EXECUTEONLYONCE);
  }
  Release(l);
  return w == Waited::GaveUp ? plat::WaitEnd::GaveUp : plat::WaitEnd::Failed;
}

std::string AddressText(const sockaddr_storage& addr) {
  char text[80] = "";
  if (addr.ss_family == AF_INET) {
    const auto& a = reinterpret_cast<const sockaddr_in&>(addr);
    const auto* b = reinterpret_cast<const unsigned char*>(&a.sin_addr);
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  } else if (addr.ss_family == AF_INET6) {
    const auto& a = reinterpret_cast<const sockaddr_in6&>(addr);
    const auto* b = reinterpret_cast<const unsigned char*>(&a.sin6_addr);
    int n = 0;
    for (int i = 0; i < 16; i += 2)
      n += std::snprintf(text + n, sizeof text - n, i ? ":%x" : "%x", b[i] << 8 | b[i + 1]);
    if (a.sin6_scope_id != 0) std::snprintf(text + n, sizeof text - n, "%%%lu", a.sin6_scope_id);
  }
  return text;
}

plat::HostAddress ToHostAddress(const ResolvedAddress& a) {
  return {AddressText(a.addr), std::string(reinterpret_cast<const char*>(&a), sizeof a)};
}

bool FromHostAddress(const plat::HostAddress& a, ResolvedAddress* out) {
  if (a.raw.size() != sizeof *out) return false;
  std::memcpy(out, a.raw.data(), sizeof *out);
  return out->addrLen > 0 && out->addrLen <= static_cast<int>(sizeof out->addr);
}

}  // namespace zv::win32

namespace zv::plat {

WaitEnd LookUpHost(NetSession session, const std::string& host, std::uint16_t port,
                   std::uint32_t timeoutMs, KeepWaiting keepWaiting,
                   std::vector<HostAddress>* addresses) {
  addresses->clear();
  if (session == 0) return WaitEnd::Failed;
  std::vector<win32::ResolvedAddress> found;
  // The same addresses serve TCP and UDP; asking for one kind gives each once.
  const WaitEnd looked = win32::ResolveHost(host, port, SOCK_STREAM, timeoutMs, keepWaiting, &found);
  if (looked != WaitEnd::Done) return looked;
  for (const win32::ResolvedAddress& a : found) addresses->push_back(win32::ToHostAddress(a));
  return WaitEnd::Done;
}

}  // namespace zv::plat
