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

#include <string>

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

// Whether this is Wine, which has no real ACLs and keeps only part of a
// task's definition.
bool UnderWine();

// A system library by its name, from the system folder and never by the
// search path; by its full path on systems without the update that brought
// LOAD_LIBRARY_SEARCH_SYSTEM32. Null when it cannot be loaded.
HMODULE LoadSystemLibrary(const wchar_t* name);

// The running program's own file, by its full path; empty when the system
// cannot say.
std::wstring ModulePath();

// Runs shut-down once, unless the window is already gone.
void CloseForm();

// UTF-8 to UTF-16 and back, `n` units or bytes long (zeros included).
std::wstring Wide(const char* utf8, std::size_t n);
inline std::wstring Wide(const std::string& utf8) { return Wide(utf8.data(), utf8.size()); }
std::string Utf8(const wchar_t* utf16, std::size_t n);
inline std::string Utf8(const std::wstring& utf16) { return Utf8(utf16.data(), utf16.size()); }

}  // namespace zv::win32
