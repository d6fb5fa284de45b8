// "Restart as administrator": where no service sets the clock and this copy
// lacks the right to, the tray menu and the rights notice offer to start
// the program again with an administrator's rights (the system asks).
#pragma once

namespace zv {

inline constexpr const char* kNoRightsStatus = "Cannot set the PC clock: administrator rights are needed!";
// The switch of the elevated copy: it waits for this one to end first.
inline constexpr const char* kRestartedSwitch = "--restarted";

// No service, not elevated, and without the right: the token lacks it, or
// the clock refused this copy's last set for want of it.
bool RestartAsAdminOffered();
// What the rights notice says to do.
const char* RightsAdvice();
// The menu item shown while offered, with its shield.
void ShowRestartItem();

namespace Form1 {
void mPopRestartAdmin_Click();
// Once the tray handler has returned, the system asks; once it has been
// answered: the elevated copy started, this one closed as "&Exit" closes
// it (storing what it stores), so that copy takes over; declined, this one
// goes on.
void RestartAsAdministrator();
// Posted for the tray handler's return.
void PostRestartAsAdmin();
void PostWeakeningProtocol();
}  // namespace Form1

}  // namespace zv
