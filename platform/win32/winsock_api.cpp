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
    HMODULE ws = win32::LoadSystemLibrary(L"ws2_32.dll");
    if (!ws) return nullptr;
    static Api a{};
    const bool all = Find(ws, "WSAStartup", &a.WSAStartup) &&
                     Find(ws, "WSACleanup", &a.WSACleanup) &&
                     Find(ws, "WSAGetLastError", &a.WSAGetLastError) &&
                     Find(ws, "WSAAsyncSelect", &a.WSAAsyncSelect) &&
                     Find(ws, "socket", &a.socket) && Find(ws, "bind", &a.bind) &&
                     Find(ws, "connect", &a.connect) && Find(ws, "getpeername", &a.getpeername) &&
                     Find(ws, "select", &a.select) && Find(ws, "send", &a.send) &&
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
    if (!Find(ws, "WSAEventSelect", &a.WSAEventSelect) ||
        !Find(ws, "WSAEnumNetworkEvents", &a.WSAEnumNetworkEvents)) {
      a.WSAEventSelect = nullptr;
      a.WSAEnumNetworkEvents = nullptr;
    }
    return &a;
  }();
  return api;
}

int WSAStartup(WORD version, WSADATA* data) {
  const Api* a = Load();
  return a ? a->WSAStartup(version, data) : WSASYSNOTREADY;
}

int WSACleanup() {
  const Api* a = Load();
  return a ? a->WSACleanup() : SOCKET_ERROR;
}

int WSAGetLastError() {
  const Api* a = Load();
  return a ? a->WSAGetLastError() : WSANOTINITIALISED;
}

int WSAAsyncSelect(SOCKET s, HWND window, unsigned message, long events) {
  const Api* a = Load();
  return a ? a->WSAAsyncSelect(s, window, message, events) : SOCKET_ERROR;
}

int WSAEventSelect(SOCKET s, HANDLE event, long events) {
  const Api* a = Load();
  return a && a->WSAEventSelect ? a->WSAEventSelect(s, event, events) : SOCKET_ERROR;
}

int WSAEnumNetworkEvents(SOCKET s, HANDLE event, WSANETWORKEVENTS* found) {
  const Api* a = Load();
  return a && a->WSAEnumNetworkEvents ? a->WSAEnumNetworkEvents(s, event, found) : SOCKET_ERROR;
}

SOCKET socket(int family, int type, int protocol) {
  const Api* a = Load();
  return a ? a->socket(family, type, protocol) : INVALID_SOCKET;
}

int bind(SOCKET s, const sockaddr* address, int length) {
  const Api* a = Load();
  return a ? a->bind(s, address, length) : SOCKET_ERROR;
}

int connect(SOCKET s, const sockaddr* address, int length) {
  const Api* a = Load();
  return a ? a->connect(s, address, length) : SOCKET_ERROR;
}

int getpeername(SOCKET s, sockaddr* address, int* length) {
  const Api* a = Load();
  return a ? a->getpeername(s, address, length) : SOCKET_ERROR;
}

int select(int ignored, fd_set* readable, fd_set* writable, fd_set* failed, timeval* limit) {
  const Api* a = Load();
  return a ? a->select(ignored, readable, writable, failed, limit) : SOCKET_ERROR;
}

int send(SOCKET s, const char* buffer, int length, int flags) {
  const Api* a = Load();
  return a ? a->send(s, buffer, length, flags) : SOCKET_ERROR;
}

int recv(SOCKET s, char* buffer, int length, int flags) {
  const Api* a = Load();
  return a ? a->recv(s, buffer, length, flags) : SOCKET_ERROR;
}

int recvfrom(SOCKET s, char* buffer, int length, int flags, sockaddr* from, int* fromLength) {
  const Api* a = Load();
  return a ? a->recvfrom(s, buffer, length, flags, from, fromLength) : SOCKET_ERROR;
}

int sendto(SOCKET s, const char* buffer, int length, int flags, const sockaddr* to, int toLength) {
  const Api* a = Load();
  return a ? a->sendto(s, buffer, length, flags, to, toLength) : SOCKET_ERROR;
}

int closesocket(SOCKET s) {
  const Api* a = Load();
  return a ? a->closesocket(s) : SOCKET_ERROR;
}

int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** found) {
  const Api* a = Load();
  return a ? a->getaddrinfo(node, service, hints, found) : WSANOTINITIALISED;
}

void freeaddrinfo(addrinfo* found) {
  if (const Api* a = Load()) a->freeaddrinfo(found);
}

}  // namespace zv::winsock
