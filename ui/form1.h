// Form1, the program's only window: its event handlers and the state it
// keeps (its settings, timer and tray-picture methods live with the code
// that defines them). The platform reaches the handlers through the
// dispatch functions of platform/window.h.
#pragma once

#include <string>

#include "platform/window.h"

namespace zv::Form1 {

// ---- event handlers ---------------------------------------------------------
void Combo1_Click();
void Command1_Click();
void Command2_Click();
void Command3_Click();
void VScroll1_Change();
void mPopRestore_Click();
void mPopSync_Click();
void mPopStop_Click();
void mPopExit_Click();
// The "Sync every" items; `Index` is the period in hours, 0 for manual.
void mPopEvery_Click(int Index);
void mPopSignIn_Click();
// "Set the clock at start": turns SyncAtStart over and stores it at once.
void mPopSyncAtStart_Click();
// "Show notices": turns the balloons for what needs the user over, stored at once.
void mPopNotices_Click();
// The "Protocol" items: the choice is in force for the next run, and stored.
void mPopProtocol_Click(Ctl item);
// Stores the protocol in force (on a change, and at shut-down).
void StoreProtocol();
// Sets the "Protocol" items' marks from the protocol in force.
void ShowProtocolChecks();
// What "Start when I sign in" does, once the tray handler has returned.
void ToggleStartAtSignIn();
// Sets the tray menu's check marks from the period and the start-up option.
void ShowTrayChecks();

// Moves the focus to the focus sink once start-up has finished.
void FocusSink();

// Whether the window was visible when the tray menu was last opened.
inline bool WindowShown = false;

// The clock-display option, read at start-up and without effect.
inline bool ClockDisplayOption = false;
// Whether the program starts at sign-in (the user's or the machine's Run entry exists);
// the tray menu's "Start when I sign in" shows and changes it.
inline bool StartupOption = false;
// Whether a failure that needs the user brings up a balloon.
inline bool NoticesOption = true;

}  // namespace zv::Form1

namespace zv {
// Opens a web address with the Windows folder's explorer.exe; does not wait.
void OpenWebPage(const std::string& sURL);
}  // namespace zv
