// CertGetCertificateChain, on an engine of the machine's roots alone, with
// the server's other certificates as extra store, then the SSL policy with
// the host name. The engine's own date checks are set aside: the PC clock
// may be years off, and the time rule of sync/nts/nts_cert_times.h decides
// instead.
#include "nts/nts_cert.h"

#include <windows.h>
#include <wincrypt.h>

#include "sync/nts/nts_cert_times.h"

#ifndef SECURITY_FLAG_IGNORE_CERT_DATE_INVALID
#define SECURITY_FLAG_IGNORE_CERT_DATE_INVALID 0x00002000
#endif

namespace zv::nts {

namespace {
constexpr DWORD kTimeBits =
    CERT_TRUST_IS_NOT_TIME_VALID | CERT_TRUST_IS_NOT_TIME_NESTED | CERT_TRUST_CTL_IS_NOT_TIME_VALID;

std::int64_t Ticks(const FILETIME& t) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(t.dwHighDateTime) << 32 |
                                   t.dwLowDateTime);
}

// The engine a chain is built with: its only roots are the machine's ROOT
// store, which only administrators change (never the user's own, which any
// program of the user can add to), and it fetches nothing over the network
// while it checks: what the machine holds decides. One engine per check, so
// a root an administrator adds counts from the next.
struct MachineRootsEngine {
  HCERTSTORE roots = nullptr;
  HCERTCHAINENGINE handle = nullptr;  // null: no engine, and no chain is built
  MachineRootsEngine() {
    roots = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                          CERT_SYSTEM_STORE_LOCAL_MACHINE | CERT_STORE_OPEN_EXISTING_FLAG |
                              CERT_STORE_READONLY_FLAG,
                          L"ROOT");
    if (!roots) return;
    CERT_CHAIN_ENGINE_CONFIG config = {};
    config.cbSize = sizeof config;  // with hExclusiveRoot
    config.hExclusiveRoot = roots;
    config.dwFlags = CERT_CHAIN_CACHE_ONLY_URL_RETRIEVAL;
    if (!CertCreateCertificateChainEngine(&config, &handle)) handle = nullptr;
  }
  ~MachineRootsEngine() {
    if (handle) CertFreeCertificateChainEngine(handle);
    if (roots) CertCloseStore(roots, 0);
  }
  MachineRootsEngine(const MachineRootsEngine&) = delete;
  MachineRootsEngine& operator=(const MachineRootsEngine&) = delete;
};
// Per chain too: no URL is fetched, not even an issuer's (AIA).
constexpr DWORD kChainFlags = CERT_CHAIN_CACHE_ONLY_URL_RETRIEVAL | CERT_CHAIN_DISABLE_AIA;

std::wstring Wide(const std::string& s) {
  std::wstring w(s.size() + 1, L'\0');
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(),
                                    static_cast<int>(s.size()), &w[0], static_cast<int>(w.size()));
  w.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return w;
}
}  // namespace

int JudgeServerChain(const std::vector<std::string>& chain, const std::string& host,
                     const ZvNtsKeIn& in, std::vector<CertValidity>* kept) {
  if (chain.empty()) return ZV_NTS_WHY_CHAIN;
  HCERTSTORE extra = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr);
  if (!extra) return ZV_NTS_WHY_CHAIN;
  PCCERT_CONTEXT leaf = nullptr;
  for (std::size_t i = 0; i < chain.size(); ++i) {
    PCCERT_CONTEXT added = nullptr;
    if (!CertAddEncodedCertificateToStore(extra, X509_ASN_ENCODING,
                                          reinterpret_cast<const BYTE*>(chain[i].data()),
                                          static_cast<DWORD>(chain[i].size()),
                                          CERT_STORE_ADD_USE_EXISTING, i == 0 ? &added : nullptr)) {
      if (leaf) CertFreeCertificateContext(leaf);
      CertCloseStore(extra, 0);
      return ZV_NTS_WHY_CHAIN;
    }
    if (i == 0) leaf = added;
  }

  char serverAuth[] = szOID_PKIX_KP_SERVER_AUTH;
  LPSTR usages[] = {serverAuth};
  CERT_CHAIN_PARA para = {};
  para.cbSize = sizeof para;
  para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  para.RequestedUsage.Usage.cUsageIdentifier = 1;
  para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
  PCCERT_CHAIN_CONTEXT context = nullptr;
  int why = ZV_NTS_WHY_CHAIN;
  const MachineRootsEngine engine;
  if (engine.handle &&
      CertGetCertificateChain(engine.handle, leaf, nullptr, extra, &para, kChainFlags, nullptr, &context) &&
      context->cChain > 0) {
    // The policy alone is not enough: Wine's SSL policy passes a partial
    // chain, which the trust status tells.
    const DWORD errors = context->TrustStatus.dwErrorStatus & ~kTimeBits;
    if (errors == CERT_TRUST_NO_ERROR) {
      std::wstring name = Wide(host);
      SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl = {};
      ssl.cbSize = sizeof ssl;
      ssl.dwAuthType = AUTHTYPE_SERVER;
      ssl.fdwChecks = SECURITY_FLAG_IGNORE_CERT_DATE_INVALID;
      ssl.pwszServerName = &name[0];
      CERT_CHAIN_POLICY_PARA policy = {};
      policy.cbSize = sizeof policy;
      policy.dwFlags = CERT_CHAIN_POLICY_IGNORE_ALL_NOT_TIME_VALID_FLAGS;
      policy.pvExtraPolicyPara = &ssl;
      CERT_CHAIN_POLICY_STATUS status = {};
      status.cbSize = sizeof status;
      if (!name.empty() &&
          CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, context, &policy, &status)) {
        if (status.dwError == 0) {
          why = ZV_NTS_WHY_NONE;
        } else if (status.dwError == static_cast<DWORD>(CERT_E_CN_NO_MATCH)) {
          why = ZV_NTS_WHY_NAME;
        }
      }
    }
    if (why == ZV_NTS_WHY_NONE) {
      // Every certificate the engine built the chain from, the root too.
      std::vector<CertValidity> times;
      const CERT_SIMPLE_CHAIN* simple = context->rgpChain[0];
      for (DWORD i = 0; i < simple->cElement; ++i) {
        const CERT_INFO* info = simple->rgpElement[i]->pCertContext->pCertInfo;
        times.push_back({Ticks(info->NotBefore), Ticks(info->NotAfter)});
      }
      if (!CertTimesOk(times, in.floor100ns, in.now100ns, in.clockTrusted != 0))
        why = ZV_NTS_WHY_CERT_TIME;
      else if (kept)
        *kept = times;
    }
  }
  if (context) CertFreeCertificateChain(context);
  if (leaf) CertFreeCertificateContext(leaf);
  CertCloseStore(extra, 0);
  return why;
}

void WarmRootStore() {
  HCERTSTORE root = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                                  CERT_SYSTEM_STORE_LOCAL_MACHINE | CERT_STORE_READONLY_FLAG, L"ROOT");
  if (root) CertCloseStore(root, 0);
}

}  // namespace zv::nts
