#include "platform/win32/winsock_api.h"

namespace zv::winsock {

namespace {

template <typename Fn>
bool Find(HMODULE library, const char* name, Fn* fn) {
  *fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(library, name)));
  return *fn != nullptr;
}

}  // namespace

const Api* Load() {
  static const Api* const api = []() -> const Api* {
    // Never by the search path: from the system folder, or not at all.
    HMODULE ws = LoadLibraryExW(L"ws2_32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!ws) return nullptr;
    static Api a{};
    const bool all = Find(ws, "WSAStartup", &a.WSAStartup) &&
                     Find(ws, "WSACleanup", &a.WSACleanup) &&
                     Find(ws, "WSAGetLastError", &a.WSAGetLastError) &&
                     Find(ws, "WSAAsyncSelect", &a.WSAAsyncSelect) &&
                     Find(ws, "socket", &a.socket) && Find(ws, "bind", &a.bind) &&
                     Find(ws, "connect", &a.connect) && Find(ws, "getpeername", &a.getpeername) &&
                     Find(ws, "recv", &a.recv) && Find(ws, "recvfrom", &a.recvfrom) &&
                     Find(ws, "sendto", &a.sendto) && Find(ws, "closesocket", &a.closesocket) &&
                     Find(ws, "getaddrinfo", &a.getaddrinfo) &&
                     Find(ws, "freeaddrinfo", &a.freeaddrinfo);
    // A library without them all is left loaded but unused: nothing of it
    // is called, and a run fails as it would without Winsock.
    if (!all) return nullptr;
    const bool overlapped = Find(ws, "GetAddrInfoExW", &a.GetAddrInfoExW) &&
                            Find(ws, "GetAddrInfoExCancel", &a.GetAddrInfoExCancel) &&
                            Find(ws, "GetAddrInfoExOverlappedResult",
                                 &a.GetAddrInfoExOverlappedResult) &&
                            Find(ws, "FreeAddrInfoExW", &a.FreeAddrInfoExW);
    if (!overlapped) {
      a.GetAddrInfoExW = nullptr;
      a.GetAddrInfoExCancel = nullptr;
      a.GetAddrInfoExOverlappedResult = nullptr;
      a.FreeAddrInfoExW = nullptr;
    }
    return &a;
  }();
  return api;
}

}  // namespace zv::winsock
