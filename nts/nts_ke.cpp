// The key exchange: the lookup, a connect to each address in turn, TLS 1.3
// with ALPN ntske/1 and SNI, the chain judged by the system, the request
// written and the response read to End of Message, the two keys from the
// exporter. It runs on a thread of its own, so that neither the handshake's
// arithmetic nor the first chain check (crypt32 reading its roots) holds
// the window; the window's thread waits for it with the message loop live.
// The socket is non-blocking; whenever TLS wants to read or write, the
// thread waits for the socket's event, the deadline or its cancel event.
// The TLS library is built without locks of its own, so every call into it
// holds one lock, which the thread lets go of while it waits.
#include "nts/nts_ke.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <mbedtls/net_sockets.h>
// This header of the library has no C++ guard of its own.
extern "C" {
#include <mbedtls/psa_util.h>
}
#include <mbedtls/ssl.h>
#include <mbedtls/x509_crt.h>
#include <psa/crypto.h>

#include <cstring>
#include <string>
#include <vector>

#include "nts/nts_cert.h"
#include "sync/nts/nts_ke_records.h"

namespace zv::nts {

namespace {

CRITICAL_SECTION g_crypto;
INIT_ONCE g_cryptoOnce = INIT_ONCE_STATIC_INIT;

BOOL CALLBACK InitCrypto(PINIT_ONCE, PVOID, PVOID*) {
  InitializeCriticalSection(&g_crypto);
  return TRUE;
}

}  // namespace

void LockCrypto() {
  InitOnceExecuteOnce(&g_cryptoOnce, InitCrypto, nullptr, nullptr);
  EnterCriticalSection(&g_crypto);
}

void UnlockCrypto() { LeaveCriticalSection(&g_crypto); }

namespace {

// The most any one address gets while others are left to try.
constexpr ULONGLONG kConnectShareMaxMs = 4000;

struct Socket {
  SOCKET s = INVALID_SOCKET;
  WSAEVENT event = WSA_INVALID_EVENT;
  // What TLS wrote and the socket has not taken yet: a flight goes out in
  // one send, so no small record of it waits for the server's ACK.
  std::string out;
  ~Socket() { Close(); }
  void Close() {
    if (s != INVALID_SOCKET) closesocket(s);
    if (event != WSA_INVALID_EVENT) WSACloseEvent(event);
    s = INVALID_SOCKET;
    event = WSA_INVALID_EVENT;
  }
};

// Waits for the socket's event; the events are taken off it at once, so
// that anything arriving after the next read signals anew.
int WaitSocket(const ZvNtsKeIn& in, Socket& sock, ULONGLONG deadline) {
  const int w = in.wait(in.waitContext, sock.event, deadline);
  if (w == ZV_NTS_SIGNALLED) {
    WSANETWORKEVENTS events;
    WSAEnumNetworkEvents(sock.s, sock.event, &events);
  }
  return w;
}

// Connects to the addresses in turn, each given its share of the time left.
int Connect(const ZvNtsKeIn& in, Socket& sock) {
  for (int i = 0; i < in.addressCount && i < ZV_NTS_MAX_ADDRESSES; ++i) {
    const ULONGLONG now = GetTickCount64();
    if (now >= in.deadline) break;
    ULONGLONG share = (in.deadline - now) / static_cast<ULONGLONG>(in.addressCount - i);
    if (i + 1 < in.addressCount && share > kConnectShareMaxMs) share = kConnectShareMaxMs;
    const ULONGLONG until = now + share;
    const ZvNtsAddress& a = in.addresses[i];
    sock.s = socket(a.family, SOCK_STREAM, IPPROTO_TCP);
    sock.event = WSACreateEvent();
    WSANETWORKEVENTS events = {};
    // Each flight is one send already; Nagle would only hold its tail back
    // for the server's delayed ACK.
    const BOOL noDelay = TRUE;
    if (sock.s != INVALID_SOCKET)
      setsockopt(sock.s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay),
                 sizeof noDelay);
    if (sock.s == INVALID_SOCKET || sock.event == WSA_INVALID_EVENT ||
        WSAEventSelect(sock.s, sock.event, FD_CONNECT | FD_READ | FD_WRITE | FD_CLOSE) != 0 ||
        (connect(sock.s, reinterpret_cast<const sockaddr*>(a.bytes), a.length) != 0 &&
         WSAGetLastError() != WSAEWOULDBLOCK)) {
      sock.Close();
      continue;
    }
    for (;;) {
      const int w = in.wait(in.waitContext, sock.event, until);
      if (w == ZV_NTS_GAVE_UP) return ZV_NTS_KE_GAVE_UP;
      if (w == ZV_NTS_TIMED_OUT) break;
      if (WSAEnumNetworkEvents(sock.s, sock.event, &events) != 0) break;
      if (events.lNetworkEvents & FD_CONNECT) {
        if (events.iErrorCode[FD_CONNECT_BIT] == 0) return ZV_NTS_KE_DONE;
        break;
      }
    }
    sock.Close();
  }
  return ZV_NTS_KE_UNREACHED;
}

// TLS's writes are kept until the flight is complete (see Flush).
int Send(void* context, const unsigned char* bytes, size_t length) {
  Socket& sock = *static_cast<Socket*>(context);
  if (length > 0x10000) length = 0x10000;
  sock.out.append(reinterpret_cast<const char*>(bytes), length);
  return static_cast<int>(length);
}

int Receive(void* context, unsigned char* bytes, size_t length) {
  const SOCKET s = static_cast<Socket*>(context)->s;
  const int n = recv(s, reinterpret_cast<char*>(bytes),
                     static_cast<int>(length > 0x10000 ? 0x10000 : length), 0);
  if (n >= 0) return n;  // 0: the server closed the connection
  return WSAGetLastError() == WSAEWOULDBLOCK ? MBEDTLS_ERR_SSL_WANT_READ
                                             : MBEDTLS_ERR_NET_RECV_FAILED;
}

// The TLS objects of one exchange, released together.
struct Tls {
  mbedtls_ssl_config conf;
  mbedtls_ssl_context ssl;
  Tls() {
    mbedtls_ssl_config_init(&conf);
    mbedtls_ssl_init(&ssl);
  }
  ~Tls() {
    mbedtls_ssl_free(&ssl);
    mbedtls_ssl_config_free(&conf);
  }
  Tls(const Tls&) = delete;
  Tls& operator=(const Tls&) = delete;
};

const char* const kAlpn[] = {kNtsKeAlpn, nullptr};
const std::uint16_t kGroups[] = {MBEDTLS_SSL_IANA_TLS_GROUP_X25519,
                                 MBEDTLS_SSL_IANA_TLS_GROUP_SECP256R1,
                                 MBEDTLS_SSL_IANA_TLS_GROUP_NONE};

bool Setup(Tls& tls, const char* host, Socket& sock) {
  if (psa_crypto_init() != PSA_SUCCESS) return false;
  if (mbedtls_ssl_config_defaults(&tls.conf, MBEDTLS_SSL_IS_CLIENT, MBEDTLS_SSL_TRANSPORT_STREAM,
                                  MBEDTLS_SSL_PRESET_DEFAULT) != 0)
    return false;
  mbedtls_ssl_conf_min_tls_version(&tls.conf, MBEDTLS_SSL_VERSION_TLS1_3);
  mbedtls_ssl_conf_max_tls_version(&tls.conf, MBEDTLS_SSL_VERSION_TLS1_3);
  // The library checks the handshake's signatures; the chain is the
  // system's to judge once the handshake is done, before anything is sent.
  mbedtls_ssl_conf_authmode(&tls.conf, MBEDTLS_SSL_VERIFY_OPTIONAL);
  mbedtls_ssl_conf_rng(&tls.conf, mbedtls_psa_get_random, MBEDTLS_PSA_RANDOM_STATE);
  mbedtls_ssl_conf_groups(&tls.conf, kGroups);
  if (mbedtls_ssl_conf_alpn_protocols(&tls.conf, const_cast<const char**>(kAlpn)) != 0 ||
      mbedtls_ssl_setup(&tls.ssl, &tls.conf) != 0 || mbedtls_ssl_set_hostname(&tls.ssl, host) != 0)
    return false;
  mbedtls_ssl_set_bio(&tls.ssl, &sock, Send, Receive, nullptr);
  return true;
}

// A ZV_NTS_ value on a wait's end, as a positive number above any TLS
// result: 1000 + the wait's end.
constexpr int kWaitEnded = 1000;

// Sends what TLS wrote, waiting while the socket cannot take it: 0 when it
// is all out (`*waited` says whether a wait was needed), a TLS error or
// kWaitEnded + the wait's end otherwise.
int Flush(const ZvNtsKeIn& in, Socket& sock, bool* waited) {
  while (!sock.out.empty()) {
    const int n = send(sock.s, sock.out.data(), static_cast<int>(sock.out.size()), 0);
    if (n > 0) {
      sock.out.erase(0, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && WSAGetLastError() != WSAEWOULDBLOCK) return MBEDTLS_ERR_NET_SEND_FAILED;
    *waited = true;
    const int w = WaitSocket(in, sock, in.deadline);
    if (w != ZV_NTS_SIGNALLED) return kWaitEnded + w;
  }
  return 0;
}

// Runs `step` until it is neither want-read nor want-write, sending its
// writes whenever it would wait and waiting on the socket in between. With
// `flushAtEnd` false a finished step's writes stay for the next step to send
// with its own (the handshake's last flight with the request). The step's
// result, or kWaitEnded + the wait's end.
template <typename Step>
int Drive(const ZvNtsKeIn& in, Socket& sock, Step step, bool flushAtEnd = true) {
  for (;;) {
    const int r = step();
    const bool wants = r == MBEDTLS_ERR_SSL_WANT_READ || r == MBEDTLS_ERR_SSL_WANT_WRITE;
    if (!wants && r < 0) return r;
    bool waited = false;
    if (wants || flushAtEnd) {
      const int f = Flush(in, sock, &waited);
      if (f != 0) return f;
    }
    if (!wants) return r;
    // A wait for the socket's room took its events: the step looks again
    // before anything waits for a read.
    if (waited) continue;
    const int w = WaitSocket(in, sock, in.deadline);
    if (w != ZV_NTS_SIGNALLED) return kWaitEnded + w;
  }
}

void Fail(ZvNtsKeOut* out, int end, int why) {
  out->end = end;
  out->why = why;
}

// A wait's end as the exchange's.
void FailWait(ZvNtsKeOut* out, int r) {
  if (r == kWaitEnded + ZV_NTS_GAVE_UP) return Fail(out, ZV_NTS_KE_GAVE_UP, ZV_NTS_WHY_NONE);
  Fail(out, ZV_NTS_KE_REFUSED, ZV_NTS_WHY_TIMED_OUT);
}

std::vector<std::string> PeerChain(const mbedtls_ssl_context& ssl) {
  std::vector<std::string> chain;
  for (const mbedtls_x509_crt* c = mbedtls_ssl_get_peer_cert(&ssl); c && c->raw.len > 0; c = c->next)
    chain.emplace_back(reinterpret_cast<const char*>(c->raw.p), c->raw.len);
  return chain;
}

bool Export(mbedtls_ssl_context& ssl, bool s2c, unsigned char* key) {
  const std::string context = NtsExporterContext(s2c);
  return mbedtls_ssl_export_keying_material(
             &ssl, key, kNtsKeyBytes, kNtsExporterLabel, std::strlen(kNtsExporterLabel),
             reinterpret_cast<const unsigned char*>(context.data()), context.size(), 1) == 0;
}

void Exchange(const ZvNtsKeIn& in, Socket& sock, ZvNtsKeOut* out) {
  Tls tls;
  if (!Setup(tls, in.host, sock)) return Fail(out, ZV_NTS_KE_REFUSED, ZV_NTS_WHY_TLS);
  int r = Drive(in, sock, [&] { return mbedtls_ssl_handshake(&tls.ssl); }, false);
  if (r >= kWaitEnded) return FailWait(out, r);
  if (r != 0) return Fail(out, ZV_NTS_KE_REFUSED, ZV_NTS_WHY_TLS);
  const char* alpn = mbedtls_ssl_get_alpn_protocol(&tls.ssl);
  if (!alpn || std::strcmp(alpn, kNtsKeAlpn) != 0)
    return Fail(out, ZV_NTS_KE_REFUSED, ZV_NTS_WHY_ALPN);
  if (mbedtls_ssl_get_version_number(&tls.ssl) != MBEDTLS_SSL_VERSION_TLS1_3)
    return Fail(out, ZV_NTS_KE_REFUSED, ZV_NTS_WHY_TLS);

  // The request is the same for every client and tells nothing, so it goes
  // out at once: servers give a key exchange only a couple of seconds, and
  // the chain check can take longer on a busy PC. Nothing the server sent
  // is used before the chain has been judged.
  const std::string request = NtsKeRequest();
  for (std::size_t sent = 0; sent < request.size();) {
    r = Drive(in, sock, [&] {
      return mbedtls_ssl_write(&tls.ssl,
                               reinterpret_cast<const unsigned char*>(request.data()) + sent,
                               request.size() - sent);
    });
    if (r >= kWaitEnded) return FailWait(out, r);
    if (r <= 0) return Fail(out, ZV_NTS_KE_REFUSED, ZV_NTS_WHY_TLS);
    sent += static_cast<std::size_t>(r);
  }

  std::string response;
  KeResponse judged;
  for (;;) {
    unsigned char buffer[4096];
    r = Drive(in, sock, [&] { return mbedtls_ssl_read(&tls.ssl, buffer, sizeof buffer); });
    if (r >= kWaitEnded) return FailWait(out, r);
    if (r <= 0) return Fail(out, ZV_NTS_KE_REFUSED, ZV_NTS_WHY_PARTIAL);  // closed or failed
    response.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(r));
    judged = ReadKeResponse(response);
    if (judged.status != KeStatus::Partial) break;
  }
  out->errorCode = judged.errorCode;
  if (judged.status != KeStatus::Complete) return Fail(out, ZV_NTS_KE_REFUSED, ZV_NTS_WHY_RECORDS);
  if (!Export(tls.ssl, false, out->c2s) || !Export(tls.ssl, true, out->s2c))
    return Fail(out, ZV_NTS_KE_REFUSED, ZV_NTS_WHY_EXPORTER);
  const std::vector<std::string> chain = PeerChain(tls.ssl);
  // A parting close_notify, not waited on: all that is needed is in.
  mbedtls_ssl_close_notify(&tls.ssl);
  if (!sock.out.empty()) send(sock.s, sock.out.data(), static_cast<int>(sock.out.size()), 0);
  sock.Close();
  // The system's check needs no TLS: the lock is free for others meanwhile.
  UnlockCrypto();
  std::vector<CertValidity> times;
  const int why = JudgeServerChain(chain, in.host, in, &times);
  LockCrypto();
  if (why != ZV_NTS_WHY_NONE) return Fail(out, ZV_NTS_KE_REFUSED, why);
  // Kept for a later look with the clock trusted; a chain too long for the
  // record keeps none, and its keys then never outlive the relaxed check.
  out->timeCount = 0;
  if (times.size() <= ZV_NTS_MAX_CHAIN)
    for (const CertValidity& t : times) {
      out->notBefore100ns[out->timeCount] = t.notBefore100ns;
      out->notAfter100ns[out->timeCount] = t.notAfter100ns;
      ++out->timeCount;
    }
  for (const std::string& c : judged.cookies) {
    if (out->cookieCount >= ZV_NTS_MAX_COOKIES || c.size() > ZV_NTS_MAX_COOKIE) break;
    out->cookieLength[out->cookieCount] = static_cast<std::uint16_t>(c.size());
    std::memcpy(out->cookies[out->cookieCount], c.data(), c.size());
    ++out->cookieCount;
  }
  std::memcpy(out->server, judged.server.data(), judged.server.size());  // 255 at most
  out->server[judged.server.size()] = '\0';
  out->port = judged.port;
  Fail(out, ZV_NTS_KE_DONE, ZV_NTS_WHY_NONE);
}

}  // namespace

