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

// Moves the focus to the focus sink once start-up has finished.
void FocusSink();

// Whether the window was visible when the tray menu was last opened.
inline bool WindowShown = false;

// The two on/off options without a control (read at start-up only).
inline bool ClockDisplayOption = false;
inline bool StartupOption = false;

}  // namespace zv::Form1

namespace zv {
// Opens a web address with "Explorer " + the address; does not wait.
void OpenWebPage(const std::string& sURL);
}  // namespace zv
