// Asks an NTS server as a run does, through the program's own loader of the
// NTS module, and prints each answer: for the end-to-end cases of the key
// exchange and the authenticated replies, which need no window.
//   zv_nts_probe HOST[,HOST...] FLOOR100NS TRUSTED [QUERIES [FRESH]]
// Each query asks the next host of the list in turn. TRUSTED 2: the first
// query with the clock not trusted, the later ones with it trusted, as after
// a run's authenticated set.
// With --add-root FILE.der it adds that certificate to the local machine's
// ROOT store instead, as a test CA; with --add-user-root FILE.der to the
// current user's ROOT store, where any program of the user can add one.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/nts.h"
#include "platform/win32/win32.h"

#include <wincrypt.h>

namespace zv::win32 {
bool g_quitSeen = false;
}  // namespace zv::win32

namespace {
const char* const kEnds[] = {"good",      "no-module", "not-found", "unauthenticated",
                             "unhealthy", "deny",      "rate",      "gave-up"};
int AddRoot(const char* path, DWORD where) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return 3;
  std::vector<unsigned char> der(65536);
  der.resize(std::fread(der.data(), 1, der.size(), f));
  std::fclose(f);
  HCERTSTORE root = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                                  where, L"ROOT");
  if (!root) return 4;
  const BOOL ok = CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, der.data(),
                                                   static_cast<DWORD>(der.size()),
                                                   CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  CertCloseStore(root, 0);
  std::printf("root %s\n", ok ? "added" : "refused");
  return ok ? 0 : 5;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--add-root") == 0)
    return AddRoot(argv[2], CERT_SYSTEM_STORE_LOCAL_MACHINE);
  if (argc == 3 && std::strcmp(argv[1], "--add-user-root") == 0)
    return AddRoot(argv[2], CERT_SYSTEM_STORE_CURRENT_USER);
  if (argc < 4) return 2;
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return 2;
  zv::plat::NtsAsk ask;
  ask.floor100ns = std::strtoll(argv[2], nullptr, 10);
  const int trusted = std::atoi(argv[3]);
  ask.clockTrusted = trusted == 1;
  const int queries = argc > 4 ? std::atoi(argv[4]) : 1;
  ask.freshKeys = argc > 5 && std::atoi(argv[5]) != 0;
  std::printf("module %s\n", zv::plat::NtsModuleBeside() ? "beside" : "missing");
  std::vector<std::string> hosts;
  for (const char* p = argv[1];; ++p) {
    const char* comma = std::strchr(p, ',');
    hosts.emplace_back(p, comma ? comma - p : std::strlen(p));
    if (!comma) break;
    p = comma;
  }
  for (int i = 0; i < queries; ++i) {
    if (trusted == 2 && i > 0) ask.clockTrusted = true;
    zv::plat::NtsAnswer a;
    const ULONGLONG start = GetTickCount64();
    const zv::plat::NtsEnd end =
        zv::plat::AskNtsTime(hosts[i % hosts.size()], 4460, 10000, ask, nullptr, &a);
    std::printf(
        "query %d %s offset100ns=%lld delay100ns=%lld accuracy=%d relaxed=%d why=%d ke=%d ms=%llu\n",
        i, kEnds[static_cast<int>(end)], static_cast<long long>(a.offset100ns),
        static_cast<long long>(a.delay100ns), a.accuracyMs, a.relaxed ? 1 : 0, a.why,
        a.keyExchanges, static_cast<unsigned long long>(GetTickCount64() - start));
    std::fflush(stdout);
  }
  WSACleanup();
  return 0;
}
