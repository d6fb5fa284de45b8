// The state the real window keeps beside its child windows: what the logic
// set last, so reads stay right while the window is hidden or already gone.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "platform/win32/win32.h"

namespace zv::win32 {

struct ControlState {
  HWND hwnd = nullptr;  // none for menu items, and after the window is gone
  std::string text;
  bool enabled = true;
  plat::SysColor fill = plat::SysColor::ButtonFace;
  int value = 0;       // the scroll bar
  int listIndex = -1;  // the server list
  // The list's entries, the window model's own until the logic sets others.
  const char* const* entries = kServerHosts;
  int entryCount = kServerCount;
  bool checked = false;  // menu items
  bool shown = true;     // menu items: in the menu
  bool shield = false;   // menu items: the administrator's shield beside it
  HICON icon = nullptr;     // picture controls holding the clock face
  HBITMAP bitmap = nullptr; // the artwork
};

extern ControlState g_ctl[kControlCount];
inline ControlState& State(Ctl c) { return g_ctl[static_cast<int>(c)]; }

extern plat::Pointer g_pointer;
extern bool g_closing;   // shut-down has begun; the window is going or gone
extern bool g_centred;   // placed in the middle of the screen once
extern unsigned g_sizeEvents;  // WM_SIZE messages handled so far
extern int g_dpi;              // the window's dots per inch, 96 at 100 %

// Control ids of child windows and menu commands: the Ctl value plus this.
inline constexpr int kIdBase = 1000;
inline int IdOf(Ctl c) { return kIdBase + static_cast<int>(c); }
// Ctl::Count when the id is none of ours.
Ctl CtlOfId(int id);

inline bool Alive(HWND h) { return h != nullptr && IsWindow(h); }

// The window's private message for a command of PostCommand. The commands
// wait in this queue, in order; the message only wakes the window's thread,
// so one posted by another process carries nothing.
inline constexpr UINT kPostedCommandMessage = WM_APP + 1;
extern std::deque<std::uint8_t> g_postedCommands;
// The address watch's news that the machine's addresses changed.
inline constexpr UINT kNetworkChangedMessage = WM_APP + 2;
// The system's news of a resume, marked by its callback; the message only
// wakes the window's thread.
inline constexpr UINT kResumedMessage = WM_APP + 3;
// A watched socket's event (live_wait.h): the socket in wParam, the event
// and its error in lParam.
inline constexpr UINT kSocketMessage = WM_APP + 4;
// A start with an administrator's rights has its outcome (elevated_start.cpp):
// the message only wakes the window's thread.
inline constexpr UINT kElevatedMessage = WM_APP + 6;
void OnElevatedMessage();
// The service pipe on the window's thread: the events its loops wait on
// beside their messages (0 to 2 of them, in `out`), and what they call when
// one is set; a loop that is not ours is bracketed, so the pipe is looked at
// from a timer while it runs.
DWORD PipeWaitHandles(HANDLE* out);
void ServePipe();
void EnterForeignLoop();
void LeaveForeignLoop();

// Form1's window class, by which a second start finds the running copy.
inline constexpr char kFormClassName[] = "Zavavizu.Form1";
// The registered message by which a second start asks it to show itself.
inline constexpr char kShowRequestMessageName[] = "Zavavizu.ShowWindow";

}  // namespace zv::win32
