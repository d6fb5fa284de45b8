// Form1, the program's only window: its public methods, its event handlers
// and the state it keeps. The platform reaches the handlers through the
// dispatch functions of platform/window.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/window.h"

namespace zv::Form1 {

// ---- settings methods (the application title is the settings' name) --------
// Section "Data", key `sData`; `DefData` when nothing is stored.
std::string Retrieve(const std::string& sData, const std::string& DefData = "");
// A stored number, or `DefData` (0 without one) when the text is not numeric.
// Not yet whole: the caller rounds it at its own width.
double RetrieveNum(const std::string& sTitle, const std::string& sData,
                   std::optional<double> DefData = std::nullopt);
void Save(const std::string& sData, const std::string& Data);
void Save2(const std::string& sTitle, const std::string& sData, std::int32_t Data);

// ---- tray picture and sync timer --------------------------------------------
// true: the normal picture; false: the busy picture.
void ChangeIcon(bool RestoreBack);
// Arms the sync timer for 1..12 hours and shows the next update; 0: nothing.
void ChangeInterval(std::int32_t HourlyInterval);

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
// Sets the tray menu's check marks from the period and the start-up option.
void ShowTrayChecks();

// Moves the focus to the focus sink once start-up has finished.
void FocusSink();

// Whether the window was visible when the tray menu was last opened.
inline bool WindowShown = false;

// The clock-display option, read at start-up and without effect.
inline bool ClockDisplayOption = false;
// Whether the program starts at sign-in (the task or the Run entry exists);
// the tray menu's "Start when I sign in" shows and changes it.
inline bool StartupOption = false;

}  // namespace zv::Form1

namespace zv {
// Opens a web address with the Windows folder's explorer.exe; does not wait.
void OpenWebPage(const std::string& sURL);
}  // namespace zv