void KeyExchange(const ZvNtsKeIn& in, ZvNtsKeOut* out) {
  LockCrypto();
  std::memset(out, 0, sizeof *out);
  out->errorCode = -1;
  out->port = 123;
  Socket sock;
  const int connected = Connect(in, sock);
  if (connected != ZV_NTS_KE_DONE) return Fail(out, connected, ZV_NTS_WHY_NONE);
  Exchange(in, sock, out);
  if (out->end != ZV_NTS_KE_DONE) {
    std::memset(out->c2s, 0, sizeof out->c2s);
    std::memset(out->s2c, 0, sizeof out->s2c);
    out->cookieCount = 0;
  }
  UnlockCrypto();
}

struct KeTask {
  std::string host;
  std::string port;
  ZvNtsKeIn in{};
  ZvNtsKeOut out{};
  HANDLE done = nullptr;
  HANDLE cancel = nullptr;
  LONG refs = 2;  // the thread's and the caller's
  bool warm = false;
};

namespace {

// The thread's stack: the handshake needs some tens of KiB; the rest of
// what a thread would get by default is only reserved, never used.
constexpr SIZE_T kTaskStackBytes = 256 << 10;

void Unref(KeTask* t) {
  if (InterlockedDecrement(&t->refs) != 0) return;
  SecureZeroMemory(&t->out, sizeof t->out);
  CloseHandle(t->done);
  CloseHandle(t->cancel);
  delete t;
}

// The thread's wait: the socket's event, the deadline, or the cancel event
// (a given-up run); the lock is free meanwhile.
int TaskWait(void* context, void* event, std::uint64_t deadline) {
  KeTask* t = static_cast<KeTask*>(context);
  const ULONGLONG now = GetTickCount64();
  const DWORD ms = deadline <= now ? 0
                   : deadline - now > 0x7FFFFFFF ? 0x7FFFFFFF
                                                 : static_cast<DWORD>(deadline - now);
  HANDLE handles[2] = {t->cancel, static_cast<HANDLE>(event)};
  UnlockCrypto();
  const DWORD r = WaitForMultipleObjects(2, handles, FALSE, ms);
  LockCrypto();
  if (r == WAIT_OBJECT_0) return ZV_NTS_GAVE_UP;
  if (r == WAIT_OBJECT_0 + 1) return ZV_NTS_SIGNALLED;
  return ZV_NTS_TIMED_OUT;
}

DWORD WINAPI RunTask(void* context) {
  KeTask* t = static_cast<KeTask*>(context);
  // An exchange started ahead is not needed at once: it reads the roots in
  // for the chain checks to come while the other exchange is on the wire.
  if (t->warm) WarmRootStore();
  addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  if (getaddrinfo(t->host.c_str(), t->port.c_str(), &hints, &found) == 0) {
    for (const addrinfo* a = found; a && t->in.addressCount < ZV_NTS_MAX_ADDRESSES; a = a->ai_next) {
      if (a->ai_addrlen > sizeof t->in.addresses[0].bytes) continue;
      ZvNtsAddress& to = t->in.addresses[t->in.addressCount++];
      to.family = a->ai_family;
      to.length = static_cast<int>(a->ai_addrlen);
      std::memcpy(to.bytes, a->ai_addr, a->ai_addrlen);
    }
    freeaddrinfo(found);
  }
  if (WaitForSingleObject(t->cancel, 0) == WAIT_OBJECT_0) {
    t->out.end = ZV_NTS_KE_GAVE_UP;
  } else if (t->in.addressCount == 0) {
    t->out.end = ZV_NTS_KE_UNREACHED;
  } else {
    KeyExchange(t->in, &t->out);
  }
  WSACleanup();
  SetEvent(t->done);
  Unref(t);
  return 0;
}

}  // namespace

