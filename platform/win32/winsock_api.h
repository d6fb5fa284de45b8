// Winsock, loaded the first time a run needs it. The program does not import
// ws2_32: an idle program (and its start-up) carries neither the library nor
// what it pulls in. The library comes from the system folder alone, since
// the program runs elevated, and stays loaded for the process's life: a
// given-up lookup may still be under way inside it.
//
// The wrappers below carry Winsock's own names and arguments. When the
// library or one of its functions is missing, each fails as Winsock fails
// (WSAStartup with WSASYSNOTREADY, the rest with SOCKET_ERROR, INVALID_SOCKET
// or WSANOTINITIALISED): the step that needed it fails, nothing is called
// through a null pointer.
#pragma once

#include "platform/win32/win32.h"

namespace zv::winsock {

// Every function the program calls, resolved together; all of them or none.
struct Api {
  decltype(&::WSAStartup) WSAStartup;
  decltype(&::WSACleanup) WSACleanup;
  decltype(&::WSAGetLastError) WSAGetLastError;
  decltype(&::WSAAsyncSelect) WSAAsyncSelect;
  decltype(&::socket) socket;
  decltype(&::bind) bind;
  decltype(&::connect) connect;
  decltype(&::getpeername) getpeername;
  decltype(&::recv) recv;
  decltype(&::recvfrom) recvfrom;
  decltype(&::sendto) sendto;
  decltype(&::closesocket) closesocket;
  decltype(&::getaddrinfo) getaddrinfo;
  decltype(&::freeaddrinfo) freeaddrinfo;
  // The overlapped lookup (Windows 8 and later): all four, else all null.
  // The headers for this program's oldest Windows declare only two of them.
  decltype(&::GetAddrInfoExW) GetAddrInfoExW;
  INT(WSAAPI* GetAddrInfoExCancel)(LPHANDLE);
  INT(WSAAPI* GetAddrInfoExOverlappedResult)(LPOVERLAPPED);
  decltype(&::FreeAddrInfoExW) FreeAddrInfoExW;
  bool overlapped() const { return GetAddrInfoExW != nullptr; }
};

// The table, the library loaded at the first call (from any thread); null
// when it cannot be loaded or lacks a function the program needs.
const Api* Load();

inline int WSAStartup(WORD version, WSADATA* data) {
  const Api* a = Load();
  return a ? a->WSAStartup(version, data) : WSASYSNOTREADY;
}
inline int WSACleanup() {
  const Api* a = Load();
  return a ? a->WSACleanup() : SOCKET_ERROR;
}
inline int WSAGetLastError() {
  const Api* a = Load();
  return a ? a->WSAGetLastError() : WSANOTINITIALISED;
}
inline int WSAAsyncSelect(SOCKET s, HWND window, unsigned message, long events) {
  const Api* a = Load();
  return a ? a->WSAAsyncSelect(s, window, message, events) : SOCKET_ERROR;
}
inline SOCKET socket(int family, int type, int protocol) {
  const Api* a = Load();
  return a ? a->socket(family, type, protocol) : INVALID_SOCKET;
}
inline int bind(SOCKET s, const sockaddr* address, int length) {
  const Api* a = Load();
  return a ? a->bind(s, address, length) : SOCKET_ERROR;
}
inline int connect(SOCKET s, const sockaddr* address, int length) {
  const Api* a = Load();
  return a ? a->connect(s, address, length) : SOCKET_ERROR;
}
inline int getpeername(SOCKET s, sockaddr* address, int* length) {
  const Api* a = Load();
  return a ? a->getpeername(s, address, length) : SOCKET_ERROR;
}
inline int recv(SOCKET s, char* buffer, int length, int flags) {
  const Api* a = Load();
  return a ? a->recv(s, buffer, length, flags) : SOCKET_ERROR;
}
inline int recvfrom(SOCKET s, char* buffer, int length, int flags, sockaddr* from,
                    int* fromLength) {
  const Api* a = Load();
  return a ? a->recvfrom(s, buffer, length, flags, from, fromLength) : SOCKET_ERROR;
}
inline int sendto(SOCKET s, const char* buffer, int length, int flags, const sockaddr* to,
                  int toLength) {
  const Api* a = Load();
  return a ? a->sendto(s, buffer, length, flags, to, toLength) : SOCKET_ERROR;
}
inline int closesocket(SOCKET s) {
  const Api* a = Load();
  return a ? a->closesocket(s) : SOCKET_ERROR;
}
inline int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                       addrinfo** found) {
  const Api* a = Load();
  return a ? a->getaddrinfo(node, service, hints, found) : WSANOTINITIALISED;
}
inline void freeaddrinfo(addrinfo* found) {
  if (const Api* a = Load()) a->freeaddrinfo(found);
}

}  // namespace zv::winsock
