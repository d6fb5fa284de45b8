// The window model's places at a display scale: twips to whole pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ui/window_model.h"

namespace zv::test {
namespace {

TEST(WindowModel, EveryPlaceIsItsTwipsOverFifteenAt96Dpi) {
  for (const ControlDef& d : kControls) {
    EXPECT_EQ(TwipsToPixels(d.left, 96) * kTwipsPerPixel, d.left) << d.name;
    EXPECT_EQ(TwipsToPixels(d.top, 96) * kTwipsPerPixel, d.top) << d.name;
    EXPECT_EQ(TwipsToPixels(d.width, 96) * kTwipsPerPixel, d.width) << d.name;
    EXPECT_EQ(TwipsToPixels(d.height, 96) * kTwipsPerPixel, d.height) << d.name;
  }
}

TEST(WindowModel, PlacesAtOtherScalesRoundToTheNearestPixelHalvesUp) {
  struct Case {
    int twips, dpi, pixels;
  };
  const Case cases[] = {
      {6945, 144, 695}, {4770, 144, 477}, {2415, 144, 242}, {-15, 144, -1}, {-30, 144, -3},
      {4770, 120, 398}, {6945, 120, 579}, {-15, 120, -1},   {6945, 192, 926}, {-15, 192, -2},
      {255, 168, 30},   {0, 144, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(TwipsToPixels(c.twips, c.dpi), c.pixels) << c.twips << " at " << c.dpi;
}

TEST(WindowModel, APixelIs1440OverDpiTwips) {
  EXPECT_EQ(PixelsToTwips(515, 96), 7725.0);
  EXPECT_EQ(PixelsToTwips(515, 144), 5150.0);
  EXPECT_EQ(PixelsToTwips(515, 192), 3862.5);
  EXPECT_EQ(PixelsToTwips(-1, 120), -12.0);
}

TEST(WindowModel, TabStopsAreTheVisibleControlsInTheirTabOrder) {
  std::vector<const ControlDef*> ordered;
  for (const ControlDef& d : kControls)
    if (d.tabIndex >= 0) ordered.push_back(&d);
  std::sort(ordered.begin(), ordered.end(),
            [](const ControlDef* a, const ControlDef* b) { return a->tabIndex < b->tabIndex; });
  std::vector<std::string> all, stops;
  for (const ControlDef* d : ordered) {
    all.push_back(d->name);
    if (IsTabStop(*d)) stops.push_back(d->name);
  }
  // The order the model gives stays; Tab passes the hidden strip by.
  EXPECT_EQ(all, (std::vector<std::string>{"Text1", "Combo1", "VScroll1", "Command1", "Command2", "Command3"}));
  EXPECT_EQ(stops, (std::vector<std::string>{"Combo1", "Command1", "Command2", "Command3"}));
  // The strip is the run of controls from Text1 to VScroll1 in reading order.
  for (const ControlDef& d : kControls) {
    const int i = static_cast<int>(d.id);
    const bool strip = i >= static_cast<int>(Ctl::Text1) && i <= static_cast<int>(Ctl::VScroll1);
    EXPECT_EQ(InHiddenStrip(d), strip) << d.name;
  }
}

}  // namespace
}  // namespace zv::test
