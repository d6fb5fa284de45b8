// The table behind the window model: one row per control, in Ctl order.
#include "ui/window_model.h"

#include <cmath>

#ifndef ZV_SERVER1
#define ZV_SERVER1 "time.nist.gov"
#endif
#ifndef ZV_SERVER2
#define ZV_SERVER2 "time-a-g.nist.gov"
#endif
#ifndef ZV_HOME_PAGE_URL
#define ZV_HOME_PAGE_URL "https://zavavizu.example/"
#endif

namespace zv {

const char* const kServerHosts[kServerCount] = {ZV_SERVER1, ZV_SERVER2};
const char* const HomePageUrl = ZV_HOME_PAGE_URL;

int TwipsToPixels(int twips, int dpi) {
  return static_cast<int>(std::floor((static_cast<double>(twips) * dpi + kTwipsPerInch / 2) / kTwipsPerInch));
}

double PixelsToTwips(int pixels, int dpi) { return static_cast<double>(pixels) * kTwipsPerInch / dpi; }

namespace {
constexpr Align L = Align::Left;
constexpr Align R = Align::Right;
}  // namespace

// clang-format off
const ControlDef kControls[kControlCount] = {
//  id             name           kind                 left   top    width  height caption                                 border align en     locked tab tooltip                              resource
  {Ctl::Image3,   "Image3",   Kind::Picture,       -15,   -30,   2460,  4755, "",                                      false, L, true,  false, -1, nullptr,                            "ARTWORK"},
  {Ctl::Label12,  "Label12",  Kind::Label,         2415,  150,   1125,  255,  "Atomic server:",                        false, R, true,  false, -1, nullptr,                            nullptr},
  {Ctl::Combo1,   "Combo1",   Kind::DropDownList,  3585,  150,   3315,  315,  "",                                      false, L, true,  false,  1, nullptr,                            nullptr},
  {Ctl::Label2,   "Label2",   Kind::Label,         2610,  555,   915,   255,  "Time before:",                          false, R, true,  false, -1, nullptr,                            nullptr},
  {Ctl::Label4,   "Label4",   Kind::Label,         3570,  555,   3315,  255,  "",                                      true,  L, true,  false, -1, nullptr,                            nullptr},
  {Ctl::Label3,   "Label3",   Kind::Label,         2610,  915,   915,   255,  "Time after:",                           false, R, true,  false, -1, nullptr,                            nullptr},
  {Ctl::Label5,   "Label5",   Kind::Label,         3570,  915,   3315,  255,  "",                                      true,  L, true,  false, -1, nullptr,                            nullptr},
  {Ctl::Label1,   "Label1",   Kind::Label,         3585,  1275,  3315,  2865, "",                                      true,  L, true,  false, -1, nullptr,                            nullptr},
  {Ctl::Command1, "Command1", Kind::Button,        2565,  4305,  1605,  375,  "Synchronize now",                       false, L, true,  false,  3, "Set PC clock to atomic standard",  nullptr},
  {Ctl::Command2, "Command2", Kind::Button,        4215,  4305,  1155,  375,  "Stop",                                  false, L, false, false,  4, "Stop adjustment",                  nullptr},
  {Ctl::Command3, "Command3", Kind::Button,        5400,  4290,  1410,  390,  "Razeduru Web",                          false, L, true,  false,  5, nullptr,                            nullptr},
  {Ctl::Text1,    "Text1",    Kind::TextBox,       1770,  5340,  615,   285,  "",                                      false, L, true,  true,   0, nullptr,                            nullptr},
  {Ctl::Image1,   "Image1",   Kind::Picture,       90,    5340,  480,   480,  "",                                      false, L, true,  false, -1, nullptr,                            "BUSY"},
  {Ctl::Image2,   "Image2",   Kind::Picture,       885,   5355,  480,   480,  "",                                      false, L, true,  false, -1, nullptr,                            "CLOCK"},
  {Ctl::Image4,   "Image4",   Kind::Picture,       90,    6300,  480,   480,  "",                                      false, L, true,  false, -1, nullptr,                            "WARNING"},
  {Ctl::Shape1,   "Shape1",   Kind::Shape,         3705,  5280,  450,   180,  "",                                      false, L, true,  false, -1, nullptr,                            nullptr},
  {Ctl::Shape2,   "Shape2",   Kind::Shape,         3945,  4905,  450,   180,  "",                                      false, L, true,  false, -1, nullptr,                            nullptr},
  {Ctl::Shape3,   "Shape3",   Kind::Shape,         4740,  5385,  450,   180,  "",                                      false, L, true,  false, -1, nullptr,                            nullptr},
  {Ctl::Shape4,   "Shape4",   Kind::Shape,         5205,  5385,  450,   180,  "",                                      false, L, true,  false, -1, nullptr,                            nullptr},
  {Ctl::Shape5,   "Shape5",   Kind::Shape,         5670,  5385,  450,   180,  "",                                      false, L, true,  false, -1, nullptr,                            nullptr},
  {Ctl::Shape6,   "Shape6",   Kind::Shape,         6150,  5385,  450,   180,  "",                                      false, L, true,  false, -1, nullptr,                            nullptr},
  {Ctl::Shape7,   "Shape7",   Kind::Shape,         6615,  5385,  450,   180,  "",                                      false, L, true,  false, -1, nullptr,                            nullptr},
  {Ctl::Label9,   "Label9",   Kind::Label,         2265,  5715,  915,   255,  "Next update:",                          false, R, true,  false, -1, nullptr,                            nullptr},
  {Ctl::Label10,  "Label10",  Kind::Label,         3225,  5715,  3315,  255,  "",                                      true,  L, true,  false, -1, nullptr,                            nullptr},
  {Ctl::Label8,   "Label8",   Kind::Label,         195,   5985,  2535,  255,  "Sync period (in hours) (0 = manual):",  false, L, true,  false, -1, nullptr,                            nullptr},
  {Ctl::Label7,   "Label7",   Kind::Label,         2715,  5985,  375,   255,  "1",                                     true,  L, true,  false, -1, nullptr,                            nullptr},
  {Ctl::VScroll1, "VScroll1", Kind::VScrollBar,    3075,  5985,  255,   255,  "",                                      false, L, true,  false,  2, nullptr,                            nullptr},
  {Ctl::mPopUpSys,  "mPopUpSys",  Kind::Menu,      0, 0, 0, 0, "&SysTray",   false, L, true,  false, -1, nullptr, nullptr},
  {Ctl::mPopRestore,"mPopRestore",Kind::MenuItem,  0, 0, 0, 0, "&Show",      false, L, true,  false, -1, nullptr, nullptr},
  {Ctl::mPopDiv1,   "mPopDiv1",   Kind::Separator, 0, 0, 0, 0, "-",          false, L, true,  false, -1, nullptr, nullptr},
  {Ctl::mPopSync,   "mPopSync",   Kind::MenuItem,  0, 0, 0, 0, "&Sync now",  false, L, true,  false, -1, nullptr, nullptr},
  {Ctl::mPopStop,   "mPopStop",   Kind::MenuItem,  0, 0, 0, 0, "&Stop sync", false, L, false, false, -1, nullptr, nullptr},
  {Ctl::mPopDiv2,   "mPopDiv2",   Kind::Separator, 0, 0, 0, 0, "-",          false, L, true,  false, -1, nullptr, nullptr},
  {Ctl::mPopEvery,  "mPopEvery",  Kind::SubMenu,   0, 0, 0, 0, "Sync e&very", false, L, true,  false, -1, nullptr, nullptr},
  {Ctl::mPopEvery0,  "mPopEvery0",  Kind::RadioItem, 0, 0, 0, 0, "&Manual",   false, L, true,  false, -1, nullptr, nullptr},
  {Ctl::mPopEvery1,  "mPopEvery1",  Kind::RadioItem, 0, 0, 0, 0, "&1 hour",   false, L, true,  false, -1, nullptr, nullptr},
  {Ctl::mPopEvery2,  "mPopEvery2",  Kind::RadioItem, 0, 0, 0, 0, "&2 hours",  false, L, true,  false, -1, nullptr, nullptr},
  {Ctl::mPopEvery3,  "mPopEvery3",  Kind::RadioItem, 0, 0, 0, 0, "&3 hours",  false, L, true,  false, -1, nullptr, nullptr},
  {Ctl::mPopEvery4,  "mPopEvery4",  Kind::RadioItem, 0, 0, 0, 0, "&4 hours",  false, L, true,  false, -1, nullptr, nullptr},
  {Ctl::mPopEvery5,  "mPopEvery5",  Kind::RadioItem, 0, 0, 0, 0, "&5 hours",  false, L, true,  false, -1, nullptr, nullptr},
  {Ctl::mPopEvery6,  "mPopEvery6",  Kind::RadioItem, 0, 0, 0, 0, "&6 hours",  false, L, true,  false, -1, nullptr, nullptr},
  {Ctl::mPopEvery7,  "mPopEvery7",  Kind::RadioItem, 0, 0, 0, 0, "&7 hours",  false, L, true,  false, -1, nullptr, nullptr},
  {Ctl::mPopEvery8,  "mPopEvery8",  Kind::RadioItem, 0, 0, 0, 0, "&8 hours",  false, L, true,  false, -1, nullptr, nullptr},
  {Ctl::mPopEvery9,  "mPopEvery9",  Kind::RadioItem, 0, 0, 0, 0, "&9 hours",  false, L, true,  false, -1, nullptr, nullptr},
  {Ctl::mPopEvery10, "mPopEvery10", Kind::RadioItem, 0, 0, 0, 0, "1&0 hours", false, L, true,  false, -1, nullptr, nullptr},
  {Ctl::mPopEvery11, "mPopEvery11", Kind::RadioItem, 0, 0, 0, 0, "11 hours",  false, L, true,  false, -1, nullptr, nullptr},
  {Ctl::mPopEvery12, "mPopEvery12", Kind::RadioItem, 0, 0, 0, 0, "12 hours",  false, L, true,  false, -1, nullptr, nullptr},
  {Ctl::mPopProtocol,     "mPopProtocol",     Kind::SubMenu,   0, 0, 0, 0, "&Protocol",         false, L, true, false, -1, nullptr, nullptr},
  {Ctl::mPopProtoDaytime, "mPopProtoDaytime", Kind::RadioItem, 0, 0, 0, 0, "&Daytime (TCP 13)", false, L, true, false, -1, nullptr, nullptr},
  {Ctl::mPopProtoNtp,     "mPopProtoNtp",     Kind::RadioItem, 0, 0, 0, 0, "&NTP (UDP 123)",    false, L, true, false, -1, nullptr, nullptr},
  {Ctl::mPopProtoNts,     "mPopProtoNts",     Kind::RadioItem, 0, 0, 0, 0, "N&TS (authenticated)", false, L, true, false, -1, nullptr, nullptr},
  {Ctl::mPopSignIn, "mPopSignIn", Kind::CheckItem, 0, 0, 0, 0, "Start when I sign &in", false, L, true,  false, -1, nullptr, nullptr},
  {Ctl::mPopSyncAtStart, "mPopSyncAtStart", Kind::CheckItem, 0, 0, 0, 0, "Set the clock at st&art", false, L, true,  false, -1, nullptr, nullptr},
  {Ctl::mPopNotices, "mPopNotices", Kind::CheckItem, 0, 0, 0, 0, "Show &notices", false, L, true,  false, -1, nullptr, nullptr},
  {Ctl::mPopRestartAdmin, "mPopRestartAdmin", Kind::MenuItem, 0, 0, 0, 0, "&Restart as administrator", false, L, true,  false, -1, nullptr, nullptr},
  {Ctl::mPopDiv3,   "mPopDiv3",   Kind::Separator, 0, 0, 0, 0, "-",          false, L, true,  false, -1, nullptr, nullptr},
  {Ctl::mPopExit,   "mPopExit",   Kind::MenuItem,  0, 0, 0, 0, "&Exit",      false, L, true,  false, -1, nullptr, nullptr},
};
// clang-format on

}  // namespace zv
