// Winsock, loaded the first time a run needs it. The program does not import
// ws2_32: an idle program (and its start-up) carries neither the library nor
// what it pulls in. The library comes from the system folder alone, since
// the program runs elevated, and stays loaded for the process's life: a
// given-up lookup may still be under way inside it.
//
// The calls below carry Winsock's own names and arguments. When the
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
  decltype(&::select) select;
  decltype(&::recv) recv;
  decltype(&::recvfrom) recvfrom;
  decltype(&::sendto) sendto;
  decltype(&::send) send;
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
  // Socket events signalled on an event object, for a loop without a
  // window (the clock service): both, else both null.
  decltype(&::WSAEventSelect) WSAEventSelect;
  decltype(&::WSAEnumNetworkEvents) WSAEnumNetworkEvents;
};

// The table, the library loaded at the first call (from any thread); null
// when it cannot be loaded or lacks a function the program needs.
const Api* Load();

int WSAStartup(WORD version, WSADATA* data);
int WSACleanup();
int WSAGetLastError();
int WSAAsyncSelect(SOCKET s, HWND window, unsigned message, long events);
int WSAEventSelect(SOCKET s, HANDLE event, long events);
int WSAEnumNetworkEvents(SOCKET s, HANDLE event, WSANETWORKEVENTS* found);
SOCKET socket(int family, int type, int protocol);
int bind(SOCKET s, const sockaddr* address, int length);
int connect(SOCKET s, const sockaddr* address, int length);
int getpeername(SOCKET s, sockaddr* address, int* length);
int select(int ignored, fd_set* readable, fd_set* writable, fd_set* failed, timeval* limit);
int recv(SOCKET s, char* buffer, int length, int flags);
int recvfrom(SOCKET s, char* buffer, int length, int flags, sockaddr* from, int* fromLength);
int sendto(SOCKET s, const char* buffer, int length, int flags, const sockaddr* to, int toLength);
int send(SOCKET s, const char* buffer, int length, int flags);
int closesocket(SOCKET s);
int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** found);
void freeaddrinfo(addrinfo* found);

}  // namespace zv::winsock
