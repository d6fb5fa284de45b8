// Window operations the logic uses on Form1 and its controls, and the events
// the platform raises into the logic. Controls are named by the window model.
#pragma once

#include <cstdint>
#include <string>

#include "ui/window_model.h"

namespace zv::plat {

enum class SysColor : std::uint8_t { ButtonFace, Highlight };
enum class Pointer : std::uint8_t { Arrow, Hourglass };
enum class WindowState : std::uint8_t { Normal, Minimized };

// Labels, the text box and menu item captions.
void SetText(Ctl c, const std::string& text);
std::string GetText(Ctl c);

// Buttons and menu items.
void SetEnabled(Ctl c, bool enabled);
bool IsEnabled(Ctl c);

// Check marks of menu items (a radio item's mark, a check item's tick).
void SetChecked(Ctl item, bool checked);
bool IsChecked(Ctl item);

// Menu items: whether the item is in the menu at all (every item is, until
// taken out), and the shield beside it that says a click asks for an
// administrator's rights.
void SetShown(Ctl item, bool shown);
bool IsShown(Ctl item);
void SetShield(Ctl item, bool shield);
bool HasShield(Ctl item);

// Progress lamps.
void SetFillColor(Ctl shape, SysColor color);

// The server list. Its text is the selected entry's, or "" with none.
int ListCount(Ctl list);
int ListIndex(Ctl list);  // -1: none selected
// Raises the list's Click event when the selection changes.
void SetListIndex(Ctl list, int index);

// Puts `count` entries (kept by the caller for the program's life) in the
// list with `index` selected, -1 for none; raises no Click.
void SetListEntries(Ctl list, const char* const* entries, int count, int index);

// The period selector. Setting a different value raises its Change event;
// setting the value it already has raises nothing.
int ScrollValue(Ctl bar);
void SetScrollValue(Ctl bar, int value);

// The main window.
void ShowForm();                  // shows and activates it
bool FormVisible();
void SetFormVisible(bool visible);
WindowState GetFormState();
void SetFormState(WindowState state);  // raises Resize
void SetPointer(Pointer p);
void SetFocus(Ctl c);
void BringToForeground();         // to the foreground, activated
std::uintptr_t FormHandle();       // the window handle the tray names
std::uintptr_t PictureIcon(Ctl image);  // icon handle an image control holds
int FormDpi();                    // the window's dots per inch now: 96 at 100 %

// Opens the tray menu at the pointer with `defaultItem` in bold. Returns when
// it is dismissed, or after the chosen item's Click handler has run.
void PopupMenu(Ctl menu, Ctl defaultItem);

// Lets the message loop process every waiting event, then returns.
void Yield();

// Queues `command` for the window. It comes back as Form1::PostedCommand
// once the handler now running has returned, from the message loop or a
// yield, so that what it starts does not nest inside that handler.
void PostCommand(std::uint8_t command);

// A modal warning box with an OK button.
void WarningBox(const std::string& text, const std::string& title);

// Closes the window: its Unload event (shut-down) runs, then the window goes.
// The process ends once no event handler is still running.
void UnloadForm();

}  // namespace zv::plat

// Implemented by the window's logic (ui/); the platform calls these for
// every event of Form1 and its controls.
namespace zv::Form1 {
void Form_Load();
void Form_QueryUnload();  // never refuses
void Form_Unload();
void Form_Resize();
void Form_MouseMove(std::int16_t button, std::int16_t shift, float x, float y);
void Click(Ctl c);   // buttons, the server list, the tray menu items
void Change(Ctl c);  // the period selector
void Form_KeyEscape();  // Esc pressed in the window
void PostedCommand(std::uint8_t command);  // one queued with PostCommand
void Form_Resume();          // the system resumed from sleep or hibernation
void Form_NetworkChanged();  // the machine's addresses changed (plat::WatchNetwork)
void Form_ShowRequest();     // a second start asks this copy to show itself
}  // namespace zv::Form1