KeTask* StartKeyExchange(const std::string& host, std::uint16_t port, std::uint64_t deadline,
                         std::int64_t floor100ns, std::int64_t now100ns, bool clockTrusted,
                         bool warmRoots) {
  KeTask* t = new KeTask;
  t->warm = warmRoots;
  t->host = host;
  t->port = std::to_string(port);
  t->in.host = t->host.c_str();
  t->in.deadline = deadline;
  t->in.floor100ns = floor100ns;
  t->in.now100ns = now100ns;
  t->in.clockTrusted = clockTrusted ? 1 : 0;
  t->in.wait = TaskWait;
  t->in.waitContext = t;
  t->out.end = ZV_NTS_KE_UNREACHED;
  t->out.errorCode = -1;
  t->done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  t->cancel = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // The thread's own hold on Winsock, since the caller's may end first.
  WSADATA wsa;
  HANDLE thread = nullptr;
  if (t->done && t->cancel && WSAStartup(MAKEWORD(2, 2), &wsa) == 0) {
    thread = CreateThread(nullptr, kTaskStackBytes, RunTask, t, STACK_SIZE_PARAM_IS_A_RESERVATION,
                          nullptr);
    if (!thread) WSACleanup();
  }
  if (!thread) {
    if (t->done) CloseHandle(t->done);
    if (t->cancel) CloseHandle(t->cancel);
    delete t;
    return nullptr;
  }
  CloseHandle(thread);
  return t;
}

void* KeTaskDone(const KeTask* t) { return t->done; }

const ZvNtsKeOut& KeTaskResult(const KeTask* t) { return t->out; }

void ReleaseKeTask(KeTask* t) {
  if (!t) return;
  SetEvent(t->cancel);
  Unref(t);
}

}  // namespace zv::nts
