// The window model of Form1: every control's name, kind, place and size in
// twips, caption and initial state, and the tray menu. The Windows layer
// builds the real window from this table; the simulated platform keeps each
// control's state from it.
#pragma once

#include <cstdint>

namespace zv {

// One id per control and menu item of Form1, in reading order.
enum class Ctl : std::uint8_t {
  // visible controls
  Image3, Label12, Combo1, Label2, Label4, Label3, Label5, Label1,
  Command1, Command2, Command3,
  // the hidden strip, below the client area
  Text1, Image1, Image2, Image4,
  Shape1, Shape2, Shape3, Shape4, Shape5, Shape6, Shape7,
  Label9, Label10, Label8, Label7, VScroll1,
  // the tray menu and its items
  mPopUpSys, mPopRestore, mPopDiv1, mPopSync, mPopStop, mPopDiv2,
  mPopEvery, mPopEvery0, mPopEvery1, mPopEvery2, mPopEvery3, mPopEvery4, mPopEvery5,
  mPopEvery6, mPopEvery7, mPopEvery8, mPopEvery9, mPopEvery10, mPopEvery11, mPopEvery12,
  mPopProtocol, mPopProtoDaytime, mPopProtoNtp, mPopProtoNts,
  mPopSignIn, mPopSyncAtStart, mPopNotices, mPopRestartAdmin, mPopDiv3, mPopExit,
  Count
};

constexpr int kControlCount = static_cast<int>(Ctl::Count);

enum class Kind : std::uint8_t {
  Picture, Label, DropDownList, Button, TextBox, Shape, VScrollBar,
  Menu, MenuItem, Separator,
  SubMenu,    // opens the RadioItem rows that follow it
  RadioItem,  // an item of the submenu above it; one of them carries the mark
  CheckItem   // an item with an on/off check mark
};

enum class Align : std::uint8_t { Left, Right };

struct ControlDef {
  Ctl id;
  const char* name;
  Kind kind;
  int left, top, width, height;  // twips from the client area's top-left
  const char* caption;           // initial text; "" for none
  bool border;                   // single fixed border (labels)
  Align align;
  bool enabled;
  bool locked;                   // text box the user cannot edit
  int tabIndex;                  // -1: takes no focus
  const char* toolTip;           // nullptr: none
  const char* resource;          // picture resource name, nullptr: none
};

// Indexed by Ctl.
extern const ControlDef kControls[kControlCount];
inline const ControlDef& Def(Ctl c) { return kControls[static_cast<int>(c)]; }

// The window itself.
inline constexpr const char* kFormCaption = "Razeduru Zavavizu";
inline constexpr const char* kFormTag = "Zavavizu";  // the tray tip
inline constexpr int kClientWidthTwips = 6945;
inline constexpr int kClientHeightTwips = 4770;
inline constexpr int kTwipsPerPixel = 15;  // at 96 dpi, the 100 % scale

// A twip is 1/1440 inch whatever the scale, so at `dpi` dots per inch a pixel
// is 1440 / dpi twips: 15 at 96 dpi, 10 at 144, 7.5 at 192.
inline constexpr int kTwipsPerInch = 1440;
inline constexpr int kBaseDpi = 96;
// A place or size of the table in whole pixels at `dpi`, halves rounded up.
int TwipsToPixels(int twips, int dpi);
// A pointer coordinate in pixels as twips at `dpi`.
double PixelsToTwips(int pixels, int dpi);

// Whether a control lies in the strip below the client area, never seen.
inline bool InHiddenStrip(const ControlDef& d) { return d.top >= kClientHeightTwips; }
// Whether Tab stops at a control: one the user can see, in its tab order. The
// hidden strip's controls keep their place in the order (the focus sink takes
// the focus from code, and Tab goes on from it) but Tab passes them by.
inline bool IsTabStop(const ControlDef& d) { return d.tabIndex >= 0 && !InHiddenStrip(d); }

// The period selector's range and initial value.
inline constexpr int kScrollMin = 0;
inline constexpr int kScrollMax = 12;
inline constexpr int kScrollInitial = 11;

// The "Sync every" items, one per period in hours (0: manual), in order.
inline constexpr int kPeriodItemCount = 13;
inline Ctl PeriodItem(int hours) { return static_cast<Ctl>(static_cast<int>(Ctl::mPopEvery0) + hours); }
// The period an item of the "Sync every" submenu stands for; -1 for any other.
inline int PeriodOfItem(Ctl c) {
  const int hours = static_cast<int>(c) - static_cast<int>(Ctl::mPopEvery0);
  return hours >= 0 && hours < kPeriodItemCount ? hours : -1;
}

// The server list's entries, fixed when the program is built.
inline constexpr int kServerCount = 2;
extern const char* const kServerHosts[kServerCount];

// The maker's home page, fixed when the program is built.
extern const char* const HomePageUrl;

}  // namespace zv
