// The optional NTS module, loaded only when a run needs it and only from
// the program's own folder: the file opened so that nobody can write it
// while it is checked, its SHA-256 compared with the one built in, its
// folder protected as the program's must be, then loaded with the search
// limited to its own folder and System32.
#include <algorithm>
#include <cstring>
#include <vector>

#include "nts/nts_api.h"
#include "nts_module_hash.h"
#include "platform/nts.h"
#include "platform/process.h"
#include "platform/win32/live_wait.h"
#include "platform/win32/resolve.h"
#include "platform/win32/win32.h"
#include "platform/win32/winsock_api.h"
#include "settings/protected_path.h"

#include <wincrypt.h>

#ifndef LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR
#define LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR 0x00000100
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#endif

namespace zv::plat {

namespace {

constexpr DWORD kModuleMaxBytes = 8 << 20;

std::wstring ModulePath() { return win32::Wide(ProgramFolder() + "\\zavavizu-nts.dll"); }

// The file's SHA-256 against the built-in one, with the system's base
// provider: nothing new is linked in for it.
bool HashMatches(HANDLE file) {
  static const BYTE kExpected[32] = ZV_NTS_MODULE_SHA256;
  const DWORD size = GetFileSize(file, nullptr);
  if (size == INVALID_FILE_SIZE || size == 0 || size > kModuleMaxBytes) return false;
  // Pages of its own, given back at once: nothing of it stays in the heap.
  BYTE* data = static_cast<BYTE*>(VirtualAlloc(nullptr, size, MEM_COMMIT, PAGE_READWRITE));
  if (!data) return false;
  DWORD got = 0;
  HCRYPTPROV prov = 0;
  HCRYPTHASH hash = 0;
  BYTE actual[32];
  DWORD length = sizeof actual;
  const bool ok = ReadFile(file, data, size, &got, nullptr) && got == size &&
                  CryptAcquireContextW(&prov, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT) &&
                  CryptCreateHash(prov, CALG_SHA_256, 0, 0, &hash) &&
                  CryptHashData(hash, data, size, 0) &&
                  CryptGetHashParam(hash, HP_HASHVAL, actual, &length, 0) && length == 32;
  if (hash) CryptDestroyHash(hash);
  if (prov) CryptReleaseContext(prov, 0);
  VirtualFree(data, 0, MEM_RELEASE);
  return ok && std::memcmp(actual, kExpected, sizeof actual) == 0;
}

const ZvNtsApi* g_api = nullptr;  // the loaded module's calls

const ZvNtsApi* Module() {
  static bool tried = false;
  const ZvNtsApi*& api = g_api;
  if (tried) return api;
  tried = true;
  const std::wstring path = ModulePath();
  // Held open without write or delete sharing until it is loaded: the file
  // checked is the file loaded.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  HMODULE module = nullptr;
  if (HashMatches(file) && ProgramIsProtected(win32::Utf8(path)))
    module = LoadLibraryExW(path.c_str(), nullptr,
                            LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  CloseHandle(file);
  const auto get = reinterpret_cast<ZvNtsGetApiFn>(
      reinterpret_cast<void*>(module ? GetProcAddress(module, "ZvNtsGetApi") : nullptr));
  api = get ? get(ZV_NTS_API_VERSION) : nullptr;
  return api;
}

// What the module's calls hand back to us.
struct CallContext {
  KeepWaiting keep;
  const NtsAsk* ask;
};

int Wait(void* context, void* event, std::uint64_t deadline) {
  const win32::Waited w = win32::PumpUntil(static_cast<HANDLE>(event), deadline,
                                           static_cast<CallContext*>(context)->keep);
  return w == win32::Waited::Signalled ? ZV_NTS_SIGNALLED
         : w == win32::Waited::TimedOut ? ZV_NTS_TIMED_OUT
                                        : ZV_NTS_GAVE_UP;
}

int Resolve(void* context, const char* host, std::uint16_t port, int sockType,
            std::uint32_t timeoutMs, ZvNtsAddress* out, int max) {
  std::vector<win32::ResolvedAddress> found;
  const WaitEnd w = win32::ResolveHost(host, port, sockType, timeoutMs,
                                       static_cast<CallContext*>(context)->keep, &found);
  if (w == WaitEnd::GaveUp) return -1;
  int n = 0;
  for (; w == WaitEnd::Done && n < max && n < static_cast<int>(found.size()); ++n) {
    out[n].family = found[n].family;
    out[n].length = found[n].addrLen;
    std::memcpy(out[n].bytes, &found[n].addr, sizeof found[n].addr);
  }
  return n;
}

int Turn(void* context, const ZvNtsAddress* server) {
  const CallContext* c = static_cast<CallContext*>(context);
  if (!c->ask->takeTurn) return 0;
  sockaddr_storage address{};
  std::memcpy(&address, server->bytes,
              std::min<std::size_t>(sizeof address, sizeof server->bytes));
  return c->ask->takeTurn(win32::AddressText(address), c->keep) ? 0 : -1;
}

ZvNtsQueryIn QueryIn(const std::string& host, std::uint16_t kePort, std::uint32_t keTimeoutMs,
                     const NtsAsk& ask, CallContext* context) {
  return {host.c_str(), kePort, keTimeoutMs, ask.floor100ns, ask.clockTrusted, ask.freshKeys,
          {context, Wait, Resolve, Turn}};
}

}  // namespace

bool NtsModuleBeside() {
  const DWORD a = GetFileAttributesW(ModulePath().c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

NtsEnd AskNtsTime(const std::string& host, std::uint16_t kePort, std::uint32_t keTimeoutMs,
                  const NtsAsk& ask, KeepWaiting keepWaiting, NtsAnswer* answer) {
  const ZvNtsApi* api = Module();
  if (!api) return NtsEnd::NoModule;
  CallContext context = {keepWaiting, &ask};
  const ZvNtsQueryIn in = QueryIn(host, kePort, keTimeoutMs, ask, &context);
  ZvNtsQueryOut out;
  // The module's sockets and lookups need Winsock started: this process
  // starts it only for as long as a run talks to the network.
  WSADATA wsa{};
  if (winsock::WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return NtsEnd::NotFound;
  api->query(&in, &out);
  winsock::WSACleanup();
  answer->offset100ns = out.offset100ns;
  answer->delay100ns = out.delay100ns;
  answer->accuracyMs = out.accuracyMs;
  answer->relaxed = out.relaxed != 0;
  answer->why = out.why;
  answer->keyExchanges = out.keyExchanges;
  static const NtsEnd kEnds[] = {NtsEnd::Good,      NtsEnd::NotFound, NtsEnd::Unauthenticated,
                                 NtsEnd::Unhealthy, NtsEnd::KissDeny, NtsEnd::KissRate,
                                 NtsEnd::GaveUp};
  return out.end >= 0 && out.end <= ZV_NTS_Q_GAVE_UP ? kEnds[out.end] : NtsEnd::Unauthenticated;
}

void PrepareNtsKeyExchange(const std::string& host, std::uint16_t kePort, std::uint32_t keTimeoutMs,
                           const NtsAsk& ask) {
  const ZvNtsApi* api = Module();
  if (!api) return;
  // Nothing is called back: the module's key exchange runs on a thread of
  // its own, which holds Winsock itself for as long as it runs.
  CallContext context = {nullptr, &ask};
  const ZvNtsQueryIn in = QueryIn(host, kePort, keTimeoutMs, ask, &context);
  api->prepare(&in);
}

void CancelPreparedNts() {
  // Never loads the module: without it nothing was started.
  if (g_api) g_api->cancel();
}

}  // namespace zv::plat
