// The Windows headers as this layer needs them, and what its files share.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0601
#endif
// Winsock's headers must come before windows.h.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

// winbase.h keeps an empty Win16 Yield() macro that would swallow ours.
#ifdef Yield
#undef Yield
#endif

#include "platform/window.h"

namespace zv::win32 {

// The main window, 0 before it is created and after it is destroyed.
extern HWND g_form;

// Creates Form1 hidden, with every child of the window model.
bool CreateForm(HINSTANCE instance);

// Dispatches one message the way the main loop does: dialog keys first.
void DispatchOne(MSG& msg);

// Set when a WM_QUIT was taken off the queue by a yield; the main loop ends
// once the handler that yielded has returned.
extern bool g_quitSeen;

// Runs shut-down once, unless the window is already gone.
void CloseForm();

}  // namespace zv::win32
