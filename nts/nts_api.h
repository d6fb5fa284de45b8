/* The optional NTS module's calls, as the program sees them: plain C types
 * only, since the module and the program each have their own runtime and
 * heap. The module exports one function, ZvNtsGetApi. */
#ifndef ZV_NTS_API_H
#define ZV_NTS_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZV_NTS_API_VERSION 2
#define ZV_NTS_MAX_ADDRESSES 8
#define ZV_NTS_MAX_COOKIES 8
#define ZV_NTS_MAX_COOKIE 1024
#define ZV_NTS_MAX_CHAIN 16

/* How a wait of the module ended. */
enum { ZV_NTS_SIGNALLED = 0, ZV_NTS_TIMED_OUT = 1, ZV_NTS_GAVE_UP = 2 };

/* The program's wait: for the socket event `event` (a WSAEVENT) until the
 * tick `deadline` (GetTickCount64), with the message loop live and Stop
 * asked after every turn. One of the three values above. */
typedef int (*ZvNtsWait)(void *context, void *event, uint64_t deadline);

/* How a key exchange ended. */
enum {
  ZV_NTS_KE_DONE = 0,
  ZV_NTS_KE_UNREACHED = 1, /* no connection, or none within the time */
  ZV_NTS_KE_REFUSED = 2,   /* TLS, the certificate or the records refused */
  ZV_NTS_KE_GAVE_UP = 3    /* the wait was given up */
};

/* Why a key exchange was refused, for the trace and the tests. */
enum {
  ZV_NTS_WHY_NONE = 0,
  ZV_NTS_WHY_TLS = 1,         /* the handshake failed (a TLS 1.2 server among others) */
  ZV_NTS_WHY_ALPN = 2,        /* the server did not take ntske/1 */
  ZV_NTS_WHY_CHAIN = 3,       /* the chain does not reach a trusted root, or not for this use */
  ZV_NTS_WHY_NAME = 4,        /* the certificate is not for this host */
  ZV_NTS_WHY_CERT_TIME = 5,   /* a certificate's time rule failed */
  ZV_NTS_WHY_RECORDS = 6,     /* the records were unusable, or an Error or Warning came */
  ZV_NTS_WHY_PARTIAL = 7,     /* the server closed before End of Message */
  ZV_NTS_WHY_EXPORTER = 8,    /* no keys could be exported */
  ZV_NTS_WHY_TIMED_OUT = 9    /* the time ran out after the connect */
};

typedef struct ZvNtsAddress {
  int family;
  int length;
  unsigned char bytes[128]; /* a sockaddr_storage's worth */
} ZvNtsAddress;

/* The program's calls for the module. `context` is handed back to each. */
typedef struct ZvNtsCalls {
  void *context;
  ZvNtsWait wait;
  /* Looks `host` up for `port` and the socket type `sockType`, waiting at
   * most `timeoutMs` with the message loop live: the count of addresses put
   * in `out` (at most `max`), 0 when not found, -1 when the wait was given
   * up. */
  int (*resolve)(void *context, const char *host, uint16_t port, int sockType,
                 uint32_t timeoutMs, ZvNtsAddress *out, int max);
  /* Waits with the message loop live until `server` may be asked under the
   * program's spacing of queries by address (every protocol's), and notes
   * the request as going now: 0, or -1 when the wait was given up. */
  int (*turn)(void *context, const ZvNtsAddress *server);
} ZvNtsCalls;

/* The key exchange's own input and output, within the module. */
typedef struct ZvNtsKeIn {
  const char *host; /* for SNI and the name check */
  int addressCount;
  ZvNtsAddress addresses[ZV_NTS_MAX_ADDRESSES]; /* the KE port in each */
  uint64_t deadline;                            /* GetTickCount64 by which it must be done */
  /* The certificate time rule: every notAfter at or after `floor100ns`;
   * when `clockTrusted`, also notBefore <= `now100ns` <= notAfter. Times in
   * 100 ns since 1601 (FILETIME). */
  int64_t floor100ns;
  int64_t now100ns;
  int clockTrusted;
  ZvNtsWait wait;
  void *waitContext;
} ZvNtsKeIn;

typedef struct ZvNtsKeOut {
  int end;
  int why;
  int errorCode; /* the server's Error record, -1 for none */
  unsigned char c2s[32], s2c[32];
  int cookieCount;
  uint16_t cookieLength[ZV_NTS_MAX_COOKIES];
  unsigned char cookies[ZV_NTS_MAX_COOKIES][ZV_NTS_MAX_COOKIE];
  char server[256]; /* "" for the KE host itself */
  uint16_t port;
  /* The times of the chain the engine built, for a later look with the
   * clock trusted; none when it was longer than ZV_NTS_MAX_CHAIN. */
  int timeCount;
  int64_t notBefore100ns[ZV_NTS_MAX_CHAIN], notAfter100ns[ZV_NTS_MAX_CHAIN];
} ZvNtsKeOut;

/* How a query ended. */
enum {
  ZV_NTS_Q_GOOD = 0,
  ZV_NTS_Q_NOT_FOUND = 1,       /* a name not found, no connection, or silence */
  ZV_NTS_Q_UNAUTHENTICATED = 2, /* no key exchange succeeded, or no reply authenticated */
  ZV_NTS_Q_UNHEALTHY = 3,       /* authenticated, but the time is not to be used */
  ZV_NTS_Q_KISS_DENY = 4,       /* authenticated "DENY" or "RSTR" */
  ZV_NTS_Q_KISS_RATE = 5,       /* authenticated "RATE" */
  ZV_NTS_Q_GAVE_UP = 6
};

typedef struct ZvNtsQueryIn {
  const char *host; /* the key exchange's server */
  uint16_t kePort;
  uint32_t keTimeoutMs; /* the key exchange's bound, lookup and connect included */
  int64_t floor100ns;   /* the certificate time rule's floor */
  int clockTrusted;     /* the clock was set from an authenticated answer */
  int freshKeys;        /* forget this host's keys and cookies first */
  ZvNtsCalls calls;
} ZvNtsQueryIn;

typedef struct ZvNtsQueryOut {
  int end;
  int why;     /* the last key exchange's ZV_NTS_WHY_ value */
  int relaxed; /* the keys came from a key exchange judged without the PC clock */
  int keyExchanges;
  int64_t offset100ns; /* the server's clock less ours */
  int64_t delay100ns;
  int32_t accuracyMs;
} ZvNtsQueryOut;

typedef struct ZvNtsApi {
  int version;
  /* Asks `host` for the time over authenticated NTP: a key exchange when
   * the host has no usable cookies (or `freshKeys`), then up to three
   * requests, each at its turn (calls.turn), each reply taken until the
   * next request goes and the last one's as long. */
  void (*query)(const ZvNtsQueryIn *in, ZvNtsQueryOut *out);
  /* Starts `host`'s key exchange, when it will need one, without waiting:
   * a later query of that host takes it up. */
  void (*prepare)(const ZvNtsQueryIn *in);
  /* Cancels every started key exchange that no query took up. */
  void (*cancel)(void);
} ZvNtsApi;

typedef const ZvNtsApi *(*ZvNtsGetApiFn)(int version);

#ifdef __cplusplus
}
#endif

#endif
