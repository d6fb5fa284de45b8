// Waiting on the window's thread with the message loop live, as a yield runs
// it, so that the window and the tray answer meanwhile; and sockets whose
// events come to the window, handled there from whatever loop is running.
#pragma once

#include "platform/net.h"
#include "platform/win32/win32.h"

namespace zv::win32 {

enum class Waited { Signalled, TimedOut, GaveUp };

// Waits for `h` until `deadline` (GetTickCount64), letting the message loop
// run as a yield does whenever input comes; asks `keep` (if any) after each
// turn. Gives up as soon as the quit has been seen.
Waited PumpUntil(HANDLE h, ULONGLONG deadline, plat::KeepWaiting keep);

// The same, until `*done` is true: set by a handler that ran meanwhile, such
// as a watched socket's (below). `onWake(owner)`, if given, runs each time
// input wakes the wait, before the loop handles any of it: a reader there
// sees its socket's news before whatever else is queued.
using WakeHandler = void (*)(void* owner);
Waited PumpUntilSet(const bool* done, ULONGLONG deadline, plat::KeepWaiting keep,
                    WakeHandler onWake = nullptr, void* owner = nullptr);

// A socket's network events (FD_CONNECT, FD_READ, FD_WRITE, FD_CLOSE), handed
// to `handler` on the window's thread as each comes, from any message loop
// that runs (a wait's, a yield's, a menu's), with the event and its error
// code. Want-read and want-write are the events asked for: FD_READ comes
// again after each recv that leaves data, FD_WRITE after a send that would
// have blocked, as Winsock has them.
using SocketHandler = void (*)(void* owner, SOCKET s, long event, int error);

// Makes `s` non-blocking and has its `events` come to `handler`. False when
// there is no window to bring them or Winsock refused; nothing is watched then.
bool WatchSocket(SOCKET s, long events, SocketHandler handler, void* owner);
// Stops the events of `s`: no handler runs for it after this, not even for
// events already on their way. Call before closing the socket.
void UnwatchSocket(SOCKET s);
// The same without asking Winsock to stop them: for a socket that is closed
// next (closing ends its events) or whose reply has ended. What still comes
// for it finds no handler.
void ForgetSocket(SOCKET s);
// Hands the events of a watched `s` to `handler` (none: they are dropped
// until the next hand-over), keeping the events Winsock was asked for. False
// when `s` is not watched.
bool RewatchSocket(SOCKET s, SocketHandler handler, void* owner);

// The window's procedure hands each kSocketMessage here.
void OnSocketMessage(WPARAM wParam, LPARAM lParam);

}  // namespace zv::win32
