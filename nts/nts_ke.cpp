// The key exchange: a connect to each address in turn, TLS 1.3 with ALPN
// ntske/1 and SNI, the chain judged by the system, the request written and
// the response read to End of Message, the two keys from the exporter. The
// socket is non-blocking; whenever TLS wants to read or write, the program's
// wait runs (message loop live, Stop asked) until the socket's event or the
// deadline.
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
#include "sync/nts_ke_records.h"

namespace zv::nts {

namespace {

// The most any one address gets while others are left to try.
constexpr ULONGLONG kConnectShareMaxMs = 4000;

struct Socket {
  SOCKET s = INVALID_SOCKET;
  WSAEVENT event = WSA_INVALID_EVENT;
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

int Send(void* context, const unsigned char* bytes, size_t length) {
  const SOCKET s = static_cast<Socket*>(context)->s;
  const int n = send(s, reinterpret_cast<const char*>(bytes),
                     static_cast<int>(length > 0x10000 ? 0x10000 : length), 0);
  if (n >= 0) return n;
  return WSAGetLastError() == WSAEWOULDBLOCK ? MBEDTLS_ERR_SSL_WANT_WRITE
                                             : MBEDTLS_ERR_NET_SEND_FAILED;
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

// Runs `step` until it is neither want-read nor want-write, waiting on the
// socket in between. The step's result, or a ZV_NTS_ value on a wait's end
// (as a positive number above any TLS result: 1000 + the wait's end).
constexpr int kWaitEnded = 1000;
template <typename Step>
int Drive(const ZvNtsKeIn& in, Socket& sock, Step step) {
  for (;;) {
    const int r = step();
    if (r != MBEDTLS_ERR_SSL_WANT_READ && r != MBEDTLS_ERR_SSL_WANT_WRITE) return r;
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
  int r = Drive(in, sock, [&] { return mbedtls_ssl_handshake(&tls.ssl); });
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
  sock.Close();
  const int why = JudgeServerChain(chain, in.host, in);
  if (why != ZV_NTS_WHY_NONE) return Fail(out, ZV_NTS_KE_REFUSED, why);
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
}

}  // namespace zv::nts
